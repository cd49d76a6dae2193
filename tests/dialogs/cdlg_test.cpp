// The common-dialog object: properties, the shared routines, and the open and save
// dialogs run for real.
#include "dialogs/cdlg.h"
#include "tests/dialogs/dialogsfixture.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/colors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>

#include <algorithm>

using namespace dialogs_test;

namespace {

// Converted filters and the multi-file buffer use NUL between entries, so expected strings are
// built by appending this character piece by piece.
const QChar NUL(0);

// Holds what an rt::Error carried; when nothing was thrown all fields stay zero or empty, so a
// number of 0 means no error was raised.
struct Raised {
    int number = 0;
    QString description;
    QString source;
};

// Only rt::Error is caught here; any other exception leaves the lambda and fails the test that
// called it.
Raised RaisedBy(const std::function<void()>& code) {
    try {
        code();
    } catch (const rt::Error& e) {
        return {e.Number, e.Description, e.Source};
    }
    return {};
}

// The tests create files with MakeFile and path, then queue one answer per modal window in
// ModalAnswers before calling a Show method.
class CdlgTest : public DialogsTest {};

TEST_F(CdlgTest, NewObjectHoldsItsDefaults) {
    cSHAREDcDlg dlg;
    EXPECT_EQ(dlg.FilterIndex(), 1);
    EXPECT_FALSE(dlg.CancelError());
    // Every string property of a new object reads as empty, not null-versus-empty distinct.
    for (const QString& text : {dlg.Filename(), dlg.Filter(), dlg.DialogTitle(), dlg.DefaultExt(), dlg.InitDir(),
                                dlg.FileTitle(), dlg.Helpfile(), dlg.HelpKey(), dlg.HelpContext()})
        EXPECT_EQ(text, "");
    for (int32_t n : {dlg.Color(), dlg.Copies(), dlg.flags(), dlg.FontColor(), dlg.FromPage(), dlg.ToPage(), dlg.hWnd(),
                      dlg.HelpCommand(), dlg.Max(), dlg.Min(), dlg.MaxFileSize(), dlg.hInstance(), dlg.TemplateName()})
        EXPECT_EQ(n, 0);
    EXPECT_EQ(dlg.Object(), nullptr);
}

TEST_F(CdlgTest, FontPropertiesShareOneFontObject) {
    cSHAREDcDlg dlg;
    EXPECT_FALSE(dlg.FontBold());  // creates the default font
    // Font() hands back the same shared pointer on each call, so a property setter such as
    // FontItalic changes the object held here.
    const std::shared_ptr<StdFont> font = dlg.Font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(dlg.Font(), font);
    dlg.FontItalic(true);
    EXPECT_TRUE(font->Italic);
    const QString defaultFace = font->Name;
    EXPECT_FALSE(defaultFace.isEmpty());

    dlg.Fontname("Something Else");
    // Dropping the font makes the next read build a new default font, so the face set just before
    // is lost and the pointer differs.
    dlg.Font(nullptr);
    EXPECT_EQ(dlg.Fontname(), defaultFace);  // a fresh default font
    EXPECT_NE(dlg.Font(), font);

    // Read half to even, written as whole points.
    for (auto [points, read] : std::vector<std::pair<double, int>>{{10.5, 10}, {11.5, 12}, {8.25, 8}}) {
        // The size is written on the font itself, so only the reading side of FontSize decides the
        // rounding seen here.
        dlg.Font()->Size = rt::Currency::FromDouble(points);
        EXPECT_EQ(dlg.FontSize(), read) << points;
    }
    // The setter stores a whole number of points, which the Currency gives back as exactly 12.0.
    dlg.FontSize(12);
    EXPECT_EQ(dlg.Font()->Size.ToDouble(), 12.0);
}

TEST_F(CdlgTest, CustomColoursStartAsTheSystemColoursAndKeepTheirRange) {
    cSHAREDcDlg dlg;
    // Custom colour 0 holds the scroll-bar system colour already resolved to an RGB number, not
    // the system-colour code.
    EXPECT_EQ(dlg.CustomColor(0), forms::NumberFromColor(forms::ColorFromNumber(forms::vbScrollBars)));
    // Valid indices run from 0 to 15; 16 and -1 both read as -1.
    EXPECT_EQ(dlg.CustomColor(16), -1);
    EXPECT_EQ(dlg.CustomColor(-1), -1);
    // A write to an index outside 0 to 15 is dropped: -1 still reads as -1 afterwards.
    dlg.CustomColor(-1, 255);
    dlg.CustomColor(3, 255);
    EXPECT_EQ(dlg.CustomColor(3), 255);
    EXPECT_EQ(dlg.CustomColor(-1), -1);
}

TEST_F(CdlgTest, SharedRoutines) {
    // FlagSet is true only when every bit of the second value is in the first: 0x280 holds 0x200,
    // but 0x200 lacks the 0x80 of 0x280, and a flag of 0 is always set.
    EXPECT_TRUE(cSHAREDcDlg::FlagSet(0x280, 0x200));
    EXPECT_FALSE(cSHAREDcDlg::FlagSet(0x200, 0x280));
    EXPECT_TRUE(cSHAREDcDlg::FlagSet(0, 0));

    // A plain RGB value passes through unchanged, while a system colour becomes its current RGB
    // number through the forms colour table.
    EXPECT_EQ(cSHAREDcDlg::TranslateColor(0x123456), 0x123456);
    EXPECT_EQ(cSHAREDcDlg::TranslateColor(forms::vbButtonFace),
              forms::NumberFromColor(forms::ColorFromNumber(forms::vbButtonFace)));
    // Both give -1: the first has the high bit set with 0xFF as its low byte, the second sets a
    // bit above the 24 RGB bits.
    EXPECT_EQ(cSHAREDcDlg::TranslateColor(static_cast<int32_t>(0x800000FFu)), -1);
    EXPECT_EQ(cSHAREDcDlg::TranslateColor(0x01000000), -1);

    // ApiError returns the system's message text with its trailing CR LF; a number without a
    // message gives "".
    EXPECT_EQ(cSHAREDcDlg::ApiError(2), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(cSHAREDcDlg::ApiError(123456), "");

    cSHAREDcDlg dlg;
    // A library that cannot be loaded leaves hInstance at 0.
    dlg.cdLoadLibrary("templates.so");
    EXPECT_EQ(dlg.hInstance(), 0);
    // cdFreeLibrary leaves alone a handle that was set by hand instead of loaded.
    dlg.hInstance(-5);
    dlg.cdFreeLibrary();
    EXPECT_EQ(dlg.hInstance(), -5);  // nothing to free
    EXPECT_TRUE(cSHAREDcDlg::ErrorSource().endsWith(".cSHAREDcDlg"));
}

TEST_F(CdlgTest, FilterConversionAndLookup) {
    // Each '|' becomes a NUL and two NULs end the list: "A|B" gives "A", NUL, "B", NUL, NUL.
    EXPECT_EQ(cSHAREDcDlgG::ConvertFilter("Text files (*.txt)|*.txt|All files|*.*"),
              QString("Text files (*.txt)") + NUL + "*.txt" + NUL + "All files" + NUL + "*.*" + NUL + NUL);
    // A colon splits the description too, and the space after it is kept at the start of the next
    // entry.
    EXPECT_EQ(cSHAREDcDlgG::ConvertFilter("Files: text|*.txt"), QString("Files") + NUL + " text" + NUL + "*.txt" + NUL + NUL);
    // An empty filter still gets the two ending NULs.
    EXPECT_EQ(cSHAREDcDlgG::ConvertFilter(""), QString(2, NUL));

    const QString list = cSHAREDcDlgG::ConvertFilter("Text (*.txt)|*.txt|All|*.*");
    struct Case {
        int index;
        QString pair;
    };
    // An index outside the pairs gives "": below 1 the search used to run for ever.
    for (const Case& c : std::vector<Case>{{1, QString("Text (*.txt)") + NUL + "*.txt"},
                                           {2, QString("All") + NUL + "*.*"},
                                           {3, ""},
                                           {0, ""},
                                           {-1, ""},
                                           {99, ""}})
        EXPECT_EQ(cSHAREDcDlgG::FilterLookup(list, c.index), c.pair) << c.index;
    // The converted empty filter is two NULs, so pair 1 has an empty description and empty pattern
    // joined by one NUL, and there is no pair 2.
    const QString empty = cSHAREDcDlgG::ConvertFilter("");
    EXPECT_EQ(cSHAREDcDlgG::FilterLookup(empty, 1), QString(NUL));
    EXPECT_EQ(cSHAREDcDlgG::FilterLookup(empty, 2), "");
    // An empty string that never went through ConvertFilter has no pair at all.
    EXPECT_EQ(cSHAREDcDlgG::FilterLookup("", 1), "");
}

// Filename is read in one of two forms: a NUL-separated folder and names ended by two NULs, or a
// single path split at its last '/'.
TEST_F(CdlgTest, ParseMultiFileNameSplitsBothForms) {
    struct Case {
        QString filename;
        QString dirIn;
        int countIn;
        QString dir;
        std::vector<QString> files;
    };
    // The padding after the double NUL stands in for the rest of the dialog's buffer; parsing
    // stops at the double NUL, so the padding adds no names.
    const QString tail(20, NUL);
    // A single name before the double NUL stays a whole path with an empty folder, and a name with
    // no '/' clears a folder handed in ("x" becomes "").
    const std::vector<Case> cases{
        {"/data" + QString(NUL) + "a.txt" + NUL + "b.txt" + NUL + NUL + tail, "", 0, "/data", {"a.txt", "b.txt"}},
        {"/data/a.txt" + QString(NUL) + NUL + tail, "", 0, "", {"/data/a.txt"}},
        {"/data/a.txt", "", 0, "/data", {"a.txt"}},
        // A name returned by the dialog is taken as it is: "\\" is part of a Linux name.
        {"/data/a\\b.txt", "", 0, "/data", {"a\\b.txt"}},
        {"a\\b.txt", "", 0, "", {"a\\b.txt"}},
        {"", "", 0, "", {""}},
        {"a.txt", "x", 0, "", {"a.txt"}},
        {"/a.txt", "", 0, "", {"/a.txt"}},  // the only separator is the first character
        // A folder handed in stays, and the selection's folder becomes a name.
        {"/data" + QString(NUL) + "a" + NUL + "b" + NUL + NUL, "/mine", 0, "/mine", {"/data", "a", "b"}},
    };
    for (const Case& c : cases) {
        // A fresh object per case, so no earlier Filename leaks into the next parse.
        cSHAREDcDlg dlg;
        dlg.Filename(c.filename);
        QString dir = c.dirIn;
        std::vector<QString> files;
        int32_t count = c.countIn;
        dlg.ParseMultiFileName(dir, files, count);
        EXPECT_EQ(dir, c.dir) << c.filename.toStdString();
        // Each case starts counting from 0, so the count must equal the number of names.
        EXPECT_EQ(count, static_cast<int32_t>(c.files.size()));
        EXPECT_EQ(files, c.files);
    }
    // Counting goes on from the caller's count, keeping the earlier names.
    cSHAREDcDlg dlg;
    // One name after the folder "/d", so "c" is appended after "earlier" and the count goes from 1
    // to 2.
    dlg.Filename("/d" + QString(NUL) + "c" + NUL + NUL);
    QString dir;
    std::vector<QString> files{"earlier"};
    int32_t count = 1;
    dlg.ParseMultiFileName(dir, files, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(files, (std::vector<QString>{"earlier", "c"}));
}

TEST_F(CdlgTest, FileTitleOfAPath) {
    cSHAREDcDlgG layer;
    // The title is the last path component.
    EXPECT_EQ(layer.VBGetFileTitle("/data/x.txt"), "x.txt");
    EXPECT_EQ(layer.VBGetFileTitle("/data/" + QString(300, 'n')), "");  // longer than the 260 of the buffer
    // A path that ends in '/' has no title and gives "".
    EXPECT_EQ(layer.VBGetFileTitle("/data/"), "");
}

TEST_F(CdlgTest, ErrRaiseNumbersAndSources) {
    // 1001 comes back as -2147220503, which is 0x80040000 plus 1001, with a source ending
    // ".CommonDialog"; 1000 keeps its number and gets ".VBError".
    const Raised com = RaisedBy([] { cSHAREDcDlgG::ErrRaise(1001); });
    EXPECT_EQ(com.number, -2147220503);
    EXPECT_EQ(com.source, rt::App().EXEName + ".CommonDialog");
    const Raised vb = RaisedBy([] { cSHAREDcDlgG::ErrRaise(1000); });
    EXPECT_EQ(vb.number, 1000);
    EXPECT_EQ(vb.source, rt::App().EXEName + ".VBError");
}

// ---------------------------------------------------------------------------------
// The dialogs themselves.

TEST_F(CdlgTest, OpenOneFileWithFiltersAndTheChosenIndex) {
    const QString file = MakeFile("docs/a.txt");
    cSHAREDcDlg dlg;
    dlg.Filter("Text (*.txt)|*.txt;*.text|All|*.*");
    dlg.FilterIndex(2);
    dlg.InitDir(path("docs"));
    dlg.DialogTitle("Pick one");
    dlg.flags(0x800 | 0x8);  // bits the record does not take
    QStringList shownFilters;
    QString shownFilter, title, folder;
    ModalAnswers answers;
    // The lambda reads the dialog's state first; Choose(file) then answers the same window.
    answers.Then(Looking(
        [&](QWidget* w) {
            QFileDialog* d = FileDialog(w);
            shownFilters = d->nameFilters();
            shownFilter = d->selectedNameFilter();
            title = d->windowTitle();
            folder = d->directory().absolutePath();
            // The first filter is picked here, so the FilterIndex read back is 1, although the
            // dialog opened on 2.
            d->selectNameFilter(shownFilters.value(0));
        },
        Choose(file)));
    dlg.ShowOpen();
    // ";" between patterns becomes a space and "*.*" becomes "*", and the patterns are appended in
    // parentheses because "(*.txt)" does not match "(*.txt *.text)".
    EXPECT_EQ(shownFilters, (QStringList{"Text (*.txt) (*.txt *.text)", "All (*)"}));
    {
        // A description that names its own patterns is not repeated.
        cSHAREDcDlg named;
        named.Filter("Text files (*.txt)|*.txt|All files (*.*)|*.*");
        QStringList filters;
        ModalAnswers more;
        more.Then(Looking([&](QWidget* w) { filters = FileDialog(w)->nameFilters(); }, Cancel()));
        named.ShowOpen();
        // "(*.txt)" matches the converted pattern and is not repeated, but "(*.*)" differs from
        // "(*)", so "(*)" is appended.
        EXPECT_EQ(filters, (QStringList{"Text files (*.txt)", "All files (*.*) (*)"}));
    }
    // The dialog opened on the second filter, as FilterIndex(2) asked.
    EXPECT_EQ(shownFilter, "All (*)");
    EXPECT_EQ(title, "Pick one");
    EXPECT_EQ(folder, path("docs"));
    EXPECT_EQ(dlg.Filename(), file);
    EXPECT_EQ(dlg.FileTitle(), "a.txt");
    EXPECT_EQ(dlg.FilterIndex(), 1);
    // After OK, Filter keeps only the chosen pair: its description, one NUL and its patterns, with
    // no ending NULs.
    EXPECT_EQ(dlg.Filter(), QString("Text (*.txt)") + NUL + "*.txt;*.text");
    // Both bits set before the call are cleared in flags afterwards.
    EXPECT_EQ(dlg.flags() & (0x800 | 0x8), 0);
}

TEST_F(CdlgTest, FilterPatternsIgnoreCase) {
    // Two names differ only in the case of their extension; the third must be filtered out.
    MakeFile("mixed/lower.txt");
    MakeFile("mixed/UPPER.TXT");
    MakeFile("mixed/other.csv");
    cSHAREDcDlg dlg;
    dlg.Filter("Text|*.txt");
    dlg.InitDir(path("mixed"));
    QStringList listed;
    ModalAnswers answers;
    answers.Then(Looking(
        [&](QWidget* w) {
            auto* view = w->findChild<QAbstractItemView*>("listView");
            ASSERT_NE(view, nullptr);
            QElapsedTimer clock;
            clock.start();
            // The dialog reads the folder on a thread of its own.
            while (clock.elapsed() < testing_support::kEventGuardMs) {
                QAbstractItemModel* model = view->model();
                const QModelIndex root = view->rootIndex();
                listed.clear();
                // The names shown under the view's root index are read again on each pass, because
                // the rows arrive while the loop runs.
                for (int r = 0; r < model->rowCount(root); ++r) listed << model->index(r, 0, root).data().toString();
                // The loop stops at the two rows expected, or when the guard time runs out.
                if (listed.size() >= 2) break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        },
        Cancel()));
    dlg.ShowOpen();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"UPPER.TXT", "lower.txt"}));
}

TEST_F(CdlgTest, OpenSeveralFilesGivesTheMultiBuffer) {
    MakeFile("many/a.txt");
    MakeFile("many/b.txt");
    cSHAREDcDlg dlg;
    // With 0x200 the result comes back in the multi-file buffer form.
    dlg.flags(0x200);
    ModalAnswers answers;
    answers.Then(ChooseSeveral(path("many"), {"a.txt", "b.txt"}));
    dlg.ShowOpen();
    // Filename is padded to the full MultiBuffer length, not cut after the double NUL.
    EXPECT_EQ(dlg.Filename().size(), cSHAREDcDlgG::MultiBuffer);
    // The buffer starts with the folder, then each name, then two NULs.
    EXPECT_TRUE(dlg.Filename().startsWith(path("many") + NUL + "a.txt" + NUL + "b.txt" + NUL + NUL));
    EXPECT_TRUE(dlg.flags() & 0x200);
    QString dir;
    std::vector<QString> files;
    int32_t count = 0;
    dlg.ParseMultiFileName(dir, files, count);
    EXPECT_EQ(dir, path("many"));
    EXPECT_EQ(files, (std::vector<QString>{"a.txt", "b.txt"}));
}

// Selects files in the dialog's list as a user does with the mouse: the dialog writes
// their names into the name box, which makes it select what it reads there (the folder
// itself for a name with a double quote), and the rows stay selected.
ModalAnswers::Answer SelectInTheList(const QString& folder, const QStringList& names) {
    return [folder, names](QWidget* w) {
        QFileDialog* d = FileDialog(w);
        ASSERT_NE(d, nullptr);
        // The folder is set before rows are searched, so the list view shows its contents.
        d->setDirectory(folder);
        auto* view = d->findChild<QAbstractItemView*>("listView");
        ASSERT_NE(view, nullptr);
        QModelIndexList rows;
        // The dialog reads the folder on a thread of its own.
        // In the order asked for: the list may not be sorted yet.
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            rows.clear();
            for (const QString& name : names)
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                    const QModelIndex index = view->model()->index(r, 0, view->rootIndex());
                    if (index.data().toString() == name) rows << index;
                }
            return rows.size() == names.size();
        }));
        QStringList quoted;
        // Each name is wrapped in double quotes and the names are joined by spaces, which is how
        // the name box holds several files.
        for (const QModelIndex& index : rows) quoted << u'"' + index.data().toString() + u'"';
        NameEdit(d)->setText(quoted.join(u' '));
        for (const QModelIndex& index : rows)
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // accept is invoked through the meta-object system, on the dialog itself.
        QMetaObject::invokeMethod(d, "accept");
        // A dialog that refused the choice is left by a cancel, for the test to see.
        if (d->isVisible()) RejectLater(d);
    };
}

