// The file and folder chooser over real folders.
#include "dialogs/filesel.h"
#include "tests/dialogs/dialogsfixture.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "dialogs/cdlg.h"

using namespace dialogs_test;

namespace {

// Each test builds its own selector and ModalAnswers. Answers queued with Then are used in order
// by the dialogs and question boxes that the next call opens. A ModalAnswers going out of scope
// rejects any dialog still open.
class FileSelTest : public DialogsTest {};

// Of two closing separators, one is dropped. A single one, or none, stays. A path made of only two
// separators stays as it is.
TEST_F(FileSelTest, DefaultPathDropsOneOfTwoClosingSeparators) {
    struct Case {
        QString in, stored;
    };
    for (const Case& c : std::vector<Case>{{"/data//", "/data/"},
                                           {"C:\\Data\\\\", "C:\\Data\\"},
                                           {"/data/", "/data/"},
                                           {"/data", "/data"},
                                           {"//", "//"}}) {
        // A new selector and answer queue for each case, so each Cancel answers only that case's
        // dialog.
        cSharedFileSel sel;
        sel.DefaultPath(c.in);
        ModalAnswers answers;
        answers.Then(Cancel());
        // The stored folder reaches the dialog object as its initial folder.
        sel.GetFilename();
        // InitDir is read after the cancelled dialog, so it shows the folder GetFilename handed to
        // the dialog object.
        EXPECT_EQ(sel.Dialog().InitDir(), c.stored) << c.in.toStdString();
    }
}

// The choice lands in another folder, yet the dialog object's InitDir after it is still the
// program folder, which is where the second dialog starts.
TEST_F(FileSelTest, FirstDialogOpensInTheProgramFolderAndLaterOnesToo) {
    const QString other = MakeFolder("elsewhere");
    cSharedFileSel sel;
    std::vector<QString> folders;
    ModalAnswers answers;
    // The look runs before the answer, so it records the folder the dialog opened in, not the one
    // Choose moves to.
    auto look = [&](QWidget* w) { folders.push_back(FileDialog(w)->directory().absolutePath()); };
    answers.Then(Looking(look, Choose(other + "/x.txt"))).Then(Looking(look, Cancel()));
    sel.GetFilename();
    sel.GetFilename();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], programFolder());
    EXPECT_EQ(sel.Dialog().InitDir(), programFolder());
}

// The chosen path splits into name and folder, with no drive on this platform. PathPlusFilename
// joins them back into the full path.
TEST_F(FileSelTest, AcceptedOpenSplitsTheAnswer) {
    const QString file = MakeFile("data/a.txt");
    cSharedFileSel sel;
    ModalAnswers answers;
    answers.Then(Choose(file));
    sel.GetFilename();
    EXPECT_FALSE(sel.Cancelled);
    EXPECT_EQ(sel.SelectedFilename, "a.txt");
    EXPECT_EQ(sel.SelectedPath, path("data"));
    EXPECT_EQ(sel.PathPlusFilename(), file);
    EXPECT_EQ(sel.SelectedDrive, "");

    // A name in the root folder keeps the root's separator.
    answers.Then(Choose("/no-such-file-here.txt"));
    // Choose only types a name, so the file need not exist. The root "/" is kept whole, so joining
    // gives "/no-such-file-here.txt" with one slash.
    sel.GetFilename();
    EXPECT_FALSE(sel.Cancelled);
    EXPECT_EQ(sel.SelectedPath, "/");
    EXPECT_EQ(sel.PathPlusFilename(), "/no-such-file-here.txt");
}

// On this platform a backslash is an ordinary name character, so "a\b.txt" is one file inside
// data.
TEST_F(FileSelTest, BackslashInAChosenNameIsPartOfTheName) {
    const QString file = MakeFile("data/a\\b.txt");
    cSharedFileSel sel;
    QString folder, proposed;
    ModalAnswers answers;
    // The second answer records the folder and the proposed name of the next dialog before
    // cancelling it.
    answers.Then(Choose(file)).Then(Looking(
        [&](QWidget* w) {
            folder = FileDialog(w)->directory().absolutePath();
            proposed = NameEdit(w)->text();
        },
        Cancel()));
    sel.GetFilename();
    EXPECT_EQ(sel.SelectedFilename, "a\\b.txt");
    EXPECT_EQ(sel.SelectedPath, path("data"));
    EXPECT_EQ(sel.PathPlusFilename(), file);
    // The next dialog proposes that answer as it is.
    sel.GetFilename();
    EXPECT_EQ(folder, path("data"));
    EXPECT_EQ(proposed, "a\\b.txt");
}

// The cancel after a good choice changes Cancelled and the logged action, but not the fields the
// earlier answer filled.
TEST_F(FileSelTest, CancelIsLoggedAndLeavesTheAnswer) {
    const QString file = MakeFile("data/a.txt");
    cSharedFileSel sel;
    ModalAnswers answers;
    answers.Then(Choose(file)).Then(Cancel());
    sel.GetFilename();
    sel.GetFilename();
    EXPECT_TRUE(sel.Cancelled);
    EXPECT_EQ(sel.SelectedFilename, "a.txt");
    EXPECT_EQ(sel.SelectedPath, path("data"));
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              "User selected cancel. (20001) in DisplayDialog of module cSHAREDFileSel");
}

