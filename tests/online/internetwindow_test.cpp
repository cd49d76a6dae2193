// The transfer window against real peers: fetching, downloading, progress, the
// watchdog, proxies and the FTP path.
#include "online/internetwindow.h"
#include "online/onlinefw.h"
#include "online/scrambler.h"
#include "platform/inet/inet.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace online_test;

namespace {

class WindowTest : public OnlineTest {
protected:
    static void SetUpTestSuite() {
        http = new HttpPeer();
        ftp = new FtpPeer();
    }
    static void TearDownTestSuite() {
        delete http;
        delete ftp;
        http = nullptr;
        ftp = nullptr;
    }
    void SetUp() override {
        OnlineTest::SetUp();
        MakeWindow();
    }
    void TearDown() override {
        if (w) w->Unload();
        w.reset();
        fSHAREDInternet::SetClockForTests({});
        inet::Inet::FailStartForTests(false);
        OnlineTest::TearDown();
    }
    void MakeWindow() {
        if (w) w->Unload();
        w = std::make_unique<fSHAREDInternet>();
        w->Status = [this](const QString& s) { events << "Status: " + s; };
        w->Progress = [this](float p, const QString& m) { events << QString("Progress: %1 %2").arg(p).arg(m); };
        w->DownloadFinished = [this] { events << "DownloadFinished"; };
        w->DownloadCancelled = [this] { events << "DownloadCancelled"; };
        w->DownloadError = [this](const QString& m) { events << "DownloadError: " + m; };
        w->Receiving = [this] { events << "Receiving"; };
        w->NoInternet = [this] { events << "NoInternet"; };
    }
    bool Ended() const {
        return events.contains("DownloadFinished") || !events.filter("DownloadError").isEmpty() ||
               events.contains("DownloadCancelled");
    }
    // Every read of the clock moves it on by a second: no report is held back.
    static void ClockPassingSeconds() {
        fSHAREDInternet::SetClockForTests([] {
            static double t = 1000;
            return t += 1;
        });
    }
    QStringList Matching(const QString& prefix) const {
        QStringList found;
        for (const QString& e : events)
            if (e.startsWith(prefix)) found << e;
        return found;
    }

