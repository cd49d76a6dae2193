// The internet transfer control against real peers on 127.0.0.1.
#include "platform/inet/inet.h"
#include "platform/runtime/error.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace online_test;
using testing_support::ErrorOf;

namespace {

class InetTest : public OnlineTest {
protected:
    static void SetUpTestSuite() { http = new HttpPeer(); }
    static void TearDownTestSuite() {
        delete http;
        http = nullptr;
    }

    void SetUp() override {
        OnlineTest::SetUp();
        control = std::make_unique<inet::Inet>();
        control->StateChanged = [this](int state) { states.push_back(state); };
    }
    void TearDown() override {
        control.reset();
        inet::Inet::FailStartForTests(false);
        OnlineTest::TearDown();
    }

    bool Ended() const {
        return !states.empty() && (states.back() == inet::icResponseCompleted || states.back() == inet::icError);
    }
    // Runs one GET to its end; the last state.
    int Get(const QString& url) {
        states.clear();
        control->Execute(url, QStringLiteral("GET"));
        EXPECT_TRUE(WaitFor([&] { return Ended(); }));
        return states.empty() ? 0 : states.back();
    }
    QByteArray Body() {
        QByteArray all;
        for (;;) {
            const std::vector<uint8_t> chunk = control->GetChunk(1024);
            if (chunk.empty()) return all;
            EXPECT_LE(chunk.size(), 1024u);
            all.append(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size()));
        }
    }

    static HttpPeer* http;
    std::unique_ptr<inet::Inet> control;
    std::vector<int> states;
};
HttpPeer* InetTest::http = nullptr;

QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST_F(InetTest, AGetRunsThroughTheStatesInOrderAndGivesTheBodyInChunks) {
    const QByteArray body = Pattern(2500);
    http->Put("exact.bin", body);
    EXPECT_EQ(Get(http->Url("/file/exact.bin")), inet::icResponseCompleted);
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    EXPECT_EQ(states, expected);
    EXPECT_FALSE(control->StillExecuting());
    EXPECT_EQ(control->ResponseCode(), 200);
    EXPECT_EQ(control->GetHeader("content-length"), "2500");
    EXPECT_EQ(control->GetHeader("X-None"), "");
    EXPECT_EQ(control->ResponseInfo(), "");
    EXPECT_EQ(Body(), body);
    EXPECT_TRUE(control->GetChunk(1024).empty());
}

// Error pages complete like any response; only a success status says the request worked.
TEST_F(InetTest, BodiesWithoutLengthEmptyBodiesRedirectsAndErrorPagesAllComplete) {
    http->Put("page.txt", "hello there");
    struct Case {
        const char* path;
        int code;
        QByteArray body;
        const char* length;
        bool succeeded;
    } cases[] = {
        {"/nolength/page.txt", 200, "hello there", "", true},
        {"/empty", 200, "", "0", true},
        {"/redirect/page.txt", 200, "hello there", "11", true},
        {"/missing", 404, "not found", "9", false},
        {"/code/407", 407, "", "0", false},
        {"/code/503", 503, "", "0", false},
        {"/code/204", 204, "", "0", true},
        {"/code/304", 304, "", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Get(http->Url(c.path)), inet::icResponseCompleted);
        EXPECT_EQ(control->ResponseCode(), c.code);
        EXPECT_EQ(control->ResponseSucceeded(), c.succeeded);
        EXPECT_EQ(control->GetHeader("Content-Length"), c.length);
        EXPECT_EQ(Body(), c.body);
    }
    EXPECT_EQ(Get(QStringLiteral("http://127.0.0.1:") + QString::number(FreePort()) + "/"), inet::icError);
    EXPECT_FALSE(control->ResponseSucceeded());
}

