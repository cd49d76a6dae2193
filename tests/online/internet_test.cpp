// The transfer wrapper: blocking downloads with their outcome, and the events it passes on.
#include "online/internet.h"
#include "online/internetwindow.h"
#include "platform/forms/shutdown.h"
#include "platform/inet/inet.h"
#include "platform/win32/staging.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace online_test;

namespace {

class WrapperTest : public OnlineTest {
protected:
    static void SetUpTestSuite() { http = new HttpPeer(); }
    static void TearDownTestSuite() {
        delete http;
        http = nullptr;
    }
    void SetUp() override {
        OnlineTest::SetUp();
        net = std::make_unique<cSHAREDInternet>();
        net->Status = [this](const QString& s) { events << "Status: " + s; };
        net->Progress = [this](float p, const QString& m) { events << QString("Progress: %1 %2").arg(p).arg(m); };
        net->NoInternet = [this] { events << "NoInternet"; };
        net->DownloadCancelled = [this] { events << "DownloadCancelled"; };
    }
    void TearDown() override {
        net.reset();
        forms::SetModalSeam({});
        inet::Inet::FailStartForTests(false);
        OnlineTest::TearDown();
    }
    bool Get(const QString& url, const QString& file, bool withForm = false) {
        return net->GetFile(url, file, true, false, false, withForm);
    }

