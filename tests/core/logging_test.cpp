#include "core/delay.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/trap.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/locale.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kReadOnlyTail = QStringLiteral(" is read only, can't change it to read write, can't update it");

class LoggingTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        savedApp_ = rt::App();
    }
    void TearDown() override {
        immutable_.Release();
        rt::SetLocaleForTests(QString());
        rt::App() = savedApp_;
        ProgramFolderTest::TearDown();
    }

    QString logPath() const { return path(QStringLiteral("log.txt")); }

    // The file's lines without their CR LF ends; a missing file has none.
    QStringList lines(const QString& file) const {
        QString text = QString::fromUtf8(readBytes(file));
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n"))) << text.toStdString();
        QStringList list = text.split(QStringLiteral("\r\n"));
        list.removeLast();
        return list;
    }

    static QString lineAt(int fileNumber, rt::Date when, const QString& text) {
        return QString::number(fileNumber) + u' ' + rt::TimeText(when, rt::LocaleTimeSeparator()) +
               QStringLiteral(", ") + text;
    }

    // The line as written at some moment between the two times.
    static void expectLine(const QString& actual, int fileNumber, const QString& text, rt::Date before,
                           rt::Date after) {
        EXPECT_TRUE(actual == lineAt(fileNumber, before, text) || actual == lineAt(fileNumber, after, text))
            << actual.toStdString();
    }

    bool makeImmutable(const QString& p) { return immutable_.SetImmutable(p); }

private:
    testing_support::FlaggedFiles immutable_;
    rt::AppInfo savedApp_;
};

TEST_F(LoggingTest, EventLineGoesToTheDefaultLogAtOnce) {
    cSharedLogging log;
    EXPECT_EQ(log.CurrentLogFilename(), QString());
    const rt::Date before = rt::Now();
    log.LogEvent(QStringLiteral("Unhandled tray code 7"));
    const rt::Date after = rt::Now();

    EXPECT_EQ(log.CurrentLogFilename(), logPath());
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 1);
    expectLine(got[0], 1, QStringLiteral("Unhandled tray code 7"), before, after);
}

TEST_F(LoggingTest, LineCarriesTheNumberOfTheFileItWasWrittenThrough) {
    writeBytes(path(QStringLiteral("other.txt")), "x");
    const int held = rt::FreeFile();
    rt::Open(path(QStringLiteral("other.txt")), rt::OpenMode::Input, held);
    cSharedLogging log;
    log.LogEvent(QStringLiteral("second"));
    rt::Close(held);
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith(QString::number(held + 1) + u' ')) << got[0].toStdString();
}

TEST_F(LoggingTest, TimeUsesTheLocaleTimeSeparator) {
    if (!rt::SetLocaleForTests(QStringLiteral("fi_FI.UTF-8"))) GTEST_SKIP() << "fi_FI locale missing";
    ASSERT_EQ(rt::LocaleTimeSeparator(), QStringLiteral("."));
    cSharedLogging log;
    log.LogEvent(QStringLiteral("x"));
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1 \\d\\d\\.\\d\\d\\.\\d\\d, x$")).match(got[0]).hasMatch())
        << got[0].toStdString();
}

TEST_F(LoggingTest, DeleteFirstStartsTheFileWithTheSixHeaderLines) {
    writeBytes(logPath(), "old line\r\n");
    rt::App().Major = 2;
    rt::App().Minor = 10;
    rt::App().Revision = 5;
    cSharedLogging log;
    const rt::Date before = rt::Now();
    log.LogToFile(logPath(), QStringLiteral("fresh"), true);
    const rt::Date after = rt::Now();

    const QString headers[] = {
        QStringLiteral("Log file created "),
        QStringLiteral("Operating System: ") + cSharedOSInfo().fOSName(),
        QStringLiteral("App: ") + rt::App().EXEName,
        QStringLiteral("Version: 2.10.5"),
        QStringLiteral("Curdir: ") + rt::CurDir(),
        QStringLiteral("App path: ") + programFolder(),
        QStringLiteral("fresh"),
    };
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 7);
    for (int i = 0; i < 7; ++i) expectLine(got[i], 1, headers[i], before, after);
}