    static HttpPeer* http;
    static FtpPeer* ftp;
    std::unique_ptr<fSHAREDInternet> w;
    QStringList events;
};
HttpPeer* WindowTest::http = nullptr;
FtpPeer* WindowTest::ftp = nullptr;

QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST_F(WindowTest, OpenURLReturnsTheWholeBodyDecodedOnceAndTrimmedAtItsEndsOnly) {
    // A two-byte character across the first chunk edge, blanks on both sides of the
    // second, blanks at both ends.
    QByteArray body = "  " + QByteArray(1021, 'a') + "\xC3\xA9" + QByteArray(1021, 'b') + "  " + "tail  ";
    http->Put("text.txt", body);
    const QString text = w->OpenURL(http->Url("/file/text.txt"), true);
    EXPECT_EQ(text, QString::fromUtf8(body).trimmed());
    EXPECT_EQ(events.first(), "Status: Resolving host");
    for (const char* s : {"Status: Resolved host", "Status: Connecting", "Status: Connected", "Receiving",
                          "Status: Downloading", "DownloadFinished"})
        EXPECT_TRUE(events.contains(s)) << s;
    EXPECT_EQ(events.filter("DownloadFinished").size(), 1);
    EXPECT_EQ(w->ExpectedFilesize(), -1);  // OpenURL does not ask for the size
    EXPECT_FALSE(w->Timer1.Enabled());
}

TEST_F(WindowTest, OpenURLWithoutStatusReportsOnlyTheEnd) {
    http->Put("quiet.txt", Pattern(3000));
    ClockPassingSeconds();
    EXPECT_EQ(w->OpenURL(http->Url("/file/quiet.txt"), false), QString::fromLatin1(Pattern(3000)));
    const QStringList expected = {"Receiving", "Status: Downloaded 2.93 kb (100%)", "DownloadFinished"};
    EXPECT_EQ(events, expected);
}

// A download is written as it arrives, and its progress is reported while it arrives:
// the share of the stated size so far, then the whole.
TEST_F(WindowTest, ADownloadReportsItsProgressWhileItsBodyArrives) {
    ClockPassingSeconds();
    // Half of the stated 3000 bytes come, then nothing more.
    w->DownloadFile(http->Url("/partial/1500/60/3000"), path("3000.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return !Matching("Progress").isEmpty(); })) << events.join(" | ").toStdString();
    int last = -1;
    for (const QString& p : Matching("Progress")) {
        const QStringList words = p.split(' ');  // "Progress: P N kb of 3 kb (P%)"
        ASSERT_EQ(words.size(), 8) << p.toStdString();
        EXPECT_EQ(words.mid(3, 4).join(' '), "kb of 3 kb") << p.toStdString();
        EXPECT_EQ(words[7], "(" + words[1] + "%)");
        const int percent = words[1].toInt();
        EXPECT_GE(percent, last);
        EXPECT_LE(percent, 50);
        last = percent;
    }
    EXPECT_FALSE(QFileInfo::exists(path("3000.bin"))) << "an incomplete download is not in place";
    w->cmdStop.PerformClick();
    EXPECT_FALSE(QFileInfo::exists(path("3000.bin.part")));

    // A whole body: the last report and the final status give the whole.
    events.clear();
    w->DownloadFile(http->Url("/slow/3000/20"), path("3000.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Matching("Progress").last(), "Progress: 100 3 kb of 3 kb (100%)");
    EXPECT_EQ(Matching("Status: Downloaded"), QStringList{"Status: Downloaded 2.93 kb (100%)"});
    EXPECT_EQ(events.last(), "DownloadFinished");
    EXPECT_EQ(w->ExpectedFilesize(), 3000);
    EXPECT_EQ(readBytes(path("3000.bin")), QByteArray(3000, 'x'));
    EXPECT_FALSE(QFileInfo::exists(path("3000.bin.part")));
    EXPECT_EQ(w->lblFile.Caption(), path("3000.bin"));
}

TEST_F(WindowTest, ProgressReachesTheOwnerAtMostFourTimesASecond) {
    http->Put("2500.bin", Pattern(2500));
    fSHAREDInternet::SetClockForTests([] { return 500.0; });  // time stands still
    w->DownloadFile(http->Url("/file/2500.bin"), path("a.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Matching("Progress"), QStringList{"Progress: 100 2 kb of 2 kb (100%)"});
    // The next transfer within the same quarter second reports nothing; the final
    // status is never held back.
    events.clear();
    w->DownloadFile(http->Url("/file/2500.bin"), path("b.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_TRUE(Matching("Progress").isEmpty());
    EXPECT_EQ(Matching("Status: Downloaded"), QStringList{"Status: Downloaded 2.44 kb (100%)"});
}

TEST_F(WindowTest, WithoutContentLengthTheSizeIsUnknownAndProgressCountsKilobytes) {
    http->Put("3k.bin", Pattern(3072));
    ClockPassingSeconds();
    w->DownloadFile(http->Url("/nolength/3k.bin"), path("3k.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(w->ExpectedFilesize(), -1);
    EXPECT_EQ(Matching("Progress"), QStringList{"Progress: 100 Downloaded 3kb"});
    EXPECT_EQ(events.last(), "DownloadFinished");
    EXPECT_EQ(readBytes(path("3k.bin")), Pattern(3072));

    // A fetch into memory is read in chunks of 1 KB, each reported.
    events.clear();
    EXPECT_EQ(w->OpenURL(http->Url("/nolength/3k.bin"), true), QString::fromLatin1(Pattern(3072)));
    const QStringList expected = {"Progress: 100 Downloaded 1kb", "Progress: 100 Downloaded 2kb",
                                  "Progress: 100 Downloaded 3kb", "Progress: 100 Downloaded 3kb"};
    EXPECT_EQ(Matching("Progress"), expected);
}

TEST_F(WindowTest, ALastChunkOfOneByteIsKept) {
    http->Put("2049.bin", Pattern(2049));
    EXPECT_EQ(w->OpenURL(http->Url("/file/2049.bin"), true), QString::fromLatin1(Pattern(2049)));
    EXPECT_TRUE(events.contains("Status: Downloaded 2 kb (100%)"));
}

TEST_F(WindowTest, AnEmptyResponseIsFetchedOnceAndAHangUpIsAskedAgainOnce) {
    EXPECT_EQ(w->OpenURL(http->Url("/empty"), true), "");
    EXPECT_EQ(http->Hits("/empty"), 1);
    EXPECT_EQ(events.filter("DownloadFinished").size(), 1);

    // Fresh windows: curl itself asks again on a connection it had kept.
    http->Put("again.txt", "second time lucky");
    MakeWindow();
    events.clear();
    EXPECT_EQ(w->OpenURL(http->Url("/closeonce/again.txt"), true), "second time lucky");
    EXPECT_EQ(http->Hits("/closeonce/again.txt"), 2);

    // A server that always hangs up is asked twice, then the transfer fails.
    MakeWindow();
    events.clear();
    EXPECT_EQ(w->OpenURL(http->Url("/close"), true), "");
    EXPECT_EQ(http->Hits("/close"), 2);
    EXPECT_EQ(Matching("DownloadError").size(), 1);
    EXPECT_FALSE(w->Timer1.Enabled());
}

TEST_F(WindowTest, TheWatchdogCancelsAStalledTransferAndStopsItself) {
    w->DownloadFile(http->Url("/stall"), path("stall.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return events.contains("Receiving") && w->Connected(); }));
    ASSERT_TRUE(w->Timer1.Enabled());
    for (int tick = 0; tick < 60; ++tick) w->Timer1.OnTimer();
    EXPECT_TRUE(Matching("DownloadError").isEmpty());
    w->Timer1.OnTimer();
    EXPECT_EQ(Matching("DownloadError"), QStringList{"DownloadError: Transfer timed out"});
    EXPECT_FALSE(w->Timer1.Enabled());
    EXPECT_FALSE(w->Connected());
}

// A fetch into memory ends however its body comes: one without end at the ceiling of
// what is kept in memory, one that keeps trickling at the watchdog, which a body still
// flowing feeds only for a download.
TEST_F(WindowTest, AFetchWithAnEndlessOrTricklingBodyEnds) {
    EXPECT_EQ(w->OpenURL(http->Url("/endless"), false), "");
    ASSERT_EQ(Matching("DownloadError").size(), 1);
    EXPECT_TRUE(Matching("DownloadError").first().contains("larger than"));
    EXPECT_FALSE(w->Timer1.Enabled());
    EXPECT_FALSE(w->Connected());

    // Twenty watchdog seconds pass at each "receiving", while the watchdog runs (a timer
    // that stopped ticks no more).
    w->Receiving = [this] {
        events << "Receiving";
        for (int i = 0; i < 20 && w->Timer1.Enabled(); ++i) w->Timer1.OnTimer();
    };
    events.clear();
    EXPECT_EQ(w->OpenURL(http->Url("/slow/6000/40"), false), "");
    EXPECT_EQ(Matching("DownloadError"), QStringList{"DownloadError: Transfer timed out"});
    EXPECT_FALSE(w->Connected());

    events.clear();
    w->DownloadFile(http->Url("/slow/3000/40"), path("trickle.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_TRUE(Matching("DownloadError").isEmpty()) << events.join(" | ").toStdString();
    EXPECT_GE(events.filter("Receiving").size(), 4);
    EXPECT_EQ(readBytes(path("trickle.bin")), QByteArray(3000, 'x'));
}

TEST_F(WindowTest, TheControlsTimeOutIsReportedAsATimedOutDownload) {
    w->Inet1.SetRequestTimeout(1);  // OpenURL keeps the control's own time-out
    EXPECT_EQ(w->OpenURL(http->Url("/stall"), true), "");
    EXPECT_EQ(Matching("DownloadError"), QStringList{"DownloadError: Download timed out. Please try again."});
    EXPECT_FALSE(w->Timer1.Enabled());
}

TEST_F(WindowTest, FailuresAndTheStopButtonEndTheTransferWithTheirReports) {
    const QString refused = QStringLiteral("http://127.0.0.1:") + QString::number(FreePort()) + "/x";
    for (const QString& url : {refused, http->Url("/tofile")}) {
        SCOPED_TRACE(url.toStdString());
        events.clear();
        w->DownloadFile(url, path("fail.bin"), true);
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        ASSERT_EQ(Matching("DownloadError").size(), 1);
        EXPECT_FALSE(Matching("DownloadError").first().endsWith(": "));
        EXPECT_FALSE(w->Timer1.Enabled());
    }
    events.clear();
    w->DownloadFile(http->Url("/slow/3000/100"), path("slow.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return events.contains("Receiving"); }));
    w->cmdStop.PerformClick();
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"Progress: 0 Download cancelled", "DownloadCancelled"}));
    EXPECT_FALSE(w->Connected());
    EXPECT_FALSE(w->Timer1.Enabled());
}

TEST_F(WindowTest, FtpDownloadsFinishWhenTheFileHasArrived) {
    ftp->Put("pub/file.zip", Pattern(70000));
    QByteArray atFinish;
    w->DownloadFinished = [&] {
        events << "DownloadFinished";
        atFinish = readBytes(path("file.zip"));
    };
    w->DownloadFile("ftp://127.0.0.1:" + QString::number(ftp->port()) + "/pub/file.zip", path("file.zip"), true);
    EXPECT_FALSE(events.contains("DownloadFinished"));  // nothing has come yet
    ASSERT_TRUE(WaitFor([&] { return Ended(); })) << events.join(" | ").toStdString();
    EXPECT_EQ(events.last(), "DownloadFinished");
    EXPECT_EQ(atFinish, Pattern(70000));
    EXPECT_TRUE(events.contains("Status: Downloaded 68.36 kb (100%)"));

    events.clear();
    writeBytes(path("none.zip"), "kept");
    w->DownloadFile("ftp://127.0.0.1:" + QString::number(ftp->port()) + "/pub/none.zip", path("none.zip"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Matching("DownloadError").size(), 1);
    EXPECT_FALSE(events.contains("DownloadFinished"));
    EXPECT_EQ(readBytes(path("none.zip")), "kept");

    events.clear();
    w->DownloadFile("FTP.HOST", path("x.zip"), true);
    EXPECT_EQ(events, QStringList{"DownloadError: No address specified"});
    EXPECT_FALSE(w->Timer1.Enabled());
}

// Two downloads of one target at once (two copies of the program) each write a file of
// their own: the target ends as one whole body, never a mixture of both.
TEST_F(WindowTest, TwoDownloadsOfOneTargetNeverMix) {
    http->Put("other.bin", Pattern(30000));
    fSHAREDInternet second;
    QStringList secondEvents;
    second.DownloadFinished = [&] { secondEvents << "DownloadFinished"; };
    second.DownloadError = [&](const QString& m) { secondEvents << "DownloadError: " + m; };
    w->DownloadFile(http->Url("/slow/20000/20"), path("pkg.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return w->Inet1.BytesReceived() > 0; }));
    second.DownloadFile(http->Url("/file/other.bin"), path("pkg.bin"), true);
    ASSERT_TRUE(WaitFor([&] { return Ended() && !secondEvents.isEmpty(); }));
    EXPECT_EQ(secondEvents, QStringList{"DownloadFinished"});
    EXPECT_EQ(events.last(), "DownloadFinished") << events.join(" | ").toStdString();
    EXPECT_EQ(readBytes(path("pkg.bin")), QByteArray(20000, 'x')) << "the one that ended last, whole";
    EXPECT_EQ(QDir(programFolder()).entryList({"*pkg*", ".*.tmp"}, QDir::Files | QDir::Hidden), QStringList{"pkg.bin"})
        << "no staging file is left";
    second.Unload();
}

// An FTP address that names a folder (a trailing "/", or the server alone) would bring
// the folder's listing: it is no file, nothing is asked for and the target stays. Blanks
// around an address go for FTP as they do for HTTP.
TEST_F(WindowTest, AnFtpFolderIsNoFileAndBothSchemesAreTrimmed) {
    ftp->Put("pub/file.zip", Pattern(3000));
    http->Put("file.zip", Pattern(2000));
    const QString server = "ftp://127.0.0.1:" + QString::number(ftp->port());
    for (const QString& folder : {server + "/pub/", server, server + "/", "  " + server + "/pub/ "}) {
        SCOPED_TRACE(folder.toStdString());
        events.clear();
        writeBytes(path("pkg.zip"), "kept");
        w->DownloadFile(folder, path("pkg.zip"), true);
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(events, QStringList{"DownloadError: The address names a folder, not a file"});
        EXPECT_EQ(readBytes(path("pkg.zip")), "kept");
        EXPECT_FALSE(w->Timer1.Enabled());
        EXPECT_FALSE(w->Connected());
    }
    const struct {
        QString address;
        QByteArray body;
    } cases[] = {{" " + server + "/pub/file.zip  ", Pattern(3000)}, {"  " + http->Url("/file/file.zip") + " ", Pattern(2000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        events.clear();
        w->DownloadFile(c.address, path("got.zip"), true);
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(events.last(), "DownloadFinished") << events.join(" | ").toStdString();
        EXPECT_EQ(readBytes(path("got.zip")), c.body);
    }
}

// A file on FTP is fetched into memory as one on HTTP is, and a byte-order mark at the
// start of a text is no part of it.
TEST_F(WindowTest, OpenURLReadsAnFtpFileAndDropsAByteOrderMark) {
    ftp->Put("pub/version.txt", "1.0.14\nftp://h/Upd@@@.exe\n");
    const QString server = "ftp://127.0.0.1:" + QString::number(ftp->port());
    EXPECT_EQ(w->OpenURL(server + "/pub/version.txt", false), "1.0.14\nftp://h/Upd@@@.exe\n");
    EXPECT_TRUE(Matching("DownloadError").isEmpty()) << events.join(" | ").toStdString();

    http->Put("bom.txt", "\xEF\xBB\xBF" "1.0.14\nnext");
    EXPECT_EQ(w->OpenURL(http->Url("/file/bom.txt"), false), "1.0.14\nnext");
    http->Put("inner.txt", "a\xEF\xBB\xBF" "b");
    EXPECT_EQ(w->OpenURL(http->Url("/file/inner.txt"), false), QString("a") + QChar(0xFEFF) + "b")
        << "only a mark at the start is dropped";
}

// A blank in an FTP file name is part of the name (written as it is or as %20), and the
// file goes to the target, nowhere else.
TEST_F(WindowTest, FtpNamesWithBlanksReachTheServerWhole) {
    ftp->Put("pub/a b.exe", Pattern(3000));
    ftp->Put("pub/a", "the wrong file");
    ftp->Put("my dir/c d.exe", Pattern(4000));
    const QString server = "ftp://127.0.0.1:" + QString::number(ftp->port());
    const QString elsewhere = QDir::currentPath();
    const QStringList before = QDir(elsewhere).entryList(QDir::Files);
    struct Case {
        QString address;
        QByteArray body;
    } cases[] = {{server + "/pub/a b.exe", Pattern(3000)},
                 {server + "/pub/a%20b.exe", Pattern(3000)},
                 {server + "/my%20dir/c%20d.exe", Pattern(4000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        events.clear();
        QFile::remove(path("pkg b.exe"));
        w->DownloadFile(c.address, path("pkg b.exe"), true);
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(events.last(), "DownloadFinished") << events.join(" | ").toStdString();
        EXPECT_EQ(readBytes(path("pkg b.exe")), c.body);
    }
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), before) << "nothing was written into the current folder";
    EXPECT_EQ(QDir(programFolder()).entryList({"*.exe*"}, QDir::Files), QStringList{"pkg b.exe"});
}

TEST_F(WindowTest, ApplyProxyCopiesTheStoredSettingsAndLogsWithoutThePassword) {
    const QString password = QStringLiteral("Very$ecret1");
    struct Case {
        rt::Variant type;
        const char* server;
        const char* port;
        int access;
        const char* proxy;
        const char* user;
        const char* pass;
    } cases[] = {
        {rt::Variant(), "srv", "8080", 1, "", "", ""},
        {rt::Variant::Long(0), "srv", "8080", 0, "kept:1", "", ""},
        {rt::Variant::Long(1), "srv", "8080", 1, "", "", ""},
        {rt::Variant::Long(2), "srv", "8080", 2, "srv:8080", "me", "Very$ecret1"},
        {rt::Variant::Long(2), "srv", "", 2, "", "me", "Very$ecret1"},
        // Blanks typed around the texts are no part of the address.
        {rt::Variant::Long(2), "  srv ", " 8080  ", 2, "srv:8080", "me", "Very$ecret1"},
        {rt::Variant::Long(2), "srv", "   ", 2, "", "me", "Very$ecret1"},
        // Credentials typed into the server's box reach the control (which takes them),
        // never the log.
        {rt::Variant::Long(2), "http://opal:Secret-4711@srv", "3128", 2, "http://opal:Secret-4711@srv:3128", "me",
         "Very$ecret1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        settings().DeleteAllSettings();
        if (!c.type.IsEmpty()) settings().sSet("ProxyType", c.type);
        settings().sSet("ProxyServer", QString(c.server));
        settings().sSet("ProxyPort", QString(c.port));
        settings().sSet("ProxyUser", QStringLiteral("me"));
        settings().sSet("ProxyPwd", modFW::Encrypt().Encrypt(password));
        w->Inet1.SetProxy("kept:1");
        w->Inet1.SetUserName("old");
        w->ApplyProxy();
        EXPECT_EQ(w->Inet1.AccessType(), c.access);
        EXPECT_EQ(w->Inet1.Proxy(), c.proxy);
        EXPECT_EQ(w->Inet1.UserName(), c.user);
        EXPECT_TRUE(w->Inet1.Password() == c.pass);  // compared without printing it
    }
    const QStringList lines = logged();
    EXPECT_TRUE(lines.contains("Proxy set to: 1 "));
    EXPECT_TRUE(lines.contains("Proxy set to: 0 kept:1"));
    EXPECT_TRUE(lines.contains("Proxy set to: 2 srv:8080"));
    EXPECT_TRUE(lines.contains("DBG: Proxy username/password set"));
    EXPECT_TRUE(lines.contains("Proxy set to: 2 http://srv:3128"));
    EXPECT_FALSE(logText().contains(password));
    EXPECT_FALSE(logText().contains("Secret-4711"));
}

TEST_F(WindowTest, WithoutAWorkingControlEveryTransferEndsAtOnce) {
    inet::Inet::FailStartForTests(true);
    MakeWindow();
    w->ApplyProxy();
    EXPECT_TRUE(logged().last().endsWith("(339) in ApplyProxy of module fSHAREDInternet"));
    inet::Inet::FailStartForTests(false);  // the flag stays for the window's life
    EXPECT_EQ(w->OpenURL(http->Url("/empty"), true), "");
    EXPECT_EQ(events, QStringList{"NoInternet"});
    events.clear();
    writeBytes(path("old.bin"), "old");
    w->DownloadFile(http->Url("/empty"), path("old.bin"), true);
    EXPECT_EQ(events, (QStringList{"DownloadFinished", "NoInternet"}));
    EXPECT_EQ(readBytes(path("old.bin")), "old") << "nothing came, so nothing is replaced";
}

}  // namespace
