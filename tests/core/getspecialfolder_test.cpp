/*
 * Tests the special-folder getters and the win32 shell and temp-path calls beneath them against a
 * scratch home, data and config folder that each test builds afresh. SetUp saves the five
 * variables it may change and builds home/Desk, home/Docs, data and config. It writes a
 * user-dirs.dirs mapping the desktop and documents into that home, points HOME and the XDG
 * variables at these folders, unsets TMPDIR and moves the private temp base into the program
 * folder. TearDown undoes this, restoring each variable or unsetting it if it was absent. The
 * tests read folders through the shared getter, expecting a path ending in a slash or empty text,
 * and check that the log queue stays empty.
 */
#include "core/getspecialfolder.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/win32/shellfolders.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the user's folders at the test's program folder and puts them back after.
class SpecialFolderTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        testing_support::ProgramFolderTest::SetUp();
        // Absence is stored as nullopt rather than an empty value, so TearDown unsets a variable
        // that was never set instead of leaving it set to empty text.
        for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            if (qEnvironmentVariableIsSet(name)) saved_[name] = qgetenv(name);
            else saved_[name] = std::nullopt;
        }
        home_ = path(QStringLiteral("home"));
        QDir().mkpath(home_ + QStringLiteral("/Desk"));
        QDir().mkpath(home_ + QStringLiteral("/Docs"));
        QDir().mkpath(path(QStringLiteral("data")));
        QDir().mkpath(path(QStringLiteral("config")));
        // The file sits under XDG_CONFIG_HOME, and its $HOME entries resolve against the HOME set
        // below, so Desk and Docs are found inside the scratch home.
        writeBytes(path(QStringLiteral("config/user-dirs.dirs")),
                   "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        // With TMPDIR unset, SystemTempFolder falls back to the per-user private folder that
        // PrivateTempFolderIsTheUsersOwn checks.
        qunsetenv("TMPDIR");
        win32::SetPrivateTempBaseForTests(programFolder());
    }
    void TearDown() override {
        win32::SetPrivateTempBaseForTests(QString());
        for (const auto& [name, value] : saved_) {
            if (value) qputenv(name.c_str(), *value);
            else qunsetenv(name.c_str());
        }
        testing_support::ProgramFolderTest::TearDown();
    }
    static cSharedGetSpecialFolder& folders() { return modFW::GetSpecialFolder(); }
    QString privateTemp() const {
        // The expected private temp folder is the program folder plus "opalrun-" and the effective
        // user id; for uid 1000 this ends in "/opalrun-1000".
        return programFolder() + QStringLiteral("/opalrun-") + QString::number(geteuid());
    }

    QString home_;
    // The getters take a window handle, and these tests pass 0.
    win32::HWND hwnd_ = 0;

private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// Each folder comes back with a trailing slash: data/ from XDG_DATA_HOME, and Docs/ and Desk/ from
// the entries in user-dirs.dirs.
TEST_F(SpecialFolderTest, FindsTheUsersFolders) {
    EXPECT_EQ(folders().LocalAppsFolder(hwnd_), path(QStringLiteral("data/")));
    EXPECT_EQ(folders().MyDocsFolder(hwnd_), home_ + QStringLiteral("/Docs/"));
    EXPECT_EQ(folders().DesktopFolder(hwnd_), home_ + QStringLiteral("/Desk/"));
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
}

// There are three kinds of missing folder: Docs removed, the data folder removed, and a desktop
// entry that names a plain file. Each yields empty text, and none of them is logged.
TEST_F(SpecialFolderTest, MissingFoldersGiveEmptyTextWithoutALogEntry) {
    QDir(home_ + QStringLiteral("/Docs")).removeRecursively();
    QDir(path(QStringLiteral("data"))).removeRecursively();
    writeBytes(home_ + QStringLiteral("/Desk2"), "a file, not a folder");
    writeBytes(path(QStringLiteral("config/user-dirs.dirs")), "XDG_DESKTOP_DIR=\"$HOME/Desk2\"\n");
    EXPECT_EQ(folders().MyDocsFolder(hwnd_), QString());
    EXPECT_EQ(folders().LocalAppsFolder(hwnd_), QString());
    EXPECT_EQ(folders().DesktopFolder(hwnd_), QString());
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
}