TEST_F(LoggingTest, AppendingNeverWritesAHeader) {
    cSharedLogging log;
    log.LogToFile(logPath(), QStringLiteral("one"), false);
    log.LogToFile(logPath(), QStringLiteral("two"), false);
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", one")));
    EXPECT_TRUE(got[1].endsWith(QStringLiteral(", two")));
}

TEST_F(LoggingTest, QueuedEntryTexts) {
    struct Case {
        bool debug;
        QString text, sub, module, expected;
    } cases[] = {
        {false, "Disk full (61)", "", "", "Disk full (61)"},
        {false, "Disk full (61)", "", "cFile", "Disk full (61) of module cFile"},
        {false, "Disk full (61)", "ScanTasks", "", "Disk full (61) in ScanTasks"},
        {false, "Disk full (61)", "ScanTasks", "frmMain", "Disk full (61) in ScanTasks of module frmMain"},
        {true, "Proxy username/password set", "", "", "DBG: Proxy username/password set"},
        {true, "trace", "Check", "fSHAREDUpdater", "DBG: trace in Check of module fSHAREDUpdater"},
    };
    cSharedLogging log;
    EXPECT_EQ(log.CurrentAction(), QString());
    for (const Case& c : cases) {
        if (c.debug)
            log.AddDebug(c.text, c.sub, c.module);
        else
            log.AddAction(c.text, c.sub, c.module);
        EXPECT_EQ(log.CurrentAction(), c.expected);
    }
    EXPECT_EQ(log.QueuedCount(), 6);
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(LoggingTest, TwentyFirstEntryWritesAllOldestFirstEachWithItsOwnTime) {
    cSharedLogging log;
    const rt::Date firstBefore = rt::Now();
    log.AddAction(QStringLiteral("entry 1"));
    const rt::Date firstAfter = rt::Now();
    // Let the clock move on to another second, so a flush-time stamp would show.
    const QString firstSecond = rt::TimeText(firstAfter);
    while (rt::TimeText(rt::Now()) == firstSecond) rt::Timer();
    const rt::Date restBefore = rt::Now();
    for (int i = 2; i <= 20; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_EQ(log.QueuedCount(), 20);

    log.AddAction(QStringLiteral("entry 21"));
    const rt::Date restAfter = rt::Now();
    EXPECT_EQ(log.QueuedCount(), 0);
    EXPECT_EQ(log.CurrentAction(), QString());
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 21);
    expectLine(got[0], 1, QStringLiteral("entry 1"), firstBefore, firstAfter);
    for (int i = 2; i <= 21; ++i) expectLine(got[i - 1], 1, QStringLiteral("entry %1").arg(i), restBefore, restAfter);
    EXPECT_NE(got[0].mid(2, 8), got[20].mid(2, 8));
}

TEST_F(LoggingTest, NoLoggingFlagSilencesEveryWriter) {
    cSharedLogging log;
    log.NOLOGGING(true);
    EXPECT_TRUE(log.NOLOGGING());
    for (int i = 0; i < 25; ++i) log.AddAction(QStringLiteral("a"));
    log.AddDebug(QStringLiteral("d"));
    log.LogEvent(QStringLiteral("e"));
    log.LogToFile(logPath(), QStringLiteral("f"), true);
    log.LogError(rt::Error(5), QStringLiteral("S"), QStringLiteral("M"));
    log.WriteActionsToLog();
    EXPECT_EQ(log.QueuedCount(), 0);
    EXPECT_EQ(log.CurrentLogFilename(), QString());
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(LoggingTest, LogErrorWritesTheErrorAndThenTheQueue) {
    cSharedLogging log;
    log.AddAction(QStringLiteral("before"));
    log.LogError(rt::Error(53), QStringLiteral("LoadSettings"), rt::Variant(QStringLiteral("cSHAREDSettings")));
    EXPECT_EQ(log.QueuedCount(), 0);
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", Error 53 (File not found) in LoadSettings of cSHAREDSettings")))
        << got[0].toStdString();
    EXPECT_TRUE(got[1].endsWith(QStringLiteral(", before")));
}