TEST_F(CdlgTest, SeveralFilesOneWithADoubleQuoteComeFromTheList) {
    MakeFile("quoted/a.txt");
    // This name holds a double quote, which the quoted form in the name box cannot carry.
    MakeFile("quoted/q\"uote.txt");
    cSHAREDcDlg dlg;
    dlg.flags(0x200);
    ModalAnswers answers;
    answers.Then(SelectInTheList(path("quoted"), {"a.txt", "q\"uote.txt"}));
    dlg.ShowOpen();
    QString dir;
    std::vector<QString> files;
    int32_t count = 0;
    dlg.ParseMultiFileName(dir, files, count);
    EXPECT_EQ(dir, path("quoted"));
    std::sort(files.begin(), files.end());  // in the order selected, which is the list's
    EXPECT_EQ(files, (std::vector<QString>{"a.txt", "q\"uote.txt"}));
}

TEST_F(CdlgTest, SeveralFilesFromTwoFoldersComeAfterTheFolderTheyShare) {
    MakeFile("two/one/a.txt");
    MakeFile("two/other/b.txt");
    cSHAREDcDlg dlg;
    dlg.flags(0x200);
    ModalAnswers answers;
    // The second name reaches a sibling folder through "..".
    answers.Then(ChooseSeveral(path("two/one"), {"a.txt", "../other/b.txt"}));
    dlg.ShowOpen();
    // The folder becomes the parent the two files share, and each name keeps its subfolder.
    EXPECT_TRUE(dlg.Filename().startsWith(path("two") + NUL + "one/a.txt" + NUL + "other/b.txt" + NUL + NUL));
    QString dir;
    std::vector<QString> files;
    int32_t count = 0;
    dlg.ParseMultiFileName(dir, files, count);
    ASSERT_EQ(count, 2);
    // Each name joined to the folder must name a file that exists.
    for (const QString& f : files) EXPECT_TRUE(QFileInfo::exists(dir + "/" + f)) << f.toStdString();
}

