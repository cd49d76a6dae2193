// The task list, its tray entries and task runs.
#include "tests/launcher/launcher_fixture.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "platform/runtime/collection.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace launcher_test;

namespace {

class LauncherTasks : public LauncherTest {
protected:
    // The rows the sorted list makes when the listed names are added to it one by one.
    QStringList RowsOneByOne(frmMain& form) {
        rt::CollectionRef files = rt::NewCollection();
        modFW::FileSubs().FillFiles(tasks(), ".txt", files);
        form.List1.Clear();
        for (int n = 1; n <= files->Count(); ++n)
            form.List1.AddItem(modFW::FileSubs().FileWithoutExt(files->Item(n).CStr()));
        return Rows(form);
    }
    // The rows of the main window loaded over task files of these names.
    QStringList LoadedRows(frmMain& form, std::initializer_list<const char*> names) {
        for (const char* name : names) task(QString::fromUtf8(name));
        form.Load();
        return Rows(form);
    }
};

TEST_F(LauncherTasks, RowsSortWithoutCaseAndTrayEntriesFollowThem) {
    task("b.txt");
    task("A.txt");
    task("c.TXT");
    frmMain form;
    form.Load();
    EXPECT_EQ(Rows(form), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(TrayEntries(form), (QStringList{"Quit", "-", "A", "b", "c", "-", "Show Main", "Dismiss Menu"}));
    const QStringList files{"A.txt", "b.txt", "c.TXT"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.mnuFolder[i].Tag(), tasks() + files[i]) << "entry " << i;
        EXPECT_EQ(form.RowPath(i), tasks() + files[i]) << "row " << i;
    }
    EXPECT_EQ(form.List1.ListIndex(), 0);
    EXPECT_TRUE(form.cmdRun.Enabled());
    EXPECT_TRUE(form.cmdEdit.Enabled());
    EXPECT_TRUE(form.cmdDelete.Enabled());
    EXPECT_TRUE(boxes.empty()) << "with tasks there is no start-up message";
}

TEST_F(LauncherTasks, RowsComeInTheOrderTheSortedListGivesThemOneByOne) {
    frmMain form;
    const QStringList rows = LoadedRows(
        form, {"Zebra.txt", "apfel.t", "\xc3\x84pfel.txt", "apfel.txt", "zebra2.txt", "_under.txt", "10.txt", "9.txt",
               "b c.txt", "B-d.txt", "\xc3\xa9mile.txt", "Eve.txt"});
    ASSERT_EQ(rows.size(), 12);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(modFW::FileSubs().FileWithoutExt(modFW::FileSubs().FileOnly(form.RowPath(i))), rows[i]);

    EXPECT_EQ(RowsOneByOne(form), rows);
}

// Long names alike in their first bytes and apart only in case or further on: the order
// still is that of one row at a time.
TEST_F(LauncherTasks, LongNamesAlikeAtTheStartSortAsOneByOne) {
    frmMain form;
    const QStringList rows = LoadedRows(
        form, {"task 10.txt", "Task 1.txt", "task 100.txt", "task 1.t", "TASK 1a.txt", "backup-Zeta.txt",
               "Backup-alpha.txt", "backup-alpha.t", "backup-\xc3\xa9t\xc3\xa9.txt", "backup-.txt",
               "backup-alpha2.txt", "backupALPHA.txt", "12345678.txt", "1234567.txt", "same head h.txt",
               "same head G.txt", "same head f.txt", "same head E.txt", "same head d.txt", "same head C.txt",
               "same head b.txt", "same head A.txt", "same head.txt"});
    ASSERT_EQ(rows.size(), 23);
    EXPECT_EQ(RowsOneByOne(form), rows);
}

// Every ASCII name begins alike, so the sort looks past that start; some are equal
// rows, some apart only beyond the first eight bytes after it, one is the start alone.
TEST_F(LauncherTasks, NamesThatAllBeginAlikeSortAsOneByOne) {
    frmMain form;
    const QStringList rows = LoadedRows(
        form, {"project-Beta.txt", "project-alpha.t", "project-Alpha.txt", "project-.txt",
               "project-alphabet-soup-2.txt", "project-ALPHABET-soup-10.txt", "project-alphabet-soup-1.txt",
               "project-alphabet-SOUP-1.tx", "project-\xc3\x84rger.txt", "project-b.txt", "project-B.t",
               "project-alphabet.txt", "project-alphabet-.txt", "project-zz.txt"});
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(RowsOneByOne(form), rows);
}

TEST_F(LauncherTasks, RescanGrowsAndShrinksTheTrayEntries) {
    task("one.txt");
    frmMain form;
    form.Load();
    task("two.txt");
    task("three.txt");
    form.mnuRescan.PerformClick();
    EXPECT_EQ(Rows(form), (QStringList{"one", "three", "two"}));
    EXPECT_EQ(form.mnuFolder.Count(), 3);

    QFile::remove(tasks() + "one.txt");
    QFile::remove(tasks() + "two.txt");
    form.mnuRescan.PerformClick();
    EXPECT_EQ(TrayEntries(form), (QStringList{"Quit", "-", "three", "-", "Show Main", "Dismiss Menu"}));
    EXPECT_EQ(form.mnuFolder[0].Tag(), tasks() + "three.txt");

    QFile::remove(tasks() + "three.txt");
    form.mnuRescan.PerformClick();
    EXPECT_EQ(TrayEntries(form), (QStringList{"Quit", "-", "-", "Show Main", "Dismiss Menu"}));
    EXPECT_FALSE(form.cmdRun.Enabled());
    EXPECT_FALSE(form.cmdEdit.Enabled());
    EXPECT_FALSE(form.cmdDelete.Enabled());
}

// More task files than a 16-bit index counts: the scan logs nothing, every task gets its
// tray entry in row order, and the last one runs its own file from the tray menu.
TEST_F(LauncherTasks, EveryOneOfMoreThan32767TasksHasItsTrayEntry) {
    const int count = 32770;
    for (int i = 0; i < count; ++i) task(QStringLiteral("t%1.txt").arg(i, 5, 10, QChar(u'0')));
    task("t32769.txt", "/last\r\n");
    frmMain form;
    form.Load();
    EXPECT_FALSE(logText().contains("ScanTasks")) << logText().toStdString();
    ASSERT_EQ(form.List1.ListCount(), count);
    ASSERT_EQ(form.mnuFolder.Count(), count);
    EXPECT_EQ(form.mnuFolder[32768].Caption(), "t32768");
    EXPECT_EQ(form.mnuFolder[count - 1].Tag(), tasks() + "t32769.txt");
    const QList<QAction*> actions = form.mnuTray.Submenu()->actions();
    ASSERT_EQ(actions.size(), count + 5);
    EXPECT_EQ(actions[count + 1]->text(), "t32769");
    actions[count + 1]->trigger();
    EXPECT_EQ(shellCalls, (std::vector<ShellCall>{{"\"/last\"", "/", std::nullopt}}));
}

TEST_F(LauncherTasks, ARunOpensEveryNonEmptyLineWithItsFolder) {
    task("mixed.txt",
         "/tmp\r\n"
         "\r\n"
         "https://example.org/x\r\n"
         "\"/tmp/my dir\"\r\n"
         "   \r\n"
         "notes\n"
         "C:\\Tools\\run.exe\r\n");
    frmMain form;
    form.Load();
    form.cmdRun.PerformClick();
    const std::vector<ShellCall> expected{
        {"\"/tmp\"", "/", std::nullopt},
        {"\"https://example.org/x\"", "https://example.org/", std::nullopt},
        {"\"\"/tmp/my dir\"\"", "/tmp/", std::nullopt},
        {"\"   \"", "./", std::nullopt},
        {"\"notes\"", "./", std::nullopt},
        {"\"C:\\Tools\\run.exe\"", "C:\\Tools\\", std::nullopt},
    };
    EXPECT_EQ(shellCalls, expected);
}

TEST_F(LauncherTasks, LoneCarriageReturnsAndMissingFilesOpenWhatTheyHold) {
    task("cr.txt", "/a\r/b");
    frmMain form;
    form.Load();
    form.RunTaskFile(tasks() + "cr.txt");
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, "\"/a\r/b\"");
    shellCalls.clear();
    form.RunTaskFile(tasks() + "missing.txt");
    form.RunTaskFile("\"" + tasks() + "cr.txt\"");
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(LauncherTasks, EachRowActsOnTheFileTheScanFoundForIt) {
    // Both names are tasks; both rows read "notes".
    task("notes.t", "/from-t\r\n");
    task("notes.txt", "/from-txt\r\n");
    frmMain form;
    form.Load();
    ASSERT_EQ(Rows(form), (QStringList{"notes", "notes"}));
    const QString first = form.RowPath(0);
    const QString second = form.RowPath(1);
    EXPECT_EQ(QSet<QString>({first, second}), QSet<QString>({tasks() + "notes.t", tasks() + "notes.txt"}));
    EXPECT_EQ(form.mnuFolder[0].Tag(), first);
    EXPECT_EQ(form.mnuFolder[1].Tag(), second);
    const int rowOfT = first.endsWith(".t") ? 0 : 1;

    form.List1.SetListIndex(rowOfT);
    form.cmdRun.PerformClick();
    form.mnuFolder[1 - rowOfT].PerformClick();
    form.List1.SetListIndex(1 - rowOfT);
    forms::DoEvents();
    form.cmdEdit.PerformClick();
    const std::vector<ShellCall> expected{
        {"\"/from-t\"", "/", std::nullopt},
        {"\"/from-txt\"", "/", std::nullopt},
        {"\"" + tasks() + "notes.txt\"", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(shellCalls, expected);

    // Delete erases exactly the selected row's file, after asking.
    form.List1.SetListIndex(rowOfT);
    answer = forms::vbNo;
    form.cmdDelete.PerformClick();
    EXPECT_TRUE(QFile::exists(tasks() + "notes.t"));
    answer = forms::vbYes;
    form.cmdDelete.PerformClick();
    EXPECT_FALSE(QFile::exists(tasks() + "notes.t"));
    EXPECT_TRUE(QFile::exists(tasks() + "notes.txt"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Prompt, "Are you sure?");
    EXPECT_EQ(boxes[0].Buttons, forms::vbYesNo);
    EXPECT_EQ(boxes[0].Title, "Opalrun");
    EXPECT_EQ(Rows(form).size(), 2) << "the row stays until the next scan";

    shellCalls.clear();
    form.cmdRun.PerformClick();
    EXPECT_TRUE(shellCalls.empty()) << "a deleted task runs nothing";
    form.mnuRescan.PerformClick();
    EXPECT_EQ(Rows(form), QStringList{"notes"});
    EXPECT_EQ(form.RowPath(0), tasks() + "notes.txt");
}

// Two names apart only in case: the scan lists one of them, and that row acts on its own
// file while it is there and on nothing once it is gone, never on the other one.
TEST_F(LauncherTasks, ARowOfNamesApartOnlyInCaseActsOnItsOwnFileOrOnNothing) {
    task("report.txt", "/lower\r\n");
    task("Report.txt", "/upper\r\n");
    frmMain form;
    form.Load();
    ASSERT_EQ(Rows(form).size(), 1);
    const QString own = form.RowPath(0);
    const QString other = own.endsWith("/report.txt") ? tasks() + "Report.txt" : tasks() + "report.txt";
    answer = forms::vbYes;
    form.cmdDelete.PerformClick();
    ASSERT_FALSE(QFile::exists(own));
    ASSERT_TRUE(QFile::exists(other));

    form.cmdDelete.PerformClick();
    EXPECT_TRUE(QFile::exists(other)) << "a second Delete erased a file the list never showed";
    form.cmdRun.PerformClick();
    form.mnuFolder[0].PerformClick();
    form.cmdEdit.PerformClick();
    EXPECT_TRUE(shellCalls.empty()) << "Run, the tray entry or Edit opened the other file";
}

// A backslash is a character of a Linux file name: the task it names runs, opens in the
// editor and is deleted as the file it is, from its row, its tray entry and the command
// line.
TEST_F(LauncherTasks, ATaskWhoseNameHoldsABackslashIsThatFile) {
    const QString file = tasks() + "back\\slash.txt";
    task("back\\slash.txt", "/from-backslash\r\n");
    frmMain form;
    form.Load();
    ASSERT_EQ(Rows(form), QStringList{"back\\slash"});
    form.cmdRun.PerformClick();
    form.mnuFolder[0].PerformClick();
    form.cmdEdit.PerformClick();
    const std::vector<ShellCall> expected{
        {"\"/from-backslash\"", "/", std::nullopt},
        {"\"/from-backslash\"", "/", std::nullopt},
        {"\"" + file + "\"", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(shellCalls, expected);
    answer = forms::vbYes;
    form.cmdDelete.PerformClick();
    EXPECT_FALSE(QFile::exists(file));
    form.Unload();

    task("back\\slash.txt", "/from-command-line\r\n");
    shellCalls.clear();
    rt::SetCommand(file);
    frmMain run;
    run.Load();
    EXPECT_EQ(endCalls(), 1);
    EXPECT_EQ(shellCalls, (std::vector<ShellCall>{{"\"/from-command-line\"", "/", std::nullopt}}));
}

TEST_F(LauncherTasks, ADoubleClickRunsTheRowAndRunningHidesTheWindow) {
    task("x.txt", "/x\r\n");
    frmMain form;
    form.Load();
    form.Show();
    ASSERT_TRUE(form.Visible());
    form.List1.OnDblClick();
    EXPECT_FALSE(form.Visible());
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, "\"/x\"");
}

TEST_F(LauncherTasks, EditDoesNothingWithoutRows) {
    frmMain form;
    form.Load();
    form.cmdEdit.SetEnabled(true);
    form.cmdEdit.PerformClick();
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(LauncherTasks, LinesThatNameNothingAreSkippedAndAByteOrderMarkIsNoPartOfALine) {
    // An editor's byte-order mark first; a line that cut at its NUL would name /tmp.
    task("marked.txt", QByteArray("\xEF\xBB\xBF/first\r\n/tmp\0/x\r\n/last\r\n", 25));
    frmMain form;
    form.Load();
    form.RunTaskFile(tasks() + "marked.txt");
    const std::vector<ShellCall> expected{{"\"/first\"", "/", std::nullopt}, {"\"/last\"", "/", std::nullopt}};
    EXPECT_EQ(shellCalls, expected);
    EXPECT_TRUE(logText().contains("Bad file name or number (52) in RunFile of module cFile"));
}

TEST_F(LauncherTasks, ACommandLineRunOpensItsItemsBeforeAnyWindowIsMade) {
    task("go.txt", "/one\r\n/two\r\n");
    std::vector<bool> loadedAtCall;
    frmMain form;
    win32::SetShellExecuteForTests([&](win32::HWND, const std::optional<QString>&, const QString&,
                                       const std::optional<QString>&, const std::optional<QString>&,
                                       int) -> intptr_t {
        loadedAtCall.push_back(form.IsLoaded());
        return 42;
    });
    rt::SetCommand(tasks() + "go.txt");
    form.Load();
    EXPECT_EQ(endCalls(), 1);
    EXPECT_EQ(loadedAtCall, (std::vector<bool>{false, false}));
    EXPECT_FALSE(form.Visible());
    EXPECT_TRUE(boxes.empty());
}

// A task of many empty lines costs memory of the order of its file, not a list of
// its lines: what is allocated while its last item opens, beside the file's size.
TEST_F(LauncherTasks, ARunOfManyEmptyLinesHoldsNoListOfThem) {
    const int emptyLines = 2000000;
    QByteArray content;
    content.reserve(emptyLines * 2 + 8);
    for (int i = 0; i < emptyLines; ++i) content += "\r\n";
    content += "/tmp";
    task("empty.txt", content);
    content.clear();
    content.squeeze();
    frmMain form;
    form.Load();
    double atLastItem = -1;
    win32::SetShellExecuteForTests([&](win32::HWND, const std::optional<QString>&, const QString&,
                                       const std::optional<QString>&, const std::optional<QString>&,
                                       int) -> intptr_t {
        atLastItem = testing_support::AllocatedBytes();
        return 42;
    });
    const double before = testing_support::AllocatedBytes();
    form.RunTaskFile(tasks() + "empty.txt");
    ASSERT_GE(atLastItem, 0) << "the last item opens";
    const double fileSize = emptyLines * 2.0 + 4;
    // The text as read (two bytes a character) and some room; a list of the lines
    // alone would take twelve times the file.
    EXPECT_LT(atLastItem - before, 4 * fileSize);
}

// Children of this process that have ended and were never reaped.
int ZombieChildren() {
    int zombies = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const QByteArray text = testing_support::ReadBytes(QStringLiteral("/proc/%1/stat").arg(e->d_name));
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].toLongLong() == ::getpid()) ++zombies;
    }
    ::closedir(proc);
    return zombies;
}

TEST_F(LauncherTasks, ItemsOpenedForRealLeaveNoZombieOnceTheEventLoopRuns) {
    // The real shell, with a recording opener first on PATH.
    win32::SetShellExecuteForTests({});
    const QString bin = path("bin");
    QDir().mkpath(bin);
    const QString record = path("opened.txt");
    writeBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(record) + "'\n");
    ::chmod(QFile::encodeName(bin + "/xdg-open").constData(), 0755);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
    QByteArray lines;
    const int items = 20;
    for (int i = 0; i < items; ++i) {
        QDir().mkpath(path(QStringLiteral("items/%1").arg(i)));
        lines += QFile::encodeName(path(QStringLiteral("items/%1").arg(i))) + "\r\n";
    }
    task("real.txt", lines);
    frmMain form;
    form.Load();
    form.RunTaskFile(tasks() + "real.txt");
    QElapsedTimer clock;
    clock.start();
    // The openers end on their own time; ended ones are reaped while events are handled.
    while ((testing_support::ReadBytes(record).count('\n') < items || ZombieChildren() > 0) &&
           clock.elapsed() < testing_support::kEventGuardMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    qputenv("PATH", savedPath);
    EXPECT_EQ(testing_support::ReadBytes(record).count('\n'), items);
    EXPECT_EQ(ZombieChildren(), 0);
}

}  // namespace