    static HttpPeer* http;
    std::unique_ptr<cSHAREDInternet> net;
    QStringList events;
};
HttpPeer* WrapperTest::http = nullptr;

TEST_F(WrapperTest, GetFileDownloadsAndAnswersTrue) {
    QByteArray body(300000, 'z');
    http->Put("big.bin", body);
    writeBytes(path("big.bin"), "the file it replaces");
    EXPECT_TRUE(Get(http->Url("/file/big.bin"), path("big.bin")));
    EXPECT_EQ(readBytes(path("big.bin")), body);
    EXPECT_FALSE(QFileInfo::exists(path("big.bin.part")));
    EXPECT_TRUE(events.contains("Status: Downloaded 292.97 kb (100%)"));
    EXPECT_FALSE(events.filter("Progress:").isEmpty());
    EXPECT_EQ(net->ExpectedFilesize(), 300000);
    EXPECT_FALSE(net->Connected());
}

// A download that does not complete leaves the file it would have replaced as it was,
// and nothing of its own.
TEST_F(WrapperTest, FailuresTimeOutsAndCancellationsAnswerFalseAndKeepTheFileTheyWouldReplace) {
    const QString refused = QStringLiteral("http://127.0.0.1:") + QString::number(FreePort()) + "/x";
    writeBytes(path("out.bin"), "left over");
    EXPECT_FALSE(Get(refused, path("out.bin")));
    EXPECT_EQ(readBytes(path("out.bin")), "left over");

    // The watchdog's 61st second, reached from a handler inside the wait (while the
    // watchdog runs, as its timer would tick).
    net->Receiving = [this] {
        for (int i = 0; i < 61 && net->Window().Timer1.Enabled(); ++i) net->Window().Timer1.OnTimer();
    };
    EXPECT_FALSE(Get(http->Url("/stall"), path("stall.bin")));
    EXPECT_FALSE(QFileInfo::exists(path("stall.bin")));

    writeBytes(path("slow.bin"), "the earlier one");
    net->Receiving = [this] { net->Cancel(); };
    EXPECT_FALSE(Get(http->Url("/slow/2000/50"), path("slow.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_EQ(readBytes(path("slow.bin")), "the earlier one");

    events.clear();
    net->Receiving = [this] { net->Window().cmdStop.PerformClick(); };
    EXPECT_FALSE(Get(http->Url("/slow/2000/50"), path("slow.bin")));
    EXPECT_EQ(events.filter("DownloadCancelled").size(), 1);
    EXPECT_EQ(readBytes(path("slow.bin")), "the earlier one");
    EXPECT_EQ(QDir(programFolder()).entryList({"*.part"}), QStringList()) << "no staging file is left";
}

// An answer whose status is no success is no download, whatever its body (an empty
// 404, a proxy's 407, an object store's XML error document); a fetch of it gives nothing.
TEST_F(WrapperTest, AStatusThatIsNoSuccessIsADownloadError) {
    http->Put("error.xml", "<?xml version=\"1.0\"?>\n<Error><Code>AccessDenied</Code></Error>\n");
    http->Put("big-error.html", QByteArray(30000, 'e'));
    ProxyPeer proxy("opal", "pw");
    for (const QString where : {"/code/404", "/code/407", "/code/503", "/status/403/error.xml",
                                "/status/404/big-error.html", "proxy"}) {
        SCOPED_TRACE(where.toStdString());
        if (where == "proxy") {
            // A real proxy asked without its password.
            settings().sSet("ProxyType", rt::Variant::Long(2));
            settings().sSet("ProxyServer", QStringLiteral("127.0.0.1"));
            settings().sSet("ProxyPort", QString::number(proxy.port()));
            net->ApplyProxy();
        }
        const QString url = where == "proxy" ? http->Url("/code/204") : http->Url(where);
        events.clear();
        writeBytes(path("pkg.exe"), "the package saved before");
        EXPECT_FALSE(Get(url, path("pkg.exe")));
        EXPECT_EQ(readBytes(path("pkg.exe")), "the package saved before");
        EXPECT_FALSE(QFileInfo::exists(path("pkg.exe.part")));
        EXPECT_TRUE(events.filter("Status: Downloaded").isEmpty()) << events.join(" | ").toStdString();
        EXPECT_EQ(net->OpenURL(url, false), "");
    }
}

// A download is written as it arrives: a gigabyte leaves the memory the program had, and
// the event loop keeps its timers all along, the end (the file put in place, over an
// earlier one or not) included.
TEST_F(WrapperTest, AGigabyteDownloadIsWrittenAsItArrivesWithoutGrowingInMemory) {
    auto highWater = [] {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    auto rss = [] {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    // What every download needs once (the window, the transfer library) is made first.
    http->Put("small.bin", "small");
    ASSERT_TRUE(Get(http->Url("/file/small.bin"), path("small.bin")));
    constexpr qint64 kBytes = qint64(1) << 30;
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an earlier file" : "a new file");
        if (replacing) writeBytes(path("huge.bin"), "an earlier file");
        // The high-water mark starts again from what the process holds now.
        {
            QFile reset("/proc/self/clear_refs");
            ASSERT_TRUE(reset.open(QIODevice::WriteOnly));
            reset.write("5");
        }
        const qint64 before = rss();
        ASSERT_GT(before, 0);
        // A timer every 20 ms and the longest it waited beyond its time (a busy machine
        // alone makes it a few tens of ms late; a loop held by the download's end made
        // it half a second late or more).
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer clock;
        qint64 due = 20, worstLate = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worstLate = std::max(worstLate, now - due);
            due = now + 20;
        });
        clock.start();
        tick.start(20);
        EXPECT_TRUE(Get(http->Url("/big/" + QString::number(kBytes)), path("huge.bin")));
        tick.stop();
        EXPECT_LT(worstLate, 250) << "the event loop was held for " << worstLate << " ms";
        EXPECT_EQ(QFileInfo(path("huge.bin")).size(), kBytes);
        const qint64 grown = highWater() - before;  // kB
        EXPECT_LT(grown, 32 * 1024) << "the resident memory grew by " << grown << " kB";
    }
    QFile::remove(path("huge.bin"));
}

TEST_F(WrapperTest, WithoutAWorkingInternetControlGetFileFailsAndKeepsTheFile) {
    inet::Inet::FailStartForTests(true);
    net = std::make_unique<cSHAREDInternet>();
    events.clear();  // the first wrapper's end reported its cancellation
    net->NoInternet = [this] { events << "NoInternet"; };
    net->ApplyProxy();
    writeBytes(path("pkg.zip"), "old");
    EXPECT_FALSE(net->GetFile(http->Url("/empty"), path("pkg.zip"), true, false, false, false));
    EXPECT_EQ(readBytes(path("pkg.zip")), "old");
    EXPECT_EQ(events, QStringList{"NoInternet"});
    EXPECT_EQ(net->OpenURL(http->Url("/empty"), true), "");
    EXPECT_EQ(events, (QStringList{"NoInternet", "NoInternet"}));
}

TEST_F(WrapperTest, GetFileCancelsARequestStillRunningWithoutEndingItsOwnWait) {
    http->Put("next.txt", "the new one");
    net->Window().DownloadFile(http->Url("/slow/5000/100"), path("old.bin"), true);
    ASSERT_TRUE(net->Connected());
    EXPECT_TRUE(Get(http->Url("/file/next.txt"), path("next.txt")));
    EXPECT_EQ(events.filter("DownloadCancelled").size(), 1);
    EXPECT_EQ(readBytes(path("next.txt")), "the new one");
}

// A GetFile that starts while another one waits (a second press of a button) cancels
// the first download: the first answers False, only the second one succeeds.
TEST_F(WrapperTest, AGetFileReplacedDuringItsWaitAnswersFalse) {
    http->Put("second.bin", "the second one");
    bool inner = false;
    testing_support::WhenTrue([this] { return net->Connected(); },
                              [&] { inner = Get(http->Url("/file/second.bin"), path("pkg.bin")); });
    EXPECT_FALSE(Get(http->Url("/slow/50000/50"), path("pkg.bin")));
    EXPECT_TRUE(inner);
    EXPECT_EQ(readBytes(path("pkg.bin")), "the second one");
}

// "No content" and an empty body bring nothing to save: the download fails and the file
// it would have replaced stays.
TEST_F(WrapperTest, NoContentOrAnEmptyBodyIsNoDownload) {
    for (const char* address : {"/code/204", "/empty"}) {
        SCOPED_TRACE(address);
        writeBytes(path("pkg.zip"), "old");
        EXPECT_FALSE(Get(http->Url(address), path("pkg.zip")));
        EXPECT_EQ(readBytes(path("pkg.zip")), "old");
    }
}

// A check asked before the file takes its target's place sees all of it and can keep
// it out.
TEST_F(WrapperTest, ADownloadIsCheckedBeforeItTakesItsPlace) {
    http->Put("page.bin", "<html>not here</html>");
    QByteArray seen;
    QString answer = "refused";
    net->CheckDownload = [&](int descriptor, int64_t length) {
        seen = QByteArray(static_cast<qsizetype>(length), '\0');
        EXPECT_EQ(::pread(descriptor, seen.data(), static_cast<size_t>(length), 0), length);
        EXPECT_FALSE(QFileInfo::exists(path("pkg.bin")) && readBytes(path("pkg.bin")) != "old")
            << "the target is still the old one";
        return answer;
    };
    writeBytes(path("pkg.bin"), "old");
    EXPECT_FALSE(Get(http->Url("/file/page.bin"), path("pkg.bin")));
    EXPECT_EQ(seen, "<html>not here</html>");
    EXPECT_EQ(readBytes(path("pkg.bin")), "old");
    answer.clear();
    EXPECT_TRUE(Get(http->Url("/file/page.bin"), path("pkg.bin")));
    EXPECT_EQ(readBytes(path("pkg.bin")), "<html>not here</html>");
    net->CheckDownload = nullptr;
}

// Whatever stands at the name a download was once staged under (a link planted there, a
// named pipe, a file of the user's own) is never opened, followed or replaced: the
// download reaches its target as a file of its own, with the usual permissions, and a
// pipe holds nothing up.
TEST_F(WrapperTest, WhatStandsBesideTheTargetIsLeftAlone) {
    http->Put("body.bin", "the downloaded body");
    writeBytes(path("victim.txt"), "precious");
    ASSERT_EQ(::symlink(QFile::encodeName(path("victim.txt")).constData(),
                        QFile::encodeName(path("linked.bin.part")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("piped.bin.part")).constData(), 0600), 0);
    writeBytes(path("own.bin.part"), "the user's own");

    // Should the pipe be opened after all, a reader comes after a while, so that the
    // test fails instead of hanging.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false, rescued = false;
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            finished = true;
        }
        done.notify_all();
    };
    std::thread guard([&] {
        std::unique_lock<std::mutex> held(lock);
        if (done.wait_for(held, std::chrono::seconds(20), [&] { return finished; })) return;
        rescued = true;
        const int reader = ::open(QFile::encodeName(path("piped.bin.part")).constData(), O_RDONLY | O_NONBLOCK);
        done.wait(held, [&] { return finished; });
        if (reader >= 0) ::close(reader);
    });
    const struct {
        const char* target;
        const char* beside;
    } cases[] = {{"linked.bin", "linked.bin.part"}, {"piped.bin", "piped.bin.part"}, {"own.bin", "own.bin.part"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_TRUE(Get(http->Url("/file/body.bin"), path(c.target)));
        const QFileInfo target(path(c.target));
        EXPECT_FALSE(target.isSymLink());
        EXPECT_TRUE(target.isFile());
        if (!target.isFile()) continue;  // a pipe would block the reading below
        EXPECT_EQ(readBytes(path(c.target)), "the downloaded body");
        struct stat placed {};
        EXPECT_EQ(::lstat(QFile::encodeName(path(c.target)).constData(), &placed), 0);
        EXPECT_EQ(placed.st_mode & 07777, 0666 & ~win32::CurrentUmask());
    }
    release();
    guard.join();
    EXPECT_FALSE(rescued) << "the pipe was opened";
    EXPECT_EQ(readBytes(path("victim.txt")), "precious");
    EXPECT_TRUE(QFileInfo(path("linked.bin.part")).isSymLink());
    struct stat pipe {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("piped.bin.part")).constData(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(readBytes(path("own.bin.part")), "the user's own");
}

TEST_F(WrapperTest, TheProgressWindowIsShownModalAndMinimisedUntilTheEnd) {
    http->Put("shown.txt", "shown");
    int shownState = -1;
    bool visibleAtEnd = true;
    forms::SetModalSeam([&](forms::Form& form) {
        shownState = form.WindowState();
        WaitFor([&] { return !form.Visible(); });
        visibleAtEnd = form.Visible();
    });
    EXPECT_TRUE(Get(http->Url("/file/shown.txt"), path("shown.txt"), true));
    EXPECT_EQ(shownState, forms::vbMinimized);
    EXPECT_FALSE(visibleAtEnd);
    EXPECT_EQ(readBytes(path("shown.txt")), "shown");
}

TEST_F(WrapperTest, EndingTheWrapperCancelsItsRequestAndUnloadsItsWindow) {
    net->Window().DownloadFile(http->Url("/slow/5000/100"), path("gone.bin"), true);
    ASSERT_TRUE(net->Connected());
    const int loaded = static_cast<int>(forms::Forms().size());
    net.reset();
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_EQ(static_cast<int>(forms::Forms().size()), loaded - 1);
}

TEST_F(WrapperTest, TheStopButtonWorksWhileADownloadArrives) {
    // The progress of a download comes while its body arrives: the Stop button's
    // click, queued at the first report, ends the download there.
    QObject context;  // a click still queued when the test ends goes with it
    bool asked = false;
    net->Progress = [&](float p, const QString& m) {
        events << QString("Progress: %1 %2").arg(p).arg(m);
        if (!std::exchange(asked, true))
            QTimer::singleShot(0, &context, [this] { net->Window().cmdStop.PerformClick(); });
    };
    EXPECT_FALSE(Get(http->Url("/slow/100000/10"), path("large.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_FALSE(events.filter("Progress: ").filter(" kb of 98 kb (").isEmpty()) << events.join(" | ").toStdString();
    EXPECT_TRUE(events.filter("Status: Downloaded").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("large.bin")));
    EXPECT_FALSE(QFileInfo::exists(path("large.bin.part")));
    net->Progress = nullptr;  // it refers to this test's locals
}

TEST_F(WrapperTest, OpenURLPassesTheTextOn) {
    http->Put("page.html", "<p>hello</p>");
    EXPECT_EQ(net->OpenURL(http->Url("/file/page.html"), false), "<p>hello</p>");
}

// A termination signal or the session's end: the wait of a download or a fetch ends at
// once (the program is shut down from the top of its event loop), the download counts
// as cancelled and its file goes.
TEST_F(WrapperTest, AShutdownEndsTheWaitsOfADownloadAndAFetch) {
    QElapsedTimer clock;
    clock.start();
    testing_support::WhenTrue([this] { return net->Connected(); }, [] { forms::RequestShutdown(); });
    EXPECT_FALSE(Get(http->Url("/stall"), path("stall.bin")));
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    EXPECT_FALSE(QFileInfo::exists(path("stall.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_EQ(net->OpenURL(http->Url("/stall"), false), "") << "a fetch asked for during the shutdown ends at once";
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
    forms::CarryOutShutdown();
    EXPECT_FALSE(net->Connected());
}

}  // namespace