TEST_F(CdlgTest, CancelIsQuietOrTheCancelError) {
    {
        cSHAREDcDlg dlg;
        dlg.Filter("All|*.*");
        dlg.Filename("x");
        // This bit is set only to show that a cancel clears all of flags.
        dlg.flags(0x1000);
        ModalAnswers answers;
        answers.Then(Cancel());
        // Without CancelError a cancel raises nothing.
        EXPECT_EQ(RaisedBy([&] { dlg.ShowOpen(); }).number, 0);
        EXPECT_EQ(dlg.Filename(), "");
        EXPECT_EQ(dlg.Filter(), "");
        EXPECT_EQ(dlg.FileTitle(), "");
        EXPECT_EQ(dlg.flags(), 0);
        // After a cancel, Filename, Filter, FileTitle and flags are all cleared and FilterIndex is
        // -1.
        EXPECT_EQ(dlg.FilterIndex(), -1);
        answers.Then(Cancel());
        dlg.ShowOpen();  // -1 stays -1: only 0 becomes 1
        EXPECT_EQ(dlg.FilterIndex(), -1);
    }
    {
        cSHAREDcDlg dlg;
        dlg.CancelError(true);
        ModalAnswers answers;
        answers.Then(Cancel());
        const Raised r = RaisedBy([&] { dlg.ShowOpen(); });
        EXPECT_EQ(r.number, 20001);
        EXPECT_EQ(r.description, "User selected cancel.");
        EXPECT_EQ(r.source, rt::App().EXEName + ".cSHAREDcDlg");
    }
    {
        cSHAREDcDlg dlg;
        dlg.CancelError(true);
        ModalAnswers answers;
        answers.Then(Cancel());
        // From ShowSave the error source is "ShowSave", not the object's name, and FilterIndex is
        // left at 0.
        const Raised r = RaisedBy([&] { dlg.ShowSave(); });
        EXPECT_EQ(r.number, 20001);
        EXPECT_EQ(r.source, "ShowSave");
        EXPECT_EQ(dlg.FilterIndex(), 0);
    }
}

