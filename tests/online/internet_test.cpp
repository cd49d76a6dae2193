// The transfer wrapper: blocking downloads with their outcome, and the events it passes on.
#include "online/internet.h"
#include "online/internetwindow.h"
#include "platform/forms/shutdown.h"
#include "platform/inet/inet.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(Get(http->Url("/file/big.bin"), path("big.bin")));
    EXPECT_EQ(readBytes(path("big.bin")), body);
    EXPECT_TRUE(events.contains("Status: Downloaded 292.97 kb (100%)"));
    EXPECT_FALSE(events.filter("Progress:").isEmpty());
    EXPECT_EQ(net->ExpectedFilesize(), 300000);
    EXPECT_FALSE(net->Connected());
}

TEST_F(WrapperTest, FailuresTimeOutsAndCancellationsAnswerFalseAndEraseTheFile) {
    const QString refused = QStringLiteral("http://127.0.0.1:") + QString::number(FreePort()) + "/x";
    writeBytes(path("out.bin"), "left over");
    EXPECT_FALSE(Get(refused, path("out.bin")));
    EXPECT_FALSE(QFileInfo::exists(path("out.bin")));

    // The watchdog's 61st second, reached from a handler inside the wait.
    net->Receiving = [this] {
        for (int i = 0; i < 61; ++i) net->Window().Timer1.OnTimer();
    };
    EXPECT_FALSE(Get(http->Url("/stall"), path("stall.bin")));
    EXPECT_FALSE(QFileInfo::exists(path("stall.bin")));

    net->Receiving = [this] { net->Cancel(); };
    EXPECT_FALSE(Get(http->Url("/slow/2000/50"), path("slow.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_FALSE(QFileInfo::exists(path("slow.bin")));

    events.clear();
    net->Receiving = [this] { net->Window().cmdStop.PerformClick(); };
    EXPECT_FALSE(Get(http->Url("/slow/2000/50"), path("slow.bin")));
    EXPECT_EQ(events.filter("DownloadCancelled").size(), 1);
}

TEST_F(WrapperTest, WithoutAWorkingInternetControlGetFileFails) {
    inet::Inet::FailStartForTests(true);
    net = std::make_unique<cSHAREDInternet>();
    events.clear();  // the first wrapper's end reported its cancellation
    net->NoInternet = [this] { events << "NoInternet"; };
    net->ApplyProxy();
    writeBytes(path("pkg.zip"), "old");
    EXPECT_FALSE(net->GetFile(http->Url("/empty"), path("pkg.zip"), true, false, false, false));
    EXPECT_FALSE(QFileInfo::exists(path("pkg.zip")));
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

TEST_F(WrapperTest, TheStopButtonWorksWhileALargeResponseIsRead) {
    // Events are processed while a large response is read: the Stop button's click,
    // queued as the reading begins, ends the download there.
    net->Status = [this](const QString& s) {
        events << "Status: " + s;
        if (s == "Downloading") QTimer::singleShot(0, [this] { net->Window().cmdStop.PerformClick(); });
    };
    EXPECT_FALSE(Get(http->Url("/big/104857600"), path("large.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_TRUE(events.filter("Status: Downloaded").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("large.bin")));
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
    QTimer::singleShot(200, [] { forms::RequestShutdown(); });
    EXPECT_FALSE(Get(http->Url("/stall"), path("stall.bin")));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(QFileInfo::exists(path("stall.bin")));
    EXPECT_TRUE(events.contains("DownloadCancelled"));
    EXPECT_EQ(net->OpenURL(http->Url("/stall"), false), "") << "a fetch asked for during the shutdown ends at once";
    EXPECT_LT(clock.elapsed(), 10000);
    forms::CarryOutShutdown();
    EXPECT_FALSE(net->Connected());
}

}  // namespace