// A body kept in memory has a ceiling: an endless one, or one whose stated length is
// beyond it, fails as soon as that is known. A body for a local file is written there
// as it arrives and nothing of it is kept.
TEST_F(InetTest, ABodyKeptInMemoryHasACeilingAndOneForAFileIsWrittenAsItArrives) {
    const int64_t cap = inet::icLargestBodyInMemory;
    struct Case {
        QString path;
        int last;
    } cases[] = {
        {"/endless", inet::icError},
        {"/big/" + QString::number(int64_t(10) << 30), inet::icError},  // a stated 10 GiB
        {"/big/" + QString::number(cap + 1), inet::icError},
        {"/big/" + QString::number(cap), inet::icResponseCompleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Get(http->Url(c.path)), c.last);
        if (c.last == inet::icError) {
            EXPECT_TRUE(control->ResponseInfo().contains("larger than")) << control->ResponseInfo().toStdString();
            EXPECT_LE(control->BytesReceived(), cap);
        } else {
            EXPECT_EQ(Body().size(), cap);
        }
    }

    const QString local = path("body.bin");
    writeBytes(local, "older and longer than nothing");
    states.clear();
    control->Execute(http->Url("/big/" + QString::number(3 * cap)), "GET", local);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icResponseCompleted) << control->ResponseInfo().toStdString();
    EXPECT_TRUE(control->ResponseSucceeded());
    EXPECT_EQ(control->BytesReceived(), 3 * cap);
    EXPECT_TRUE(control->GetChunk(1024).empty()) << "nothing of it is held";
    const QByteArray written = readBytes(local);
    ASSERT_EQ(written.size(), 3 * cap);
    for (qsizetype i : {qsizetype(0), qsizetype(255), qsizetype(256), written.size() - 1})
        EXPECT_EQ(static_cast<uint8_t>(written[i]), i % 256) << i;

    // A file that cannot be made fails the request.
    states.clear();
    control->Execute(http->Url("/empty"), "GET", path("no/such/folder/x.bin"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icError);
    EXPECT_TRUE(control->ResponseInfo().contains("no/such/folder/x.bin"));
}

// A body that the owner's file does not take fails the request, and the text names the
// download, as the owner's file has no name here.
TEST_F(InetTest, AWriteErrorOnAnOwnersFileNamesTheDownload) {
    http->Put("write.bin", Pattern(2500));
    // A file that may not grow: every write of the body fails.
    const int fd = ::memfd_create("download", MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW), 0) << std::strerror(errno);
    states.clear();
    control->Execute(http->Url("/file/write.bin"), "GET", fd);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icError);
    const QString info = control->ResponseInfo();
    EXPECT_TRUE(info.startsWith("Cannot write the download: ")) << info.toStdString();
    EXPECT_FALSE(info.contains("Cannot write :")) << info.toStdString();
    ::close(fd);
}