TEST_F(CdlgTest, SaveAsksBeforeOverwritingOnlyWithTheFlag) {
    const QString existing = MakeFile("out/report.txt");
    {
        // Yes: the existing file is the answer.
        cSHAREDcDlg dlg;
        dlg.flags(0x2);
        ModalAnswers answers;
        // The overwrite question is the second modal window, so it gets the second answer.
        answers.Then(Choose(existing)).Then(Press(QMessageBox::Yes));
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), 2);
        EXPECT_EQ(dlg.Filename(), existing);
        EXPECT_EQ(dlg.FileTitle(), "report.txt");
    }
    {
        // No: the dialog stays open; the user then cancels.
        cSHAREDcDlg dlg;
        dlg.flags(0x2);
        ModalAnswers answers;
        // No returns to the file dialog, which the third answer cancels; Filename is then "", as
        // after any cancel.
        answers.Then(Choose(existing)).Then(Press(QMessageBox::No)).Then(Cancel());
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), 3);
        EXPECT_EQ(dlg.Filename(), "");
    }
    {
        // Without the flag nobody asks.
        cSHAREDcDlg dlg;
        ModalAnswers answers;
        // Only one answer is queued, and a count of 1 shows no question box opened.
        answers.Then(Choose(existing));
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), 1);
        EXPECT_EQ(dlg.Filename(), existing);
    }
}