TEST_F(FileSelTest, OutputFileProposesTheNameAndAsksBeforeOverwriting) {
    const QString existing = MakeFile("out/report.txt");
    {
        cSharedFileSel sel;
        sel.DefaultFilename = path("somewhere/report.txt");
        sel.DefaultPath(path("out"));
        QString proposed, title;
        ModalAnswers answers;
        // Because the chosen file exists, an overwrite question follows. Answered() being 2 shows
        // it was asked and got the Yes.
        answers.Then(Looking(
                         [&](QWidget* w) {
                             proposed = NameEdit(w)->text();
                             title = w->windowTitle();
                         },
                         Choose(existing)))
            .Then(Press(QMessageBox::Yes));
        sel.GetOutputFile("Save report", "", 0);
        EXPECT_EQ(proposed, "report.txt");  // the name part of DefaultFilename wins
        EXPECT_EQ(title, "Save report");
        EXPECT_EQ(answers.Answered(), 2);
        EXPECT_FALSE(sel.Cancelled);
        EXPECT_EQ(sel.OutputFile, "report.txt");
        EXPECT_EQ(sel.SelectedPath, path("out"));
    }
    {
        // The caller's overwrite bit is combined, not added: it must not switch the
        // question off.
        cSharedFileSel sel;
        ModalAnswers answers;
        // No to the overwrite question brings back the file dialog as a third modal widget.
        // Cancelling it leaves Cancelled true and OutputFile empty.
        answers.Then(Choose(existing)).Then(Press(QMessageBox::No)).Then(Cancel());
        sel.GetOutputFile("Save", "", 2);
        EXPECT_EQ(answers.Answered(), 3);
        EXPECT_TRUE(sel.Cancelled);
        EXPECT_EQ(sel.OutputFile, "");
    }
    {
        // With DefaultFilename empty the default file is proposed as it is.
        cSharedFileSel sel;
        QString proposed, folder;
        ModalAnswers answers;
        answers.Then(Looking(
            [&](QWidget* w) {
                proposed = NameEdit(w)->text();
                folder = FileDialog(w)->directory().absolutePath();
            },
            Choose(path("out/z.txt"))));
        // With DefaultFilename empty, the second argument gives both the proposed name and the
        // starting folder.
        sel.GetOutputFile("Save", path("out/y.txt"), 0);
        EXPECT_EQ(proposed, "y.txt");
        EXPECT_EQ(folder, path("out"));
        EXPECT_EQ(sel.OutputFile, "z.txt");
        EXPECT_EQ(sel.SelectedFilename, "z.txt");
        EXPECT_EQ(sel.SelectedPath, path("out"));
    }
}

// In path mode the name box holds a placeholder. Accepting it unchanged in the chosen folder gives
// that folder as SelectedPath and the placeholder as SelectedFilename.
TEST_F(FileSelTest, PathIsChosenByAcceptingThePlaceholder) {
    const QString work = MakeFolder("work");
    cSharedFileSel sel;
    QString proposed;
    ModalAnswers answers;
    answers.Then(Looking([&](QWidget* w) { proposed = NameEdit(w)->text(); },
                         [&](QWidget* w) {
                             FileDialog(w)->setDirectory(work);
                             // The look ran just before this answer, so proposed already holds the
                             // placeholder to type back.
                             NameEdit(w)->setText(proposed);
                             AcceptLater(w);
                         }));
    sel.GetPath(0);
    EXPECT_EQ(proposed, "Select path then click OPEN");
    EXPECT_FALSE(sel.Cancelled);
    EXPECT_EQ(sel.SelectedPath, work);
    EXPECT_EQ(sel.SelectedFilename, "Select path then click OPEN");
}

// One selector asked twice. The second round names the files in reverse order, and both rounds
// must still yield two files in the same folder.
TEST_F(FileSelTest, MultiFilesStaySeveralOnTheSecondDialog) {
    MakeFile("m/a.txt");
    MakeFile("m/b.txt");
    cSharedFileSel sel;
    std::vector<QFileDialog::FileMode> modes;
    auto look = [&](QWidget* w) { modes.push_back(FileDialog(w)->fileMode()); };
    ModalAnswers answers;
    answers.Then(Looking(look, ChooseSeveral(path("m"), {"a.txt", "b.txt"})))
        .Then(Looking(look, ChooseSeveral(path("m"), {"b.txt", "a.txt"})));
    for (int round = 0; round < 2; ++round) {
        QString dir;
        std::vector<QString> files;
        int32_t count = 0;
        // dir, files and count are filled from the dialog's answer. count is 2 for two names typed
        // into the box.
        sel.GetMultiFiles(dir, files, count, 0);
        EXPECT_FALSE(sel.Cancelled);
        EXPECT_EQ(dir, path("m"));
        EXPECT_EQ(count, 2);
    }
    // The flags the first dialog returned hold 0x200 already: added again, they would
    // have turned into a single-file dialog.
    EXPECT_EQ(modes, (std::vector<QFileDialog::FileMode>{QFileDialog::ExistingFiles, QFileDialog::ExistingFiles}));
}

// One pattern becomes the description and the pattern joined by " | ", with filter index 1. The
// dialog shows it as "*.txt (*.txt)".
TEST_F(FileSelTest, FilepatternMakesOneFilter) {
    cSharedFileSel sel;
    sel.Filepattern("*.txt");
    EXPECT_EQ(sel.Dialog().Filter(), "*.txt | *.txt");
    EXPECT_EQ(sel.Dialog().FilterIndex(), 1);
    QStringList filters;
    ModalAnswers answers;
    answers.Then(Looking([&](QWidget* w) { filters = FileDialog(w)->nameFilters(); }, Cancel()));
    sel.GetFilename();
    EXPECT_EQ(filters, QStringList{"*.txt (*.txt)"});
}

}  // namespace