TEST_F(InetTest, OnlyWebAndFtpAddressesAreFollowedAndFailuresComeAsStateEleven) {
    const QString refused = QStringLiteral("http://127.0.0.1:") + QString::number(FreePort()) + "/";
    for (const QString& url : {http->Url("/tofile"), QStringLiteral("file:///etc/hostname"), QString(), refused,
                               QStringLiteral("gopher://127.0.0.1/")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(Get(url), inet::icError);
        EXPECT_FALSE(control->ResponseInfo().isEmpty());
        EXPECT_TRUE(control->GetChunk(1024).empty());
    }
}

TEST_F(InetTest, ASecondGetWhileOneRunsIsRefusedAndCancelDropsWhatWasQueued) {
    control->Execute(http->Url("/slow/1000/50"));
    EXPECT_TRUE(control->StillExecuting());
    EXPECT_EQ(ErrorOf([&] { control->Execute(http->Url("/empty")); }), inet::icErrStillExecuting);
    ASSERT_TRUE(WaitFor([&] { return !states.empty(); }));
    control->Cancel();
    EXPECT_FALSE(control->StillExecuting());
    const size_t seen = states.size();
    // Nothing of the cancelled request arrives any more; the next one runs.
    EXPECT_EQ(Get(http->Url("/empty")), inet::icResponseCompleted);
    EXPECT_EQ(states.front(), inet::icHostResolvingHost);
    EXPECT_GE(seen, 1u);
}

TEST_F(InetTest, AServerThatHangsUpBeforeAnyResponseIsReportedWhenTheResponseIsRead) {
    EXPECT_EQ(Get(http->Url("/close")), inet::icResponseCompleted);
    EXPECT_EQ(ErrorOf([&] { control->GetChunk(1024); }), inet::icErrConnectionReset);
    EXPECT_EQ(control->GetHeader("Content-Length"), "");
}

TEST_F(InetTest, AStalledTransferEndsAfterTheRequestTimeoutWithTheTimeoutError) {
    control->SetRequestTimeout(1);
    EXPECT_EQ(Get(http->Url("/stall")), inet::icError);
    EXPECT_EQ(ErrorOf([&] { control->ResponseInfo(); }), inet::icErrTimedOut);
}

TEST_F(InetTest, ASlowBodySaysItIsStillReceivingAtLeastOnceASecond) {
    // 3000 bytes in pieces of 100 every 80 ms: about 2.4 seconds of body.
    EXPECT_EQ(Get(http->Url("/slow/3000/80")), inet::icResponseCompleted);
    EXPECT_GE(std::count(states.begin(), states.end(), inet::icReceivingResponse), 2);
    EXPECT_EQ(Body(), QByteArray(3000, 'x'));
}

// A body that keeps coming, but slower than the floor of 1 KB a second, ends once the
// request's time-out has passed below it, as a stalled one does: a byte a second more
// or less would hold a download for ever.
TEST_F(InetTest, ATransferSlowerThanTheFloorEndsAfterTheRequestTimeout) {
    control->SetRequestTimeout(2);
    QElapsedTimer clock;
    clock.start();
    // 100 bytes a second, for a thousand seconds.
    EXPECT_EQ(Get(http->Url("/slow/100000/1000")), inet::icError);
    EXPECT_EQ(ErrorOf([&] { control->ResponseInfo(); }), inet::icErrTimedOut);
    EXPECT_LT(clock.elapsed(), testing_support::kWellBeforeAMinuteMs);
}

// A library that refuses an option that keeps the transfer safe (an older one knows no
// rule for the schemes of redirects) runs no transfer at all, and says which option it
// was; one that refuses an option that only adds a report runs it.
TEST_F(InetTest, ARefusedSafetyOptionStopsTheRequestBeforeItStarts) {
    http->Put("opt.txt", "the body");
    const struct {
        const char* option;
        bool runs;
    } cases[] = {{"REDIR_PROTOCOLS_STR", false}, {"PROTOCOLS_STR", false}, {"LOW_SPEED_LIMIT", false},
                 {"NOSIGNAL", false},            {"PREREQFUNCTION", true}, {"BUFFERSIZE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        inet::Inet::RefuseOptionForTests(c.option);
        const QString name = QStringLiteral("/file/opt.txt");
        const int hits = http->Hits(name);
        const int last = Get(http->Url(name));
        inet::Inet::RefuseOptionForTests({});
        if (c.runs) {
            EXPECT_EQ(last, inet::icResponseCompleted);
            EXPECT_EQ(Body(), "the body");
            continue;
        }
        EXPECT_EQ(last, inet::icError);
        EXPECT_TRUE(control->ResponseInfo().contains(c.option)) << control->ResponseInfo().toStdString();
        EXPECT_TRUE(control->ResponseInfo().contains("not started"));
        EXPECT_EQ(http->Hits(name), hits) << "nothing reached the server";
        EXPECT_FALSE(control->StillExecuting());
    }
    // The next request runs with every option.
    EXPECT_EQ(Get(http->Url("/file/opt.txt")), inet::icResponseCompleted);
}

// A server that sends its body compressed though nobody asked (a stored .gz sent
// whatever the request accepts): the owner gets the body the server meant, in memory
// and in a file, and no length that counts the compressed bytes.
TEST_F(InetTest, ABodySentCompressedUnaskedIsHandedOverDecoded) {
    const QByteArray text = "1.0.14\r\nhttp://h/Upd@@@.exe\r\n" + Pattern(40000);
    http->Put("packed.txt", text);
    EXPECT_EQ(Get(http->Url("/gzip/packed.txt")), inet::icResponseCompleted);
    EXPECT_EQ(control->GetHeader("Content-Encoding"), "gzip");
    EXPECT_EQ(control->GetHeader("Content-Length"), "") << "it counted the compressed bytes";
    EXPECT_FALSE(control->GetHeader().contains("Content-Length"));
    EXPECT_TRUE(Body() == text);
    states.clear();
    control->Execute(http->Url("/gzip/packed.txt"), "GET", path("packed.bin"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icResponseCompleted);
    EXPECT_TRUE(readBytes(path("packed.bin")) == text);
    EXPECT_EQ(control->BytesReceived(), text.size());
    // What it asks for: the body unencoded, and who asks.
    EXPECT_EQ(Get(http->Url("/headers")), inet::icResponseCompleted);
    const QByteArray asked = Body();
    EXPECT_TRUE(asked.contains("Accept-Encoding: identity\n")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("User-Agent: Opalrun/")) << asked.toStdString();
}

// A proxy typed with its credentials in the address ("http://user:secret@host"), which the
// transfer library accepts, never shows them in a failure's text.
TEST_F(InetTest, AFailureTextNeverShowsTheProxysCredentials) {
    EXPECT_EQ(inet::ProxyWithoutCredentials("http://opal:Secret-4711@127.0.0.1:3128"), "http://127.0.0.1:3128");
    EXPECT_EQ(inet::ProxyWithoutCredentials("opal:Secret-4711@127.0.0.1:3128"), "127.0.0.1:3128");
    EXPECT_EQ(inet::ProxyWithoutCredentials("127.0.0.1:3128"), "127.0.0.1:3128");
    EXPECT_EQ(inet::ProxyWithoutCredentials("http://127.0.0.1:3128/p@th"), "http://127.0.0.1:3128/p@th");
    control->SetAccessType(inet::icNamedProxy);
    for (const char* typed : {"http://opal:Secret-4711@127.0.0.1 :3128", "opal:Secret-4711@127.0.0.1:31 28"}) {
        SCOPED_TRACE(inet::ProxyWithoutCredentials(typed).toStdString());
        control->SetProxy(typed);
        EXPECT_EQ(Get(http->Url("/empty")), inet::icError);
        const QString info = control->ResponseInfo();
        EXPECT_TRUE(info.contains("proxy")) << info.toStdString();
        EXPECT_FALSE(info.contains("Secret-4711")) << info.toStdString();
    }
}

TEST_F(InetTest, AControlThatCannotStartRaises339) {
    inet::Inet::FailStartForTests(true);
    inet::Inet broken;
    EXPECT_EQ(ErrorOf([&] { broken.SetAccessType(inet::icDirect); }), inet::icErrNotRegistered);
    EXPECT_EQ(ErrorOf([&] { broken.Execute(http->Url("/empty")); }), inet::icErrNotRegistered);
}

// --- https ---------------------------------------------------------------------------------

class InetTlsTest : public InetTest {
protected:
    static void SetUpTestSuite() {
        InetTest::SetUpTestSuite();
        https = new HttpPeer(true);
    }
    static void TearDownTestSuite() {
        delete https;
        https = nullptr;
        InetTest::TearDownTestSuite();
    }
    void SetUp() override {
        InetTest::SetUp();
        inet::Inet::SetCertificateFileForTests(TlsCertificate());
    }
    void TearDown() override {
        inet::Inet::SetCertificateFileForTests({});
        InetTest::TearDown();
    }
    static QString Goto(const QString& address) {
        return https->Url("/goto/" + QString::fromLatin1(QUrl::toPercentEncoding(address)));
    }
    static HttpPeer* https;
};
HttpPeer* InetTlsTest::https = nullptr;

// A server reached over https cannot hand the transfer to plain text (or to ftp); it
// may send it on to another https address.
TEST_F(InetTlsTest, ATransferThatStartsOnHttpsStaysOnHttps) {
    http->Put("plain.txt", "sent in the clear");
    https->Put("safe.txt", "sent over tls");
    EXPECT_EQ(Get(https->Url("/file/safe.txt")), inet::icResponseCompleted);
    EXPECT_EQ(Body(), "sent over tls");
    EXPECT_EQ(Get(https->Url("/redirect/safe.txt")), inet::icResponseCompleted);
    EXPECT_EQ(Body(), "sent over tls");
    EXPECT_EQ(Get(Goto(https->Url("/file/safe.txt"))), inet::icResponseCompleted);
    EXPECT_EQ(Body(), "sent over tls");
    for (const QString& elsewhere : {http->Url("/file/plain.txt"), QStringLiteral("ftp://127.0.0.1:1/x")}) {
        SCOPED_TRACE(elsewhere.toStdString());
        EXPECT_EQ(Get(Goto(elsewhere)), inet::icError);
        EXPECT_FALSE(control->ResponseSucceeded());
        EXPECT_TRUE(control->GetChunk(1024).empty());
    }
    EXPECT_EQ(http->Hits("/file/plain.txt"), 0) << "the plain server was never asked";
    // Plain http may be sent on to https.
    EXPECT_EQ(Get(http->Url("/goto/" + QString::fromLatin1(QUrl::toPercentEncoding(https->Url("/file/safe.txt"))))),
              inet::icResponseCompleted);
    EXPECT_EQ(Body(), "sent over tls");
    // The peer's certificate is checked: without the test's own, it is refused.
    inet::Inet::SetCertificateFileForTests({});
    EXPECT_EQ(Get(https->Url("/file/safe.txt")), inet::icError);
}

// --- FTP ---------------------------------------------------------------------------------

class InetFtpTest : public InetTest {
protected:
    static void SetUpTestSuite() {
        InetTest::SetUpTestSuite();
        ftp = new FtpPeer();
    }
    static void TearDownTestSuite() {
        delete ftp;
        ftp = nullptr;
        InetTest::TearDownTestSuite();
    }
    QString Server() const { return QStringLiteral("FTP://127.0.0.1:") + QString::number(ftp->port()); }
    static FtpPeer* ftp;
};
FtpPeer* InetFtpTest::ftp = nullptr;

// The folder and the file name are names as the server has them, blanks and percent
// signs included; the local path is a value of its own.
TEST_F(InetFtpTest, TheJobOfCdGetAndCloseWritesTheFileIntoTheLocalPath) {
    struct Case {
        const char* folder;
        const char* name;
    } cases[] = {{"/pub/", "file.zip"}, {"/pub/my dir/", "file one.zip"}, {"/", "100%20 sure.zip"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = Pattern(5000 + n);
        ftp->Put(QString(c.folder).mid(1) + c.name, body);
        const QString local = path(QString("got it %1.zip").arg(n++));
        states.clear();
        control->Execute(Server(), QStringLiteral("CD ") + c.folder);
        control->Execute(Server(), QStringLiteral("GET ") + c.name, local);
        EXPECT_EQ(ErrorOf([&] { control->Execute(Server(), "CLOSE"); }), 0);
        ASSERT_TRUE(WaitFor([&] { return Ended(); }));
        EXPECT_EQ(states.back(), inet::icResponseCompleted) << control->ResponseInfo().toStdString();
        EXPECT_TRUE(control->ResponseSucceeded());
        EXPECT_EQ(readBytes(local), body);
        EXPECT_EQ(control->BytesReceived(), body.size());
    }
    // Without a local file the body is kept for GetChunk.
    states.clear();
    control->Execute(Server(), "CD /pub/");
    control->Execute(Server(), "GET file.zip");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(Body(), Pattern(5000));
}

// "GET" alone fetches the file the address names (a version file kept on FTP), into
// memory or into a local file, rather than asking the server for a folder of that name.
TEST_F(InetFtpTest, GetAloneFetchesTheFileTheAddressNames) {
    ftp->Put("pub/version.txt", "1.0.14\nftp://h/Upd@@@.exe\n");
    EXPECT_EQ(Get(Server() + "/pub/version.txt"), inet::icResponseCompleted) << control->ResponseInfo().toStdString();
    EXPECT_TRUE(control->ResponseSucceeded());
    EXPECT_EQ(Body(), "1.0.14\nftp://h/Upd@@@.exe\n");

    states.clear();
    control->Execute(Server() + "/pub/version.txt", QStringLiteral("GET"), path("version.txt"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icResponseCompleted);
    EXPECT_EQ(readBytes(path("version.txt")), "1.0.14\nftp://h/Upd@@@.exe\n");
}

TEST_F(InetFtpTest, AMissingFileFails) {
    control->Execute(Server(), "CD /");
    control->Execute(Server(), "GET nothing.bin", path("x.bin"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icError);
    EXPECT_FALSE(control->ResponseInfo().isEmpty());
}

// --- A private certificate authority ------------------------------------------------------

class InetTrustTest : public InetTest {
protected:
    static void SetUpTestSuite() {
        InetTest::SetUpTestSuite();
        pki = new TestPki();
        if (!pki->ok()) return;
        good = new HttpPeer(true, pki->Good());
        expired = new HttpPeer(true, pki->Expired());
        wrongHost = new HttpPeer(true, pki->WrongHost());
        selfSigned = new HttpPeer(true);
        // https as a proxy: its own certificate is the private one's.
        secureProxy = new HttpPeer(true, pki->Good(), "opal:s3cret-Pw");
    }
    static void TearDownTestSuite() {
        for (HttpPeer** peer : {&good, &expired, &wrongHost, &selfSigned, &secureProxy}) {
            delete *peer;
            *peer = nullptr;
        }
        delete pki;
        pki = nullptr;
        InetTest::TearDownTestSuite();
    }
    void SetUp() override {
        InetTest::SetUp();
        // Whatever the machine's environment names, each case names its own.
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            unset.push_back(std::make_unique<ScopedEnv>(name, QString()));
        if (!pki->ok()) GTEST_SKIP() << "the openssl tool is missing or failed";
    }
    void TearDown() override {
        InetTest::TearDown();
        unset.clear();
    }
    std::vector<std::unique_ptr<ScopedEnv>> unset;
    static TestPki* pki;
    static HttpPeer *good, *expired, *wrongHost, *selfSigned, *secureProxy;
};
TestPki* InetTrustTest::pki = nullptr;
HttpPeer* InetTrustTest::good = nullptr;
HttpPeer* InetTrustTest::expired = nullptr;
HttpPeer* InetTrustTest::wrongHost = nullptr;
HttpPeer* InetTrustTest::selfSigned = nullptr;
HttpPeer* InetTrustTest::secureProxy = nullptr;

// The certificates are taken from the environment as curl's own tool takes them:
// CURL_CA_BUNDLE first, else SSL_CERT_FILE and SSL_CERT_DIR; else the system's store.
TEST_F(InetTrustTest, APrivateAuthorityIsTrustedThroughTheEnvironment) {
    good->Put("v.txt", "trusted");
    const QString none;  // unset
    const struct {
        const char* name;
        QString bundle, file, folder;
        bool trusted;
    } cases[] = {
        {"the system's store only", none, none, none, false},
        {"SSL_CERT_FILE", none, pki->Authority(), none, true},
        {"SSL_CERT_DIR", none, none, pki->AuthorityFolder(), true},
        {"CURL_CA_BUNDLE", pki->Authority(), none, none, true},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE", TlsCertificate(), pki->Authority(), none, false},
        {"an empty CURL_CA_BUNDLE counts as none", "", pki->Authority(), none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv bundle("CURL_CA_BUNDLE", c.bundle), file("SSL_CERT_FILE", c.file), folder("SSL_CERT_DIR", c.folder);
        EXPECT_EQ(Get(good->Url("/file/v.txt")), c.trusted ? inet::icResponseCompleted : inet::icError);
        if (c.trusted) {
            EXPECT_EQ(Body(), "trusted");
        } else {
            EXPECT_TRUE(control->ResponseInfo().contains("certificate")) << control->ResponseInfo().toStdString();
        }
    }
    // An https proxy is checked against the same certificates.
    ScopedEnv file("SSL_CERT_FILE", pki->Authority());
    secureProxy->Put("via.txt", "through the secure proxy");  // the proxy answers as the server
    control->SetAccessType(inet::icNamedProxy);
    control->SetProxy("https://127.0.0.1:" + QString::number(secureProxy->port()));
    control->SetUserName("opal");
    control->SetPassword("s3cret-Pw");
    EXPECT_EQ(Get(http->Url("/file/via.txt")), inet::icResponseCompleted) << control->ResponseInfo().toStdString();
    EXPECT_EQ(control->ResponseCode(), 200);
    EXPECT_EQ(Body(), "through the secure proxy");
    ScopedEnv unset("SSL_CERT_FILE", none);
    EXPECT_EQ(Get(http->Url("/file/via.txt")), inet::icError);
    EXPECT_TRUE(control->ResponseInfo().contains("certificate")) << control->ResponseInfo().toStdString();
}

// Each certificate fault fails the request and says which it was.
TEST_F(InetTrustTest, EachCertificateFaultFailsWithItsReason) {
    ScopedEnv file("SSL_CERT_FILE", pki->Authority());
    const struct {
        HttpPeer* peer;
        const char* reason;
    } cases[] = {
        {expired, "certificate has expired"},
        {wrongHost, "subject name"},
        {selfSigned, "self-signed certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(Get(c.peer->Url("/empty")), inet::icError);
        EXPECT_TRUE(control->ResponseInfo().contains(c.reason)) << control->ResponseInfo().toStdString();
    }
}

// --- Proxies ---------------------------------------------------------------------------------

class InetProxyTest : public InetFtpTest {
protected:
    static void SetUpTestSuite() {
        InetFtpTest::SetUpTestSuite();
        proxy = new ProxyPeer("opal", "s3cret-Pw");
    }
    static void TearDownTestSuite() {
        delete proxy;
        proxy = nullptr;
        InetFtpTest::TearDownTestSuite();
    }
    void TearDown() override {
        unsetenv("http_proxy");
        unsetenv("ftp_proxy");
        InetFtpTest::TearDown();
    }
    QString ProxyAddress() const { return QStringLiteral("127.0.0.1:") + QString::number(proxy->port()); }
    static ProxyPeer* proxy;
};
ProxyPeer* InetProxyTest::proxy = nullptr;

TEST_F(InetProxyTest, ANamedProxyGetsTheUserAndPasswordAsOptionsOfTheirOwn) {
    http->Put("via.txt", "through the proxy");
    struct Case {
        const char* user;
        const char* password;
        int code;
    } cases[] = {{"", "", 407}, {"opal", "wrong", 401}, {"opal", "s3cret-Pw", 200}};
    control->SetAccessType(inet::icNamedProxy);
    control->SetProxy(ProxyAddress());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);  // never the password: it stays out of every output
        control->SetUserName(c.user);
        control->SetPassword(c.password);
        EXPECT_EQ(Get(http->Url("/file/via.txt")), inet::icResponseCompleted);
        EXPECT_EQ(control->ResponseCode(), c.code);
        if (c.code == 200) {
            EXPECT_EQ(Body(), "through the proxy");
        }
        EXPECT_FALSE(control->ResponseInfo().contains("s3cret"));
    }
}

TEST_F(InetProxyTest, FtpGoesThroughTheNamedProxysTunnel) {
    ftp->Put("tunnel.bin", Pattern(3000));
    control->SetAccessType(inet::icNamedProxy);
    control->SetProxy(ProxyAddress());
    control->SetUserName("opal");
    control->SetPassword("s3cret-Pw");
    states.clear();
    control->Execute(Server(), "GET tunnel.bin", path("tunnel.bin"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icResponseCompleted) << control->ResponseInfo().toStdString();
    EXPECT_EQ(readBytes(path("tunnel.bin")), Pattern(3000));

    // Without the password the tunnel is refused, and the error shows no credentials.
    control->SetPassword("");
    control->SetUserName("");
    states.clear();
    control->Execute(Server(), "GET tunnel.bin", path("again.bin"));
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(states.back(), inet::icError);
    EXPECT_EQ(control->ResponseCode(), 407);
}

TEST_F(InetProxyTest, TheSystemProxyComesFromTheEnvironmentAndDirectIgnoresIt) {
    http->Put("env.txt", "env");
    setenv("http_proxy", ("http://" + ProxyAddress()).toUtf8().constData(), 1);
    control->SetAccessType(inet::icUseDefault);
    EXPECT_EQ(Get(http->Url("/file/env.txt")), inet::icResponseCompleted);
    EXPECT_EQ(control->ResponseCode(), 407);  // the proxy answered
    setenv("http_proxy", ("http://opal:s3cret-Pw@" + ProxyAddress()).toUtf8().constData(), 1);
    EXPECT_EQ(Get(http->Url("/file/env.txt")), inet::icResponseCompleted);
    EXPECT_EQ(control->ResponseCode(), 200);
    setenv("http_proxy", ("http://" + ProxyAddress()).toUtf8().constData(), 1);
    control->SetAccessType(inet::icDirect);
    EXPECT_EQ(Get(http->Url("/file/env.txt")), inet::icResponseCompleted);
    EXPECT_EQ(control->ResponseCode(), 200);
    EXPECT_EQ(Body(), "env");
}

}  // namespace
