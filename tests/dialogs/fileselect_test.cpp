// The one-call file choosers over real folders.
#include "dialogs/fileselect.h"
#include "tests/dialogs/dialogsfixture.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <csignal>

using namespace dialogs_test;

namespace {

class FileSelectTest : public DialogsTest {
protected:
    cSharedFileSelect select;
};

TEST_F(FileSelectTest, GetPath) {
    const QString work = MakeFolder("work");
    ModalAnswers answers;
    answers.Then(Cancel()).Then(Cancel());
    EXPECT_EQ(select.GetPath(work), work);  // a cancel gives the folder handed in
    EXPECT_EQ(select.GetPath(""), "");
    answers.Then([&](QWidget* w) {
        FileDialog(w)->setDirectory(work);
        AcceptLater(w);  // the placeholder as it stands
    });
    EXPECT_EQ(select.GetPath(""), work);
    answers.Then([&](QWidget* w) {
        FileDialog(w)->setDirectory("/");
        AcceptLater(w);
    });
    EXPECT_EQ(select.GetPath(work), "/");
}

TEST_F(FileSelectTest, GetFile) {
    const QString file = MakeFile("data/a.txt");
    QString folder;
    QStringList filters;
    ModalAnswers answers;
    answers.Then(Looking(
        [&](QWidget* w) {
            folder = FileDialog(w)->directory().absolutePath();
            filters = FileDialog(w)->nameFilters();
        },
        Choose(file)));
    EXPECT_EQ(select.GetFile("", "*.txt"), file);
    EXPECT_EQ(folder, programFolder());  // an empty folder means the program folder
    EXPECT_EQ(filters, QStringList{"*.txt (*.txt)"});

    answers.Then(Choose("/not-there.txt"));
    EXPECT_EQ(select.GetFile(path("data")), "/not-there.txt");
    answers.Then(Cancel());
    EXPECT_EQ(select.GetFile(path("data")), "");
}

TEST_F(FileSelectTest, AskForFilenameOpensInTheDefaultFilesFolder) {
    const QString file = MakeFile("docs/b.txt");
    QString folder, title, proposed;
    ModalAnswers answers;
    answers.Then(Looking(
        [&](QWidget* w) {
            folder = FileDialog(w)->directory().absolutePath();
            title = w->windowTitle();
            proposed = NameEdit(w)->text();
        },
        Choose(file)));
    EXPECT_EQ(select.AskForFilename("Which one?", path("docs/old.txt"), "*.txt"), file);
    EXPECT_EQ(folder, path("docs"));
    EXPECT_EQ(title, "Which one?");
    EXPECT_EQ(proposed, "");
}

TEST_F(FileSelectTest, GetOutputFilenameForcesTheExtensionOnTheNameOnly) {
    const QString out = MakeFolder("out");
    const QString dotted = MakeFolder("notes.txt.d");
    struct Case {
        QString folder, chosen, pattern, result;
    };
    const std::vector<Case> cases{
        {out, "report", "*.txt", out + "/report.TXT"},
        {out, "report.txt", "*.txt", out + "/report.txt"},
        {out, "report.Txt", "*.txt", out + "/report.Txt"},
        // A folder whose name holds the extension does not count.
        {dotted, "report", "*.txt", dotted + "/report.TXT"},
        // No extension, or a wildcard one, adds nothing (not a lone ".").
        {out, "report", "*", out + "/report"},
        {out, "report", "*.*", out + "/report"},
        {out, "report", "*.t?t", out + "/report"},
    };
    for (const Case& c : cases) {
        ModalAnswers answers;
        answers.Then(Choose(c.folder + "/" + c.chosen));
        EXPECT_EQ(select.GetOutputFilename("Save", c.folder, "", c.pattern), c.result)
            << c.chosen.toStdString() << " " << c.pattern.toStdString();
    }
    ModalAnswers answers;
    answers.Then(Cancel());
    EXPECT_EQ(select.GetOutputFilename("Save", out, "x.txt", "*.txt"), "");
}

TEST_F(FileSelectTest, GetOutputFilenameAsksAboutTheNameItGives) {
    const QString folder = MakeFolder("reports");
    const QString existing = MakeFile("reports/report.TXT");
    {
        // "report" becomes report.TXT, which exists: the dialog asks; No keeps it open.
        ModalAnswers answers;
        answers.Then(Choose(folder + "/report")).Then(Press(QMessageBox::No)).Then(Cancel());
        EXPECT_EQ(select.GetOutputFilename("Save report", folder, "", "*.txt"), "");
        EXPECT_EQ(answers.Answered(), 3);
    }
    {
        ModalAnswers answers;
        answers.Then(Choose(folder + "/report")).Then(Press(QMessageBox::Yes));
        EXPECT_EQ(select.GetOutputFilename("Save report", folder, "", "*.txt"), existing);
        EXPECT_EQ(answers.Answered(), 2);
    }
    {
        // A name with an extension of its own gets the pattern's only after the dialog:
        // the question comes then, and No shows the dialog again.
        const QString dotted = MakeFile("reports/notes.old.TXT");
        QString proposed, shownIn;
        answer = forms::vbNo;
        ModalAnswers answers;
        answers.Then(Choose(folder + "/notes.old"))
            .Then(Looking(
                [&](QWidget* w) {
                    proposed = NameEdit(w)->text();
                    shownIn = FileDialog(w)->directory().absolutePath();
                },
                Choose(folder + "/fresh")));
        EXPECT_EQ(select.GetOutputFilename("Save notes", folder, "", "*.txt"), folder + "/fresh.TXT");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Prompt, "notes.old.TXT already exists.\nDo you want to replace it?");
        EXPECT_EQ(boxes[0].Title, "Save notes");
        EXPECT_EQ(proposed, "notes.old");
        EXPECT_EQ(shownIn, folder);
        answer = forms::vbYes;
        answers.Then(Choose(folder + "/notes.old"));
        EXPECT_EQ(select.GetOutputFilename("Save notes", folder, "", "*.txt"), dotted);
        EXPECT_EQ(boxes.size(), 2u);
    }
}