TEST_F(SpecialFolderTest, TheSlashIsAppendedWhateverThePathEndsWith) {
    qputenv("XDG_DATA_HOME", "/");
    // The slash is appended without looking at the path's last character, so "/" becomes "//",
    // unlike SystemTempFolder, which keeps "/".
    EXPECT_EQ(folders().LocalAppsFolder(hwnd_), QStringLiteral("//"));
}

TEST_F(SpecialFolderTest, PathsTooLongForTheBufferAreNotFound) {
    QString deep = path(QStringLiteral("data"));
    while (deep.toUtf8().size() < 300) deep += QStringLiteral("/") + QString(40, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("XDG_DATA_HOME", deep.toUtf8());
    EXPECT_EQ(folders().LocalAppsFolder(hwnd_), QString());
}

TEST_F(SpecialFolderTest, ShellLookupsByFolderNumber) {
    // Each case holds a folder number, the HRESULT expected from SHGetSpecialFolderLocation, and
    // whether SHGetPathFromIDListA should then yield a path.
    struct Case {
        int csidl;
        win32::HRESULT lookup;
        bool hasPath;
    };
    const Case cases[] = {
        {win32::CSIDL_DESKTOP, win32::S_OK, true},
        {win32::CSIDL_PERSONAL, win32::S_OK, true},
        {win32::CSIDL_LOCAL_APPDATA, win32::S_OK, true},
        {win32::CSIDL_APPDATA, win32::S_OK, true},      // XDG_CONFIG_HOME
        {win32::CSIDL_PROFILE, win32::S_OK, true},      // HOME
        {win32::CSIDL_DRIVES, win32::S_OK, false},      // shown by the shell, no path
        {win32::CSIDL_BITBUCKET, win32::S_OK, false},
        {win32::CSIDL_NETWORK, win32::S_OK, false},
        {win32::CSIDL_STARTUP, win32::E_FOLDER_NOT_FOUND, false},  // no autostart folder yet
        {win32::CSIDL_WINDOWS, win32::E_INVALIDARG, false},        // nothing like it here
        {win32::CSIDL_PROGRAM_FILES, win32::E_INVALIDARG, false},
        {999, win32::E_INVALIDARG, false},
        {-1, win32::E_INVALIDARG, false},
    };
    for (const Case& c : cases) {
        win32::LPITEMIDLIST pidl;
        EXPECT_EQ(win32::SHGetSpecialFolderLocation(0, c.csidl, &pidl), c.lookup) << c.csidl;
        // The buffer is filled with MAX_PATH spaces so that any write shows: a lookup without a
        // path must leave every space in place.
        QString buffer(win32::MAX_PATH, QLatin1Char(' '));
        EXPECT_EQ(win32::SHGetPathFromIDListA(pidl, &buffer), c.hasPath ? win32::TRUE : win32::FALSE) << c.csidl;
        if (c.hasPath) {
            // A found path is written NUL-terminated into the buffer without resizing it, and,
            // unlike the getters' results, it has no trailing slash.
            EXPECT_EQ(buffer.size(), win32::MAX_PATH);
            EXPECT_TRUE(buffer.contains(QChar(0)));
            EXPECT_FALSE(buffer.section(QChar(0), 0, 0).endsWith(QLatin1Char('/'))) << c.csidl;
        } else {
            EXPECT_EQ(buffer, QString(win32::MAX_PATH, QLatin1Char(' ')));
        }
    }
    // A null output pointer is refused with E_INVALIDARG even for a folder number that otherwise
    // succeeds.
    EXPECT_EQ(win32::SHGetSpecialFolderLocation(0, win32::CSIDL_DESKTOP, nullptr), win32::E_INVALIDARG);
}

TEST_F(SpecialFolderTest, TempFolderFromTmpdirEndsInOneSlash) {
    // Zero, one or two trailing slashes all collapse to exactly one.
    for (const char* given : {"/var/tmp/x", "/var/tmp/x/", "/var/tmp/x//"}) {
        qputenv("TMPDIR", given);
        EXPECT_EQ(folders().SystemTempFolder(hwnd_), QStringLiteral("/var/tmp/x/")) << given;
    }
    qputenv("TMPDIR", "/");
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), QStringLiteral("/"));
}