// A name that differs only in case from an existing file, typed so or made so by the
// default extension, stands for that file: the question is about it and the caller
// gets its real name, so that the save replaces the file the user was asked about.
TEST_F(CdlgTest, SaveAsksAboutTheFileItReallyReplacesWhateverTheCase) {
    const QString existing = MakeFile("cased/report.txt");
    const QString folder = QFileInfo(existing).absolutePath();
    struct Case {
        const char* typed;
        const char* defaultExt;
        int32_t flags;
        bool asked;
    } cases[] = {
        {"REPORT.TXT", "", 0x2, true},
        {"Report.txt", "", 0x2, true},
        {"report", "TXT", 0x2, true},
        {"REPORT.TXT", "", 0, false},
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.flags(c.flags);
        // With "TXT" as the default extension, "report" gains an extension and then differs from
        // report.txt only in case.
        dlg.DefaultExt(QString::fromLatin1(c.defaultExt));
        QString question;
        ModalAnswers answers;
        answers.Then(Choose(folder + "/" + c.typed));
        // A question box is queued only for the cases that expect one.
        if (c.asked)
            answers.Then(Looking([&](QWidget* w) { question = static_cast<QMessageBox*>(w)->text(); },
                                 Press(QMessageBox::Yes)));
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), c.asked ? 2 : 1) << c.typed;
        if (c.asked) {
            EXPECT_EQ(question, "report.txt already exists.\nDo you want to replace it?") << c.typed;
        }
        // Filename is the existing file's exact path, whatever case was typed.
        EXPECT_EQ(dlg.Filename(), existing) << c.typed;
        EXPECT_EQ(dlg.FileTitle(), "report.txt") << c.typed;
    }
    {
        // No keeps the dialog open, as for the exact name.
        cSHAREDcDlg dlg;
        dlg.flags(0x2);
        ModalAnswers answers;
        // As for the exact name, No goes back to the file dialog and the third answer cancels.
        answers.Then(Choose(folder + "/REPORT.TXT")).Then(Press(QMessageBox::No)).Then(Cancel());
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), 3);
        EXPECT_EQ(dlg.Filename(), "");
    }
    {
        // Two files that differ only in case: no one of them is meant, the name typed
        // is a new file.
        MakeFile("cased/Report.TXT");
        cSHAREDcDlg dlg;
        dlg.flags(0x2);
        ModalAnswers answers;
        // Two files now match "REPORT.TXT" apart from case, so neither is taken.
        answers.Then(Choose(folder + "/REPORT.TXT"));
        dlg.ShowSave();
        EXPECT_EQ(answers.Answered(), 1);
        // The name comes back as typed and no question is asked.
        EXPECT_EQ(dlg.Filename(), folder + "/REPORT.TXT");
    }
}