TEST_F(LoggingTest, OverrideLogFilename) {
    QDir(programFolder()).mkdir(QStringLiteral("logs"));
    struct Case {
        QString given, expected;
    } cases[] = {
        {path(QStringLiteral("logs/run.txt")), path(QStringLiteral("logs/run.txt"))},
        {path(QStringLiteral("missing/run.txt")), path(QStringLiteral("run.txt"))},
        {QStringLiteral("no\\such\\folder\\win.log"), path(QStringLiteral("win.log"))},
        {QStringLiteral("bare.log"), path(QStringLiteral("bare.log"))},
    };
    for (const Case& c : cases) {
        cSharedLogging log;
        log.OverrideLogFilename(c.given);
        EXPECT_EQ(log.CurrentLogFilename(), c.expected) << c.given.toStdString();
        log.LogEvent(QStringLiteral("here"));
        EXPECT_EQ(lines(c.expected).size(), 1);
    }
}

TEST_F(LoggingTest, NormalEndWritesTheQueueWithoutAnyEventLineBefore) {
    modFW::Logging().AddAction(QStringLiteral("one"));
    modFW::Logging().AddDebug(QStringLiteral("two"));
    EXPECT_FALSE(QFile::exists(logPath()));
    modFW::ReleaseAll();
    EXPECT_EQ(modFW::LoggingIfCreated(), nullptr);
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", one")));
    EXPECT_TRUE(got[1].endsWith(QStringLiteral(", DBG: two")));
}

TEST_F(LoggingTest, EndWritesTheQueueBeforeItLeaves) {
    modFW::Logging().AddAction(QStringLiteral("queued before End"));
    rt::End();
    EXPECT_EQ(endCalls(), 1);
    const QStringList got = lines(logPath());
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", queued before End")));

    // End after the log was released finds no log and creates none.
    modFW::ReleaseAll();
    rt::End();
    EXPECT_EQ(endCalls(), 2);
    EXPECT_EQ(modFW::LoggingIfCreated(), nullptr);
}

// The program folder's place is taken by a regular file: creating the log fails with
// ENOTDIR, which root cannot get round either.
TEST_F(LoggingTest, UnwritableLogFolderKeepsTheQueueWithoutEndlessFlushing) {
    const QString blocker = path(QStringLiteral("blocker"));
    writeBytes(blocker, "not a folder");
    rt::App().Path = blocker;
    cSharedLogging& log = modFW::Logging();
    auto clock = std::chrono::steady_clock::time_point{};
    log.SetClockForTests([&clock] { return clock; });
    for (int i = 1; i <= 30; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));

    // The flush attempt of the 21st entry queued the failure of the file routine and
    // started no other flush from inside; the clock stands still, so no entry after it
    // tried again.
    EXPECT_EQ(log.QueuedCount(), 31);
    EXPECT_EQ(log.CurrentLogFilename(), blocker + QStringLiteral("/log.txt"));
    clock += cSharedLogging::kRetryAfter;
    log.AddAction(QStringLiteral("entry 31"));
    EXPECT_EQ(log.QueuedCount(), 33);
    EXPECT_TRUE(log.CurrentAction().endsWith(QStringLiteral(" in CreateOutputFile of module cFile")))
        << log.CurrentAction().toStdString();

    // Once the folder can be written, the next flush writes everything that waited.
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkdir(blocker));
    const int waiting = log.QueuedCount();
    clock += cSharedLogging::kRetryAfter;
    log.WriteActionsToLog();
    EXPECT_EQ(log.QueuedCount(), 0);
    const QStringList got = lines(blocker + QStringLiteral("/log.txt"));
    ASSERT_EQ(got.size(), waiting);
    int next = 1;
    for (const QString& line : got)
        if (line.endsWith(QStringLiteral(", entry %1").arg(next))) ++next;
    EXPECT_EQ(next, 32);
}