TEST_F(SpecialFolderTest, TempFolderThatDoesNotFitIsEmpty) {
    // TMPDIR is 301 bytes long: too long for the buffer, so the getter gives empty text.
    qputenv("TMPDIR", ("/" + QByteArray(300, 't')));
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), QString());
}

// With "/abc/" needing 6 characters including its NUL, a 5-character buffer is left untouched and
// the needed 6 is returned. A 6-character buffer receives the text and NUL and gets back the
// length 5, without the NUL. Size 0 with no buffer returns the needed 6.
TEST_F(SpecialFolderTest, GetTempPathBufferContract) {
    qputenv("TMPDIR", "/abc");
    QString small = QStringLiteral("....");
    EXPECT_EQ(win32::GetTempPathA(5, &small), 6u);  // "/abc/" and its NUL
    EXPECT_EQ(small, QStringLiteral("...."));
    QString exact = QStringLiteral("......");
    EXPECT_EQ(win32::GetTempPathA(6, &exact), 5u);
    EXPECT_EQ(exact, QStringLiteral("/abc/") + QChar(0));
    EXPECT_EQ(win32::GetTempPathA(0, nullptr), 6u);
}

TEST_F(SpecialFolderTest, PrivateTempFolderIsTheUsersOwn) {
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), privateTemp() + QStringLiteral("/"));
    struct stat st {};
    // lstat is used so that a link at this spot would be seen as a link rather than followed.
    ASSERT_EQ(lstat(privateTemp().toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    // An existing folder of ours that others may enter is closed to them.
    ASSERT_EQ(chmod(privateTemp().toUtf8().constData(), 0777), 0);
    // A folder that is already ours but open to all is tightened back to 0700 and still used.
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), privateTemp() + QStringLiteral("/"));
    ASSERT_EQ(lstat(privateTemp().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A link, a plain file and another user's folder at the private spot are each refused with empty
// text.
TEST_F(SpecialFolderTest, PrivateTempFolderPlantedByOthersIsRefused) {
    const QByteArray spot = privateTemp().toUtf8();
    const QByteArray elsewhere = path(QStringLiteral("elsewhere")).toUtf8();
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(elsewhere)));

    ASSERT_EQ(symlink(elsewhere.constData(), spot.constData()), 0);  // a link
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), QString());
    unlink(spot.constData());

    writeBytes(QString::fromUtf8(spot), "a file");  // not a folder
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), QString());
    unlink(spot.constData());

    ASSERT_EQ(mkdir(spot.constData(), 0700), 0);  // someone else's folder
    ASSERT_EQ(chmod(spot.constData(), 0777), 0);
    // Handing the folder to another user needs root, so the last case runs only as root.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    // 65534 serves only as a user and group id other than the test's own.
    ASSERT_EQ(chown(spot.constData(), 65534, 65534), 0);
    EXPECT_EQ(folders().SystemTempFolder(hwnd_), QString());
    struct stat st {};
    ASSERT_EQ(lstat(spot.constData(), &st), 0);
    // The refused folder is not repaired: its 0777 mode stays as it was.
    EXPECT_EQ(st.st_mode & 0777, 0777u);  // left alone
}

}  // namespace