// The extension the chooser forces may differ in case from the file it then replaces:
// the question is about that file, and the caller gets its real name.
TEST_F(FileSelectTest, GetOutputFilenameAsksAboutTheFileItReallyReplaces) {
    const QString folder = MakeFolder("lower");
    const QString report = MakeFile("lower/report.txt");
    {
        // "report" becomes report.TXT in the dialog, which stands for report.txt.
        QString question;
        ModalAnswers answers;
        answers.Then(Choose(folder + "/report"))
            .Then(Looking([&](QWidget* w) { question = static_cast<QMessageBox*>(w)->text(); },
                          Press(QMessageBox::Yes)));
        EXPECT_EQ(select.GetOutputFilename("Save report", folder, "", "*.txt"), report);
        EXPECT_EQ(question, "report.txt already exists.\nDo you want to replace it?");
    }
    {
        // A name with an extension of its own gets .TXT after the dialog: the chooser's
        // own question is about notes.old.txt.
        const QString notes = MakeFile("lower/notes.old.txt");
        answer = forms::vbYes;
        ModalAnswers answers;
        answers.Then(Choose(folder + "/notes.old"));
        EXPECT_EQ(select.GetOutputFilename("Save notes", folder, "", "*.txt"), notes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Prompt, "notes.old.txt already exists.\nDo you want to replace it?");
    }
}

// A shutdown while the chooser's own question is open answers it and ends the chooser:
// the save dialog does not open again, and nothing is chosen.
TEST_F(FileSelectTest, GetOutputFilenameEndsOnAShutdownDuringItsQuestion) {
    const QString folder = MakeFolder("quit");
    MakeFile("quit/notes.old.TXT");
    forms::SetMsgBoxSeam({});  // the real question box
    forms::InstallTerminationHandlers();
    bool asked = false;
    ModalAnswers answers;
    answers.Then(Choose(folder + "/notes.old"))
        .Then([&](QWidget* w) {
            asked = qobject_cast<QMessageBox*>(w) != nullptr;
            std::raise(SIGTERM);
        })
        .Then(Cancel());  // a save dialog opened again would wait for this
    const QString result = select.GetOutputFilename("Save notes", folder, "", "*.txt");
    const int answered = answers.Answered();
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(asked);
    EXPECT_EQ(result, "");
    EXPECT_EQ(answered, 2);
}

TEST_F(FileSelectTest, NamesComeBackAsTheFileSystemHasThem) {
    // A backslash is part of a Linux file name.
    const QString slashed = MakeFile("names/a\\b.txt");
    ModalAnswers answers;
    answers.Then(Choose(slashed));
    EXPECT_EQ(select.GetFile(path("names")), slashed);

    // Several files from two folders, each the file it is.
    const QString a = MakeFile("names/one/a.txt");
    const QString b = MakeFile("names/other/b.txt");
    answers.Then(ChooseSeveral(path("names/one"), {"a.txt", "../other/b.txt"}));
    const rt::CollectionRef two = select.GetFiles(path("names/one"));
    ASSERT_EQ(two->Count(), 2);
    EXPECT_EQ(two->Item(1).CStr(), a);
    EXPECT_EQ(two->Item(2).CStr(), b);
}

TEST_F(FileSelectTest, GetFilesGivesFullPathsInTheDialogsOrder) {
    const QString d = MakeFolder("d");
    MakeFile("d/a");
    MakeFile("d/b");
    const QString other = MakeFolder("other");
    for (const QString& handedIn : {d, other, QString()}) {
        ModalAnswers answers;
        answers.Then(ChooseSeveral(d, {"b", "a"}));
        const rt::CollectionRef files = select.GetFiles(handedIn);
        ASSERT_EQ(files->Count(), 2) << handedIn.toStdString();
        EXPECT_EQ(files->Item(1).CStr(), d + "/b");
        EXPECT_EQ(files->Item(2).CStr(), d + "/a");
    }
    {
        // The names typed while the folder's listing comes in, which leaves the list's
        // selection of them in the list's own order: the order typed counts.
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            ChooseSeveral(d, {"b", "a"})(w);
            auto* view = w->findChild<QAbstractItemView*>("listView");
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(testing_support::WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) == 2; }));
            view->selectionModel()->clearSelection();
            for (const QString name : {"a", "b"})
                for (int row = 0; row < 2; ++row) {
                    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                    if (index.data().toString() == name)
                        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                }
            ASSERT_EQ(NameEdit(w)->text(), "\"b\" \"a\"") << "the name box keeps what was typed";
        });
        const rt::CollectionRef files = select.GetFiles(d);
        ASSERT_EQ(files->Count(), 2);
        EXPECT_EQ(files->Item(1).CStr(), d + "/b");
        EXPECT_EQ(files->Item(2).CStr(), d + "/a");
    }
    ModalAnswers answers;
    answers.Then(ChooseSeveral(d, {"a"}));
    const rt::CollectionRef one = select.GetFiles(other);
    ASSERT_EQ(one->Count(), 1);
    EXPECT_EQ(one->Item(1).CStr(), d + "/a");

    answers.Then(Cancel());
    const rt::CollectionRef none = select.GetFiles(d);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Count(), 0);
}

}  // namespace