TEST_F(LoggingTest, ReleasingALogThatCannotWriteEndsWithoutANewLog) {
    const QString blocker = path(QStringLiteral("blocker"));
    writeBytes(blocker, "not a folder");
    rt::App().Path = blocker;
    modFW::Logging().AddAction(QStringLiteral("lost at the end"));
    modFW::ReleaseAll();
    EXPECT_EQ(modFW::LoggingIfCreated(), nullptr);
}

// A read-only log that cannot be made writable makes the file routine report it in the
// log, which would open the same file again: the report is queued instead.
TEST_F(LoggingTest, ReadOnlyLogThatStaysReadOnlyIsReportedOnceInTheQueue) {
    writeBytes(logPath(), "kept\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0444), 0);
    if (!makeImmutable(logPath())) GTEST_SKIP() << "the file system keeps no immutable flag";

    cSharedLogging& log = modFW::Logging();
    auto clock = std::chrono::steady_clock::time_point{};
    log.SetClockForTests([&clock] { return clock; });
    try {
        log.LogEvent(QStringLiteral("event"));
        ADD_FAILURE() << "an event line that cannot be written reaches the caller";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 52);
    }
    EXPECT_EQ(log.QueuedCount(), 1);
    EXPECT_EQ(log.CurrentAction(), logPath() + kReadOnlyTail);

    clock += cSharedLogging::kRetryAfter;
    log.WriteActionsToLog();  // the flush cannot open it either and keeps the queue
    EXPECT_EQ(log.QueuedCount(), 2);
    EXPECT_EQ(readBytes(logPath()), QByteArray("kept\r\n"));
}

}  // namespace

namespace {

// A flush that fails while writing (a full disk) must not raise out of the members
// that every trap in the program goes through; what was not written waits for the
// next flush, which writes it in its order.
TEST_F(LoggingTest, AFlushThatFailsRaisesNothingAndKeepsTheQueue) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    cSharedLogging& log = modFW::Logging();
    log.OverrideLogFilename(QStringLiteral("/dev/full"));
    ASSERT_EQ(log.CurrentLogFilename(), QStringLiteral("/dev/full"));
    for (int i = 1; i <= 20; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));
    EXPECT_NO_THROW(log.AddAction(QStringLiteral("entry 21")));  // the flush fails here
    EXPECT_EQ(log.QueuedCount(), 21);
    EXPECT_NO_THROW(log.AddDebug(QStringLiteral("entry 22")));
    EXPECT_NO_THROW(LogTrapped(rt::Error(61), QStringLiteral("P"), QStringLiteral("M")));
    EXPECT_NO_THROW(LogTrappedAs(rt::Error(75), QStringLiteral(") writing x"), QStringLiteral("P"), QStringLiteral("M")));
    EXPECT_TRUE(TrapStep(QStringLiteral("P"), QStringLiteral("M"), [] {}) );
    EXPECT_FALSE(TrapStep(QStringLiteral("P"), QStringLiteral("M"), [] { rt::Raise(5); }));
    EXPECT_EQ(log.QueuedCount(), 25);

    log.OverrideLogFilename(logPath());
    log.AddAction(QStringLiteral("entry 26"));  // the next flush that can write
    EXPECT_EQ(log.QueuedCount(), 0);
    QStringList texts;
    for (const QString& line : lines(logPath())) texts << line.section(QStringLiteral(", "), 1);
    ASSERT_EQ(texts.size(), 26);
    for (int i = 1; i <= 21; ++i) EXPECT_EQ(texts[i - 1], QStringLiteral("entry %1").arg(i));
    EXPECT_EQ(texts[21], QStringLiteral("DBG: entry 22"));
    EXPECT_EQ(texts[22], QStringLiteral("Disk full (61) in P of module M"));
    EXPECT_EQ(texts[23], QStringLiteral("Path/File access error (75) writing x in P of module M"));
    EXPECT_EQ(texts[24], rt::ErrorDescription(5) + QStringLiteral(" (5) in P of module M"));
    EXPECT_EQ(texts[25], QStringLiteral("entry 26"));
}

}  // namespace

