// The one-call file choosers over real folders.
#include "dialogs/fileselect.h"
#include "tests/dialogs/dialogsfixture.h"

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