TEST_F(CdlgTest, ReadOnlyBoxFollowsTheFlags) {
    const QString file = MakeFile("ro/a.txt");
    bool shown = false, ticked = false;
    // This records whether the read-only box exists and whether it is ticked when the dialog
    // opens.
    auto look = [&](QWidget* w) {
        auto* box = w->findChild<QCheckBox*>("readOnlyBox");
        shown = box != nullptr;
        ticked = box && box->isChecked();
    };
    {
        cSHAREDcDlg dlg;
        // Setting 0x1 ticks the box when the dialog opens, and the bit is still set afterwards.
        dlg.flags(0x1);
        ModalAnswers answers;
        answers.Then(Looking(look, Choose(file)));
        dlg.ShowOpen();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(ticked);
        EXPECT_TRUE(dlg.flags() & 0x1);
    }
    {
        cSHAREDcDlg dlg;
        ModalAnswers answers;
        answers.Then(Looking(
            [&](QWidget* w) {
                look(w);
                // Here the box opens unticked; ticking it puts 0x1 into flags.
                w->findChild<QCheckBox*>("readOnlyBox")->setChecked(true);
            },
            Choose(file)));
        dlg.ShowOpen();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(ticked);
        EXPECT_TRUE(dlg.flags() & 0x1);  // the user ticked it
    }
    {
        cSHAREDcDlg dlg;
        // With 0x4 set, the dialog has no read-only box.
        dlg.flags(0x4);
        ModalAnswers answers;
        answers.Then(Looking(look, Choose(file)));
        dlg.ShowOpen();
        EXPECT_FALSE(shown);
    }
}