namespace {

// The program folder's place is taken by a regular file, so no log file can be made
// there (root included); the log's clock is the test's, which moves only when told.
class UnwritableLogTest : public LoggingTest {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        blocker = path(QStringLiteral("blocker"));
        writeBytes(blocker, "not a folder");
        rt::App().Path = blocker;
        modFW::Logging().SetClockForTests([this] { return clock; });
    }
    // The folder becomes one, so the log can be written from now on.
    void makeWritable() {
        ASSERT_TRUE(QFile::remove(blocker));
        ASSERT_TRUE(QDir().mkdir(blocker));
    }
    QString logFile() const { return blocker + QStringLiteral("/log.txt"); }
    static bool failureOfTheFileRoutine(const QString& entry) {
        return entry.endsWith(QStringLiteral(" in CreateOutputFile of module cFile"));
    }

    QString blocker;
    std::chrono::steady_clock::time_point clock{};
};

TEST_F(UnwritableLogTest, AFullQueueDropsItsOldestAndTheNextWriteSaysHowManyOnce) {
    cSharedLogging& log = modFW::Logging();
    const int total = cSharedLogging::kMostQueued + 500;
    for (int i = 1; i <= total; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));
    EXPECT_EQ(log.QueuedCount(), cSharedLogging::kMostQueued);
    EXPECT_EQ(log.CurrentAction(), QStringLiteral("entry %1").arg(total));

    makeWritable();
    clock += cSharedLogging::kRetryAfter;
    log.WriteActionsToLog();
    EXPECT_EQ(log.QueuedCount(), 0);
    QStringList got = lines(logFile());
    ASSERT_EQ(got.size(), cSharedLogging::kMostQueued + 1);
    // The 21st entry tried the file once (the clock stood still after it), and that
    // failure was queued too: 1501 entries, of which the last 1000 stay.
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", 501 older entries were dropped while the log could not be written")))
        << got[0].toStdString();
    for (int k = 1; k <= cSharedLogging::kMostQueued; ++k)
        ASSERT_TRUE(got[k].endsWith(QStringLiteral(", entry %1").arg(500 + k))) << got[k].toStdString();

    log.AddAction(QStringLiteral("later"));
    log.WriteActionsToLog();
    got = lines(logFile());
    ASSERT_EQ(got.size(), cSharedLogging::kMostQueued + 2);
    EXPECT_TRUE(got.last().endsWith(QStringLiteral(", later")));
}

