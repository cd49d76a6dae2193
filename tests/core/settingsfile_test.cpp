#include "core/settings.h"

#include "core/datesubs.h"
#include "core/errorreport.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/form.h"
#include "platform/forms/shutdown.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/app.h"
#include "platform/runtime/locale.h"
#include "platform/win32/staging.h"
#include "tests/support/logsupport.h"
#include "tests/support/mounts.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace settings_file {
QString LineErrorText(int number, const QString& line, const QString& file);
}

namespace {

const QString kReadOnlyTail = QStringLiteral(" is read only, can't change it to read write, can't update it");
const QString kReadOnlyMessage =
    QStringLiteral("Your settings file is read-only and I can't change it. Save cancelled.");

std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

mode_t modeOf(const QString& p) {
    struct stat st {};
    return ::stat(native(p).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class SettingsFileTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        testing_support::ProgramFolderTest::SetUp();
        rt::SetLocaleForTests(QStringLiteral("en_US.UTF-8"));
        (void)modFW::DateSubs().TrueStr();
        queuedAtStart_ = modFW::Logging().QueuedCount();
        forms::SetMsgBoxSeam([this](const forms::MsgBoxRequest& r) {
            boxes.push_back(r);
            return answer ? answer(r) : r.DefaultAnswer();
        });
        forms::SetModalSeam([this](forms::Form& form) {
            if (auto* report = dynamic_cast<fSHAREDErrorRpt*>(&form)) reports << report->txtError.Text();
            form.Hide();
        });
    }
    void TearDown() override {
        flagged_.Release();
        for (const QString& m : mounts_) testing_support::UnmountDisk(m);
        forms::SetMsgBoxSeam({});
        forms::SetModalSeam({});
        testing_support::ProgramFolderTest::TearDown();
        rt::SetLocaleForTests(QString());
    }

    static cSHAREDSettings& store() { return modFW::Settings(); }
    QString ini() const { return path(QStringLiteral("Opalrun.ini")); }

    bool flag(const QString& p, int f) { return flagged_.Set(p, f); }
    void unflagAll() { flagged_.Release(); }

    // A file system of 64 KiB of its own; false when mounting is not permitted.
    bool mountSmallDisk(const QString& dir) {
        if (!testing_support::MountSmallDisk(dir)) return false;
        mounts_ << dir;
        return true;
    }

    // Writes until the disk is full.
    static void fill(const QString& file) {
        const int fd = ::open(native(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    // Staging files of a save that are still in the folder.
    static QStringList leftovers(const QString& folder) {
        return QDir(folder).entryList({QStringLiteral(".~c*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    QString logText() { return testing_support::LogFileText(path(QStringLiteral("log.txt"))); }

    // Entries queued since the test began.
    int queued() const { return modFW::Logging().QueuedCount() - queuedAtStart_; }

    QStringList names() {
        QStringList out;
        for (int i = 1; i <= store().SettingsCount(); ++i) out << store().SettingNameByIndex(i);
        return out;
    }

    // The log line of a save that failed.
    static QString notSaved(const QString& error, const QString& file) {
        return error + QStringLiteral(" - the settings were not saved to ") + file +
               QStringLiteral(" in SaveSettings of module cSHAREDSettings");
    }

    std::vector<forms::MsgBoxRequest> boxes;
    std::function<int(const forms::MsgBoxRequest&)> answer;
    QStringList reports;

private:
    testing_support::FlaggedFiles flagged_;
    QStringList mounts_;
    int queuedAtStart_ = 0;
};

// A value as it was loaded: its kind and its text.
struct Value {
    rt::VbVarType type;
    QString text;
};

TEST_F(SettingsFileTest, LoadsAndSavesLinesByteForByte) {
    const rt::VbVarType text = rt::vbString, integer = rt::vbInteger;
    struct Case {
        const char* what;
        QByteArray file;
        QStringList names;
        std::vector<Value> values;
        QByteArray saved;
    } cases[] = {
        {"launcher's keys", "WINHEIGHT, 2376 \r\nDISABLEAUTOUPDATECHECK,-1 \r\n",
         {"WINHEIGHT", "DISABLEAUTOUPDATECHECK"}, {{text, " 2376 "}, {text, "-1 "}},
         "WINHEIGHT, 2376 \r\nDISABLEAUTOUPDATECHECK,-1 \r\n"},
        {"further commas", "ProxyServer,host,8080\r\n", {"ProxyServer"}, {{text, "host,8080"}},
         "PROXYSERVER,host,8080\r\n"},
        {"words for True and False", "A,true\r\nB, False \r\nC, 0 \r\n", {"A", "B", "C"},
         {{integer, "-1"}, {integer, "0"}, {text, " 0 "}}, "A,-1 \r\nB, 0 \r\nC, 0 \r\n"},
        {"lines skipped", "no comma\r\n\r\n ,x\r\nK,v", {"K"}, {{text, "v"}}, "K,v\r\n"},
        {"names with blanks", " Key ,v\r\nKey,w\r\n", {" Key ", "Key"}, {{text, "v"}, {text, "w"}},
         " KEY ,v\r\nKEY,w\r\n"},
        {"a name twice", "X,1\r\nY,0\r\nx,2\r\n", {"X", "Y"}, {{text, "2"}, {text, "0"}}, "X,2\r\nY,0\r\n"},
        {"LF alone ends a line", "WINHEIGHT, 2376 \nDISABLEAUTOUPDATECHECK,-1 \n",
         {"WINHEIGHT", "DISABLEAUTOUPDATECHECK"}, {{text, " 2376 "}, {text, "-1 "}},
         "WINHEIGHT, 2376 \r\nDISABLEAUTOUPDATECHECK,-1 \r\n"},
        {"CR LF counts once, a lone CR stays", "A,1\r\nB,2\nC,3\rD,4\r\r\n", {"A", "B", "C"},
         {{text, "1"}, {text, "2"}, {text, "3\rD,4\r"}}, "A,1\r\nB,2\r\nC,3\rD,4\r\r\n"},
        {"blanks and bytes kept", "P,  spaced  \r\nN,caf\xe9\r\n", {"P", "N"},
         {{text, "  spaced  "}, {text, QStringLiteral("caf") + QChar(0xDCE9)}}, "P,  spaced  \r\nN,caf\xe9\r\n"},
        {"empty value", "E,\r\n", {"E"}, {{text, ""}}, "E,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(ini(), c.file);
        store().LoadSettings(ini());
        EXPECT_EQ(names(), c.names);
        for (int i = 0; i < static_cast<int>(c.values.size()) && i < store().SettingsCount(); ++i) {
            const rt::Variant v = store().sGet(c.names[i]);
            if (c.values[i].type == rt::vbInteger) {
                EXPECT_EQ(v.VarType(), rt::vbInteger) << c.names[i].toStdString();
            } else {
                // sGet itself turns the words into Booleans; the stored value is text.
                EXPECT_TRUE(v.IsString()) << c.names[i].toStdString();
            }
            EXPECT_EQ(v.CStr(), c.values[i].text) << c.names[i].toStdString();
        }
        EXPECT_TRUE(store().SaveSettings(ini()));
        EXPECT_EQ(readBytes(ini()), c.saved);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(leftovers(programFolder()).isEmpty());
}

TEST_F(SettingsFileTest, WritesNumbersInTheirPrintForm) {
    store().sSet(QStringLiteral("WinHeight"), rt::Variant(2376.0f));
    store().sSet(QStringLiteral("ProxyType"), rt::Variant::Long(2));
    store().sSet(QStringLiteral("DisableAutoUpdateCheck"), rt::Variant(true));
    store().sSet(QStringLiteral("Off"), rt::Variant(false));
    store().sSet(QStringLiteral("Neg"), rt::Variant::Integer(-5));
    store().sSet(QStringLiteral("Nothing"), rt::Variant());
    store().sSet(QStringLiteral("LastUpdateCheck"), rt::Variant(QStringLiteral("05/Mar/2024")));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("WINHEIGHT, 2376 \r\nPROXYTYPE, 2 \r\nDISABLEAUTOUPDATECHECK,-1 \r\n"
                                           "OFF, 0 \r\nNEG,-5 \r\nNOTHING,\r\nLASTUPDATECHECK,05/Mar/2024\r\n"));
    EXPECT_EQ(modeOf(ini()), 0600u);  // a new file is the user's alone
}

TEST_F(SettingsFileTest, EmptyStoreGivesEmptyFile) {
    writeBytes(ini(), "OLD,1\r\n");
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_TRUE(QFileInfo::exists(ini()));
    EXPECT_EQ(QFileInfo(ini()).size(), 0);

    writeBytes(ini(), QByteArray());
    store().sSet(QStringLiteral("Kept"), QStringLiteral("x"));
    store().LoadSettings(ini());
    EXPECT_EQ(store().SettingsCount(), 0);
}

TEST_F(SettingsFileTest, TextHoldingLineEndComesBackAsTwoLines) {
    store().sSet(QStringLiteral("A"), QStringLiteral("x\r\ny,z"));
    store().sSet(QStringLiteral("B"), QStringLiteral("first\r\nno comma"));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("A,x\r\ny,z\r\nB,first\r\nno comma\r\n"));
    store().LoadSettings(ini());
    EXPECT_EQ(names(), QStringList({"A", "y", "B"}));
    EXPECT_EQ(store().sGet(QStringLiteral("y")).CStr(), QStringLiteral("z"));
}

// The peak memory of this process and what it holds now, in bytes; nothing where the
// system does not say.
std::optional<std::pair<qint64, qint64>> residentNow() {
    std::ifstream status("/proc/self/status");
    qint64 peak = -1, now = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stoll(line.substr(6)) * 1024;
        if (line.rfind("VmRSS:", 0) == 0) now = std::stoll(line.substr(6)) * 1024;
    }
    if (peak < 0 || now < 0) return std::nullopt;
    return std::make_pair(peak, now);
}

TEST_F(SettingsFileTest, LoadingTakesMemoryOfTheOrderOfTheFile) {
    // A file of nothing but empty lines, one setting at its end.
    constexpr qint64 kSize = 8 * 1024 * 1024;
    QByteArray bytes(kSize, '\n');
    bytes.append("LAST,1\r\n");
    writeBytes(ini(), bytes);
    bytes = QByteArray();
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush)) GTEST_SKIP() << "the peak memory cannot be reset here";
    }
    const auto before = residentNow();
    if (!before) GTEST_SKIP() << "no memory figures here";
    store().LoadSettings(ini());
    const auto after = residentNow();
    ASSERT_TRUE(after);
    EXPECT_EQ(names(), QStringList{QStringLiteral("LAST")});
    // The bytes read and their text (two bytes a character) are held at once; a line
    // held on its own for each of the empty ones would take many times that.
    EXPECT_LT(after->first - before->second, 6 * kSize) << "peak " << (after->first - before->second) / 1024 << " KiB";
}

TEST_F(SettingsFileTest, MissingFileLoadsEmptyWithoutAWord) {
    store().sSet(QStringLiteral("Before"), rt::Variant::Long(1));
    store().LoadSettings(path(QStringLiteral("absent.ini")));
    EXPECT_EQ(store().SettingsCount(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(queued(), 0);

    // A named pipe in its place is no settings file either, and nothing waits on it.
    const QString pipe = path(QStringLiteral("pipe.ini"));
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    store().sSet(QStringLiteral("Before"), rt::Variant::Long(1));
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { store().LoadSettings(pipe); }));
    EXPECT_EQ(store().SettingsCount(), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(queued(), 0);
}

TEST_F(SettingsFileTest, FileTakesCaseInsensitiveMatch) {
    const QString lower = path(QStringLiteral("opalrun.ini"));
    writeBytes(lower, "A,1\r\n");
    store().LoadSettings(ini());
    EXPECT_EQ(names(), QStringList({"A"}));
    store().sSet(QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(lower), QByteArray("A,1\r\nB,2\r\n"));
    EXPECT_FALSE(QFileInfo::exists(ini()));
}

TEST_F(SettingsFileTest, KeepsModeAndLink) {
    writeBytes(ini(), "OLD,1\r\n");
    ASSERT_EQ(::chmod(native(ini()).c_str(), 0640), 0);
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("NEW,v\r\n"));
    EXPECT_EQ(modeOf(ini()), 0640u);

    // A settings file kept elsewhere through a link: the link stays, its file changes.
    const QString real = path(QStringLiteral("elsewhere/real.ini"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    writeBytes(real, "OLD,1\r\n");
    const QString link = path(QStringLiteral("linked.ini"));
    ASSERT_EQ(::symlink(native(real).c_str(), native(link).c_str()), 0);
    EXPECT_TRUE(store().SaveSettings(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(real), QByteArray("NEW,v\r\n"));
    EXPECT_TRUE(QDir(path(QStringLiteral("elsewhere"))).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

TEST_F(SettingsFileTest, ReadOnlyFileIsMadeWritableFirst) {
    writeBytes(ini(), "OLD,1\r\n");
    ASSERT_EQ(::chmod(native(ini()).c_str(), 0444), 0);
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("NEW,v\r\n"));
    EXPECT_EQ(modeOf(ini()), 0644u);  // the write bit the attribute's clearing gave back
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(leftovers(programFolder()).isEmpty());
}

TEST_F(SettingsFileTest, ReadOnlyFileThatStaysReadOnlyIsLeftAlone) {
    writeBytes(ini(), "OLD,1\r\n");
    ASSERT_EQ(::chmod(native(ini()).c_str(), 0444), 0);
    if (!flag(ini(), FS_IMMUTABLE_FL)) GTEST_SKIP() << "the file system keeps no immutable flag";
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_FALSE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("OLD,1\r\n"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(queued(), 0);  // the refusal is an immediate line
    EXPECT_TRUE(logText().contains(", " + ini() + kReadOnlyTail + "\r\n"));
    EXPECT_TRUE(leftovers(programFolder()).isEmpty());
}

TEST_F(SettingsFileTest, FileThatCannotBeOpenedIsLogged) {
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    // A missing folder: one line says which file was not saved.
    const QString lost = path(QStringLiteral("missing/Opalrun.ini"));
    int before = queued();
    EXPECT_FALSE(store().SaveSettings(lost));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
    EXPECT_EQ(modFW::Logging().CurrentAction(), notSaved(QStringLiteral("Path not found (76)"), lost));
    EXPECT_EQ(queued() - before, 1);

    // No name at all.
    EXPECT_FALSE(store().SaveSettings(QString()));

    // Writable by its mode but not to be written (the flag, not the attribute).
    writeBytes(ini(), "OLD,1\r\n");
    if (!flag(ini(), FS_IMMUTABLE_FL)) GTEST_SKIP() << "the file system keeps no immutable flag";
    before = queued();
    EXPECT_FALSE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("OLD,1\r\n"));
    EXPECT_EQ(modFW::Logging().CurrentAction(), notSaved(QStringLiteral("Path/File access error (75)"), ini()));
    EXPECT_EQ(queued() - before, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(leftovers(programFolder()).isEmpty());
}

TEST_F(SettingsFileTest, FolderThatRefusesTheRenameGetsTheFileWrittenInPlace) {
    // A folder that takes new files but lets none be replaced or removed.
    const QString folder = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Opalrun.ini");
    writeBytes(file, "OLD,1\r\n");
    ASSERT_EQ(::chmod(native(file).c_str(), 0640), 0);
    if (!flag(folder, FS_APPEND_FL)) GTEST_SKIP() << "the file system keeps no append-only flag";
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_TRUE(store().SaveSettings(file));
    EXPECT_EQ(readBytes(file), QByteArray("NEW,v\r\n"));
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    // The name the temporary file got cannot be removed in such a folder; it holds nothing.
    for (const QString& left : leftovers(folder)) EXPECT_EQ(QFileInfo(folder + "/" + left).size(), 0);
}

TEST_F(SettingsFileTest, FolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    // The user's own writable file in a folder where nothing can be created.
    const QString folder = path(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Opalrun.ini");
    writeBytes(file, "OLD,1\r\nLONGER,than the new content\r\n");
    ASSERT_EQ(::chmod(native(file).c_str(), 0604), 0);
    if (testing_support::RunningAsRoot()) {
        if (!flag(folder, FS_IMMUTABLE_FL)) GTEST_SKIP() << "the file system keeps no immutable flag";
    } else {
        ASSERT_EQ(::chmod(native(folder).c_str(), 0555), 0);
    }
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_TRUE(store().SaveSettings(file));
    EXPECT_EQ(readBytes(file), QByteArray("NEW,v\r\n"));
    EXPECT_EQ(modeOf(file), 0604u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(leftovers(folder).isEmpty());
    if (!testing_support::RunningAsRoot()) ::chmod(native(folder).c_str(), 0755);
}

TEST_F(SettingsFileTest, SharedStickyFolderWithSomeoneElsesWritableFile) {
    // A folder like /tmp: anybody may create files, only the owner may replace one. The
    // settings file belongs to someone else but lets this user write it.
    if (!testing_support::RunningAsRoot()) GTEST_SKIP() << "needs root to hand the file to another user";
    constexpr uid_t kOwner = 65534, kUser = 65533;
    ASSERT_EQ(::chmod(native(programFolder()).c_str(), 0755), 0);
    const QString folder = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(native(folder).c_str(), 01777), 0);
    const QString file = folder + QStringLiteral("/Opalrun.ini");
    writeBytes(file, "OLD,1\r\n");
    ASSERT_EQ(::chown(native(file).c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(native(file).c_str(), 0666), 0);
    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    (void)modFW::Logging();  // made before the fork, so the child only uses it

    // The save runs as the other user in a child; it tells its result and boxes by its exit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(100);
        const bool saved = store().SaveSettings(file);
        ::_exit((saved ? 1 : 0) + 2 * static_cast<int>(boxes.size()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "1: saved without a message box";
    EXPECT_EQ(readBytes(file), QByteArray("NEW,v\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(native(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOwner);  // still the owner's file
    EXPECT_TRUE(leftovers(folder).isEmpty());
}

TEST_F(SettingsFileTest, StaleTemporaryFilesOfKilledSavesAreRemoved) {
    // A save stages its file as copies do: on a file system without unnamed files, the
    // staging files that killed writers left in the folder go, a running one's stays.
    win32::SetUnnamedStagingForTests(false);
    writeBytes(ini(), "OLD,1\r\n");
    const QString stale = path(QStringLiteral(".~c0000AB12.tmp"));
    const QString running = path(QStringLiteral(".~c0000FF99.tmp"));
    const QStringList others = {path(QStringLiteral(".~c0000AB1.tmp")), path(QStringLiteral(".~c0000AB12.tmp.bak")),
                                path(QStringLiteral(".Opalrun.ini.Ab12Cd"))};
    writeBytes(stale, QByteArray(4096, 's'));
    writeBytes(running, "r");
    for (const QString& o : others) writeBytes(o, "o");
    // A save still running elsewhere holds its file locked.
    const int held = ::open(native(running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    store().sSet(QStringLiteral("New"), QStringLiteral("v"));
    EXPECT_TRUE(store().SaveSettings(ini()));
    win32::SetUnnamedStagingForTests(true);
    EXPECT_EQ(readBytes(ini()), QByteArray("NEW,v\r\n"));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(running));
    for (const QString& o : others) EXPECT_TRUE(QFileInfo::exists(o)) << o.toStdString();
    ::close(held);
    EXPECT_EQ(leftovers(programFolder()), QStringList({".~c0000AB1.tmp", ".~c0000FF99.tmp"}));
}

// Waits (at most two seconds) until the process is inside a write or a sync: in the
// middle of a save.
void waitUntilWriting(pid_t pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file);
        long number = -1;
        if (!(in >> number)) continue;  // "running": between calls
        if (number == SYS_write || number == SYS_pwrite64 || number == SYS_fsync || number == SYS_fdatasync) return;
    }
}

TEST_F(SettingsFileTest, SavesKilledPartWayLeaveNoCopiesBehind) {
    // A child saves a large store over and over and is killed in the middle of a save,
    // ten times; what the kills leave is gone after the next save at the latest.
    for (int i = 0; i < 2000; ++i) store().sSet(QStringLiteral("Key%1").arg(i), QString(200, u'v'));
    (void)modFW::Logging();
    for (int round = 0; round < 10; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            for (bool told = false;; told = true) {
                store().SaveSettings(ini());
                if (!told) (void)!::write(ready[1], "s", 1);
            }
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);  // one save is done, the next ones run
        ::close(ready[0]);
        waitUntilWriting(child);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_LE(leftovers(programFolder()).size(), 10);  // at most a name given just before a rename
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_TRUE(leftovers(programFolder()).isEmpty()) << leftovers(programFolder()).join(' ').toStdString();
    EXPECT_TRUE(readBytes(ini()).startsWith("KEY0,"));
}

TEST_F(SettingsFileTest, NamesKeepEveryCharacterThroughSaveAndLoad) {
    // Upper-cased one character for one ("ß" has no single upper-case letter), and a
    // byte that is not UTF-8 (two Latin-1 names differing in it) written back as itself.
    const QString e9 = QStringLiteral("caf") + QChar(0xDCE9), e8 = QStringLiteral("caf") + QChar(0xDCE8);
    store().sSet(QStringLiteral("Maße"), QStringLiteral("1"));
    store().sSet(e9, QStringLiteral("2"));
    store().sSet(e8, QStringLiteral("3"));
    EXPECT_EQ(store().SettingsCount(), 3);
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("MA\xC3\x9F" "E,1\r\nCAF\xE9,2\r\nCAF\xE8,3\r\n"));

    store().LoadSettings(ini());
    EXPECT_EQ(store().SettingsCount(), 3);
    EXPECT_EQ(store().sGet(QStringLiteral("Maße"), QString()).CStr(), QStringLiteral("1"));
    EXPECT_EQ(store().sGet(e9, QString()).CStr(), QStringLiteral("2"));
    EXPECT_EQ(store().sGet(e8, QString()).CStr(), QStringLiteral("3"));
    EXPECT_FALSE(store().IsSettingPresent(QStringLiteral("MASSE")));
    EXPECT_TRUE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("MA\xC3\x9F" "E,1\r\nCAF\xE9,2\r\nCAF\xE8,3\r\n"));
}

TEST_F(SettingsFileTest, FullDisk) {
    const QString disk = path(QStringLiteral("disk"));
    if (!mountSmallDisk(disk)) GTEST_SKIP() << "mounting a small file system is not permitted here";
    const QString file = disk + QStringLiteral("/Opalrun.ini");
    const QString filler = disk + QStringLiteral("/filler");
    const QByteArray previous("WINHEIGHT, 2376 \r\n");
    const QString expectedPrompt = QStringLiteral("You've run out of disk space on drive ") +
                                   QFileInfo(disk).canonicalFilePath() +
                                   QStringLiteral(":\rPlease clear some space and then click Retry, else click "
                                                  "Cancel to abort.");
    for (int i = 0; i < 50; ++i) store().sSet(QStringLiteral("Key%1").arg(i), QStringLiteral("value %1").arg(i));

    struct Case {
        const char* what;
        std::function<int(const forms::MsgBoxRequest&)> answer;
        bool result;
        size_t boxes;
    } cases[] = {
        {"Cancel", [](const auto&) { return forms::vbCancel; }, false, 1},
        {"Retry after clearing space",
         [&](const auto&) {
             QFile::remove(filler);
             return forms::vbRetry;
         },
         true, 1},
        // Asked over and over, the save gives up by itself (Cancel here only stops a
        // save that would not).
        {"Retry without clearing space",
         [&](const auto&) { return boxes.size() > 20 ? forms::vbCancel : forms::vbRetry; }, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file, previous);
        fill(filler);
        boxes.clear();
        answer = c.answer;
        const int before = queued();
        EXPECT_EQ(store().SaveSettings(file), c.result);
        EXPECT_EQ(queued() - before, c.result ? 0 : 1);
        if (!c.result) {
            EXPECT_EQ(modFW::Logging().CurrentAction(), notSaved(QStringLiteral("Disk full (61)"), file));
        }
        ASSERT_EQ(boxes.size(), c.boxes);
        EXPECT_EQ(boxes[0].Prompt, expectedPrompt);
        EXPECT_EQ(boxes[0].ButtonSet(), forms::vbRetryCancel);
        EXPECT_EQ(boxes[0].Title, rt::App().Title);
        if (c.result) {
            EXPECT_TRUE(readBytes(file).startsWith("KEY0,value 0\r\nKEY1,value 1\r\n"));
        } else {
            EXPECT_EQ(readBytes(file), previous);
        }
        EXPECT_TRUE(leftovers(disk).isEmpty());
        QFile::remove(filler);
    }
    // While the program shuts down (a logout) nobody is asked, so nothing holds the
    // shutdown up: the save gives up, the file stays as it was, and the log says once
    // which file was not saved.
    writeBytes(file, previous);
    fill(filler);
    boxes.clear();
    answer = [](const auto&) { return forms::vbRetry; };
    const int before = queued();
    forms::RequestShutdown(forms::vbAppTaskManager);
    EXPECT_FALSE(store().SaveSettings(file));
    forms::RemoveTerminationHandlers();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(readBytes(file), previous);
    EXPECT_TRUE(leftovers(disk).isEmpty());
    QFile::remove(filler);
    EXPECT_EQ(queued() - before, 1);
    EXPECT_EQ(modFW::Logging().CurrentAction(), notSaved(QStringLiteral("Disk full (61)"), file));
    EXPECT_TRUE(reports.empty());
}

TEST_F(SettingsFileTest, FullDiskWhileWritingInPlaceLeavesTheOldFile) {
    // A folder that takes no temporary file, on a full disk: the room for the whole new
    // content is asked for before anything is written, also where the old file is
    // longer but holds holes that the new content would fill.
    const QString disk = path(QStringLiteral("disk"));
    if (!mountSmallDisk(disk)) GTEST_SKIP() << "mounting a small file system is not permitted here";
    const QString file = disk + QStringLiteral("/Opalrun.ini");
    const QString filler = disk + QStringLiteral("/filler");
    for (int i = 0; i < 1000; ++i) store().sSet(QStringLiteral("Key%1").arg(i), QStringLiteral("value %1").arg(i));
    const struct {
        const char* what;
        qint64 sparseSize;  // 0: no hole
    } cases[] = {
        {"shorter old file", 0},
        {"longer old file with a hole", 48 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray previous("WINHEIGHT, 2376 \r\n");
        writeBytes(file, previous);
        if (c.sparseSize) {
            ASSERT_EQ(::truncate(native(file).c_str(), c.sparseSize), 0);
            previous.append(QByteArray(c.sparseSize - previous.size(), '\0'));
        }
        fill(filler);
        if (!flag(disk, FS_IMMUTABLE_FL)) GTEST_SKIP() << "the file system keeps no immutable flag";
        boxes.clear();
        answer = [](const forms::MsgBoxRequest&) { return forms::vbCancel; };
        EXPECT_FALSE(store().SaveSettings(file));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].Prompt.startsWith(QStringLiteral("You've run out of disk space on drive ")));
        EXPECT_EQ(readBytes(file), previous);
        EXPECT_TRUE(reports.empty());
        unflagAll();
        QFile::remove(filler);
    }
}

// Fills a disk until about `left` bytes are free, as the file system counts them.
void fillUntil(const QString& root, qint64 left) {
    const int fd = ::open(native(root + QStringLiteral("/filler")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(1 << 20, 'f');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    struct stat st {};
    ::fstat(fd, &st);
    ASSERT_EQ(::ftruncate(fd, std::max<qint64>(0, st.st_size - left)), 0);
    (void)::syncfs(fd);  // a file system that copies on write frees the cut blocks when it commits
    ::close(fd);
}

TEST_F(SettingsFileTest, TheSettingsFileOnOtherFileSystems) {
    // A power cut on xfs right after a save: the new file is there. A stick mounted for
    // everyone (exFAT, every file shown as root's, so another user's chmod fails): the
    // save is no "read-only" failure. btrfs copies every block it writes, so a file
    // written in place needs the whole new size free (the old blocks do not count).
    using testing_support::MountedDisk;
    ASSERT_EQ(::chmod(native(programFolder()).c_str(), 0755), 0);  // the other user reaches the stick
    for (int i = 0; i < 20000; ++i) store().sSet(QStringLiteral("Key%1").arg(i), QString(90, u'v'));
    const QByteArray previous("OLD,1\r\n");
    QStringList unmounted;
    (void)modFW::Logging();  // made before a fork, so a child only uses it

    {
        MountedDisk disk;
        const QString why = disk.Mount(MountedDisk::Kind::Xfs, path(QStringLiteral("xfs")));
        if (why.isEmpty()) {
            SCOPED_TRACE("xfs");
            const QString file = disk.Root() + QStringLiteral("/Opalrun.ini");
            writeBytes(file, previous);
            disk.Sync();
            EXPECT_TRUE(store().SaveSettings(file));
            ASSERT_TRUE(disk.CutPowerAndRemount());
            EXPECT_TRUE(readBytes(file).startsWith("KEY0,")) << readBytes(file).size() << " bytes";
        } else {
            unmounted << why;
        }
    }
    {
        MountedDisk disk;
        const QString why = disk.Mount(MountedDisk::Kind::ExfatFuse, path(QStringLiteral("exfat")), 0,
                                       QStringLiteral("umask=0"));
        if (why.isEmpty()) {
            SCOPED_TRACE("exfat-fuse umask=0");
            const QString file = disk.Root() + QStringLiteral("/Opalrun.ini");
            for (const bool exists : {false, true}) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
                    const bool saved = store().SaveSettings(file);
                    ::_exit((saved ? 1 : 0) + 2 * static_cast<int>(boxes.size()));
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_EQ(WEXITSTATUS(status), 1) << "1: saved without a message box; exists " << exists;
                EXPECT_TRUE(readBytes(file).startsWith("KEY0,"));
            }
            EXPECT_TRUE(leftovers(disk.Root()).isEmpty());
        } else {
            unmounted << why;
        }
    }
    {
        MountedDisk disk;
        const QString why = disk.Mount(MountedDisk::Kind::Btrfs, path(QStringLiteral("btrfs")), 160);
        if (why.isEmpty()) {
            SCOPED_TRACE("btrfs, written in place");
            const QString folder = disk.Root() + QStringLiteral("/closed");
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = folder + QStringLiteral("/Opalrun.ini");
            const QByteArray old(2 << 20, 'o');
            writeBytes(file, old);
            fillUntil(disk.Root(), 512 << 10);
            ASSERT_TRUE(flag(folder, FS_IMMUTABLE_FL));  // takes no new file
            boxes.clear();
            answer = [](const forms::MsgBoxRequest&) { return forms::vbCancel; };
            EXPECT_FALSE(store().SaveSettings(file));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].Prompt.startsWith(QStringLiteral("You've run out of disk space on drive ")));
            EXPECT_TRUE(readBytes(file) == old) << "the old file stays";
            unflagAll();
        } else {
            unmounted << why;
        }
    }
    if (!unmounted.isEmpty()) GTEST_SKIP() << "not on every file system: " << unmounted.join("; ").toStdString();
}

TEST_F(SettingsFileTest, OtherErrorGoesToTheReporter) {
    writeBytes(ini(), "OLD,1\r\n");
    store().sSet(QStringLiteral("Text"), QStringLiteral("v"));
    store().sSet(QStringLiteral("Object"), rt::Variant(rt::ObjectRef(std::make_shared<rt::Object>())));
    EXPECT_FALSE(store().SaveSettings(ini()));
    EXPECT_EQ(readBytes(ini()), QByteArray("OLD,1\r\n"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], QStringLiteral("13 - Type mismatch in SaveSettings"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(leftovers(programFolder()).isEmpty());
}

TEST_F(SettingsFileTest, LineErrorTextHidesThePassword) {
    const QString file = QStringLiteral("/home/u/Opalrun/Opalrun.ini");
    const struct {
        QString line, shown;
    } cases[] = {
        {"WINHEIGHT, 2376 ", "WINHEIGHT, 2376 "},
        {"ProxyPwd,s3cr,et", "ProxyPwd,***"},
        {" proxypwd ,x", " proxypwd ,***"},
        {"PROXYPWDX,y", "PROXYPWDX,y"},
        {"PROXYPWD", "PROXYPWD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_file::LineErrorText(6, c.line, file),
                  QStringLiteral("Error 6 in setting file. Line: ") + c.shown + QStringLiteral(" of ") + file);
    }
}

}  // namespace