TEST_F(CdlgTest, SelectionTooLongForTheBufferFailsEvenWithoutCancelError) {
    // Forty names of 240 characters do not fit in the 8,192 kept for several files.
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // A two-digit index plus 238 'n' gives 240 characters, and 40 such names already take
        // 9,600 characters before any separators.
        const QString name = QString("%1").arg(i, 2, 10, QChar('0')) + QString(238, 'n');
        MakeFile("long/" + name);
        names << name;
    }
    cSHAREDcDlg dlg;
    dlg.flags(0x200);
    ModalAnswers answers;
    answers.Then(ChooseSeveral(path("long"), names));
    // The error is raised although CancelError was never set.
    const Raised r = RaisedBy([&] { dlg.ShowOpen(); });
    EXPECT_EQ(r.number, 13451);  // 0x3003 Or 0x348A
    EXPECT_EQ(r.source, rt::App().EXEName + ".cSHAREDcDlg");
    // Filename is cleared, not left partly filled.
    EXPECT_EQ(dlg.Filename(), "");
}

TEST_F(CdlgTest, TemplateBitIsDroppedWithoutATemplateModule) {
    const QString file = MakeFile("t/a.txt");
    cSHAREDcDlg dlg;
    // The library is not found, so no template module is loaded.
    dlg.cdLoadLibrary("nowhere.so");
    dlg.flags(0x40 | 0x1000);
    ModalAnswers answers;
    answers.Then(Choose(file));
    dlg.ShowOpen();  // the standard dialog
    EXPECT_EQ(dlg.Filename(), file);
    // The standard dialog is shown, the file comes back, and 0x40 is cleared from flags.
    EXPECT_EQ(dlg.flags() & 0x40, 0);
}

}  // namespace