// Every entry past the 20th asks for a flush, and every event line for the file: while
// the file cannot be written, it is tried again only once a second has passed.
TEST_F(UnwritableLogTest, TheFileIsTriedAtMostOnceASecond) {
    cSharedLogging& log = modFW::Logging();
    for (int i = 1; i <= 21; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));
    ASSERT_EQ(log.QueuedCount(), 22);  // the 21st tried, and its failure waits too
    ASSERT_TRUE(failureOfTheFileRoutine(log.CurrentAction())) << log.CurrentAction().toStdString();

    // Each try queues the failure of the file routine, so the queue's growth counts
    // the tries. Within the second: neither entries nor event lines touch the file. An event line
    // fails as the file did, with the same error.
    for (int i = 0; i < 200; ++i) log.AddAction(QStringLiteral("more"));
    EXPECT_EQ(log.QueuedCount(), 222);
    for (int i = 0; i < 3; ++i) {
        try {
            log.LogEvent(QStringLiteral("event"));
            ADD_FAILURE() << "an event line that cannot be written reaches the caller";
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.Number, 52);
        }
    }
    EXPECT_EQ(log.QueuedCount(), 222);
    clock += cSharedLogging::kRetryAfter - std::chrono::milliseconds(1);
    log.AddAction(QStringLiteral("still within"));
    EXPECT_EQ(log.QueuedCount(), 223);

    // A second after the failure the next entry tries again (and queues its failure).
    clock += std::chrono::milliseconds(1);
    log.AddAction(QStringLiteral("a second later"));
    EXPECT_EQ(log.QueuedCount(), 225);
    EXPECT_TRUE(failureOfTheFileRoutine(log.CurrentAction())) << log.CurrentAction().toStdString();
    log.AddAction(QStringLiteral("just after"));
    EXPECT_EQ(log.QueuedCount(), 226);

    // Once the file can be written, the next try writes everything in its order.
    makeWritable();
    clock += cSharedLogging::kRetryAfter;
    log.LogEvent(QStringLiteral("event line"));
    EXPECT_EQ(lines(logFile()).size(), 1);
    log.AddAction(QStringLiteral("last"));
    EXPECT_EQ(log.QueuedCount(), 0);
    const QStringList got = lines(logFile());
    ASSERT_EQ(got.size(), 1 + 227);
    EXPECT_TRUE(got[1].endsWith(QStringLiteral(", entry 1")));
    EXPECT_TRUE(got.last().endsWith(QStringLiteral(", last")));
}

// At the end nothing is left to try later: the end flush tries the file at once, and
// what it cannot write is told on the error output, once.
TEST_F(UnwritableLogTest, WhatTheEndCannotWriteIsToldOnTheErrorOutputOnce) {
    cSharedLogging& log = modFW::Logging();
    for (int i = 1; i <= 21; ++i) log.AddAction(QStringLiteral("entry %1").arg(i));
    LogEventTrapped(QStringLiteral("C:/x/Opalrun.ini is read only"));
    ASSERT_EQ(log.QueuedCount(), 23);

    testing::internal::CaptureStderr();
    log.WriteQueueAtTheEnd();
    log.WriteQueueAtTheEnd();
    const QString told = QString::fromLocal8Bit(testing::internal::GetCapturedStderr().c_str());
    EXPECT_EQ(log.QueuedCount(), 0);
    EXPECT_EQ(told.count(QStringLiteral("could not be written")), 1) << told.toStdString();
    EXPECT_TRUE(told.startsWith(rt::App().EXEName + QStringLiteral(": the log file ") + logFile())) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(", entry 1\n")));
    EXPECT_TRUE(told.contains(QStringLiteral(", entry 21\n")));
    EXPECT_TRUE(told.contains(QStringLiteral(", C:/x/Opalrun.ini is read only\n"))) << told.toStdString();
    // The end's own try failed too, and its failure is among what is told.
    EXPECT_EQ(told.count(u'\n'), 1 + 24);

    // A log that can write at the end says nothing there.
    makeWritable();
    log.AddAction(QStringLiteral("written at the end"));
    testing::internal::CaptureStderr();
    modFW::ReleaseAll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
    EXPECT_TRUE(lines(logFile()).last().endsWith(QStringLiteral(", written at the end")));
}

// The event line of a caller that must go on: written when the file takes it, else
// queued as it is, for the next write.
TEST_F(UnwritableLogTest, AnEventLineThatCannotBeWrittenWaitsInTheQueue) {
    EXPECT_NO_THROW(LogEventTrapped(QStringLiteral("Dictionaries initialised")));
    EXPECT_EQ(modFW::Logging().CurrentAction(), QStringLiteral("Dictionaries initialised"));
    makeWritable();
    clock += cSharedLogging::kRetryAfter;
    LogEventTrapped(QStringLiteral("Using format: DD/MM"));
    modFW::Logging().WriteActionsToLog();
    const QStringList got = lines(logFile());
    ASSERT_GE(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(", Using format: DD/MM")));
    EXPECT_EQ(got.filter(QStringLiteral(", Dictionaries initialised")).size(), 1);
}

}  // namespace
