// The update checker against servers and proxies that fail in the ways real ones do:
// it says why, in the log and in its status line; it reads proxy texts as a user types
// them; it keeps the bytes the server meant; its proxy passwords may hold any letter.
#include "core/makersettings.h"
#include "online/internet.h"
#include "online/onlinefw.h"
#include "online/proxysetup.h"
#include "online/scrambler.h"
#include "online/updater.h"
#include "tests/online/onlinetest.h"
#include "tests/online/peers.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace online_test;

namespace {

// The gzip form of `bytes`, as gzip writes it.
QByteArray GzipOf(const QByteArray& bytes) {
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    gzip.waitForStarted();
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return gzip.readAllStandardOutput();
}

class RealPeersTest : public OnlineTest {
protected:
    static void SetUpTestSuite() {
        http = new HttpPeer();
        proxy = new HttpPeer(false, QString(), "opal:s3cret-Pw");
        pki = new TestPki();
        if (pki->ok()) {
            expired = new HttpPeer(true, pki->Expired());
            wrongHost = new HttpPeer(true, pki->WrongHost());
            selfSigned = new HttpPeer(true);
        }
    }
    static void TearDownTestSuite() {
        for (HttpPeer** peer : {&http, &proxy, &expired, &wrongHost, &selfSigned}) {
            delete *peer;
            *peer = nullptr;
        }
        delete pki;
        pki = nullptr;
    }
    void SetUp() override {
        OnlineTest::SetUp();
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy", "all_proxy"})
            env.push_back(std::make_unique<ScopedEnv>(name, QString()));
        if (pki->ok()) env.push_back(std::make_unique<ScopedEnv>("SSL_CERT_FILE", pki->Authority()));
        updater = std::make_shared<fSHAREDUpdater>();
        updater->StatusChanged = [this](const QString& s) { statuses << s; };
        updater->UpdateFilename = "OpalrunUpd.exe";
    }
    void TearDown() override {
        if (updater) updater->Release();
        updater.reset();
        OnlineTest::TearDown();
        env.clear();
    }
    static void UseProxy(const QString& server, const QString& port, const QString& user = QString(),
                         const QString& password = QString()) {
        settings().sSet("ProxyType", rt::Variant::Long(2));
        settings().sSet("ProxyServer", server);
        settings().sSet("ProxyPort", port);
        settings().sSet("ProxyUser", user);
        settings().sSet("ProxyPwd", modFW::Encrypt().Encrypt(password));
    }
    static void NoProxy() { settings().sSet("ProxyType", rt::Variant::Long(1)); }
    static QString ProxyPort() { return QString::number(proxy->port()); }
    bool Check(const QString& url) {
        statuses.clear();
        return updater->CheckForUpdate(true, url, http->Url("/versions/details.txt"), "OpalrunUpd.exe", "1.0.13");
    }
    bool Download(const QString& url) {
        statuses.clear();
        updater->ProgURL = url;
        updater->cmdDownload.PerformClick();
        return !boxes.empty();
    }
    QString StatusLine() const { return statuses.isEmpty() ? QString("<none>") : statuses.back(); }

    static HttpPeer *http, *proxy, *expired, *wrongHost, *selfSigned;
    static TestPki* pki;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::shared_ptr<fSHAREDUpdater> updater;
    QStringList statuses;
};
HttpPeer* RealPeersTest::http = nullptr;
HttpPeer* RealPeersTest::proxy = nullptr;
HttpPeer* RealPeersTest::expired = nullptr;
HttpPeer* RealPeersTest::wrongHost = nullptr;
HttpPeer* RealPeersTest::selfSigned = nullptr;
TestPki* RealPeersTest::pki = nullptr;

// A failed check and a failed download name their reason in the log and after the
// status line's text, and never the proxy's credentials.
TEST_F(RealPeersTest, AFailedCheckOrDownloadSaysWhyInTheLogAndTheStatusLine) {
    const QString failed = "Update check failed. Visit " + makersettings::MakerHost() + " to update this program manually.";
    http->Put("v.txt", "1.0.14\n" + http->Url("/file/p.exe").toUtf8() + "\n");
    http->Put("p.exe", QByteArray(30000, 'p'));
    proxy->Put("v.txt", "1.0.14\n" + http->Url("/file/p.exe").toUtf8() + "\n");
    const QString closed = "127.0.0.1:" + QString::number(FreePort());
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString check, download;  // addresses
        const char* reason;       // what the reason says
    };
    std::vector<Case> cases = {
        {"a closed port", NoProxy, "http://" + closed + "/v.txt", "http://" + closed + "/p.exe", "Failed to connect"},
        {"a missing file", NoProxy, http->Url("/code/404"), http->Url("/code/404"), "status 404"},
        {"the proxy refuses the password", [] { UseProxy("127.0.0.1", ProxyPort(), "opal", "wrong"); },
         http->Url("/versions/v.txt"), http->Url("/file/p.exe"), "proxy refused the request (status 407)"},
        {"a bad proxy syntax", [] { UseProxy("127.0.0.1", "31 28"); }, http->Url("/versions/v.txt"),
         http->Url("/file/p.exe"), "Unsupported proxy syntax in '127.0.0.1:31 28'"},
        {"credentials in a bad proxy address",
         [] { UseProxy("http://opal:Secret-4711@127.0.0.1", "31 28"); }, http->Url("/versions/v.txt"),
         http->Url("/file/p.exe"), "Unsupported proxy syntax in 'http://127.0.0.1:31 28'"},
    };
    if (pki->ok()) {
        cases.push_back({"an expired certificate", NoProxy, expired->Url("/versions/v.txt"),
                         expired->Url("/file/p.exe"), "certificate has expired"});
        cases.push_back({"another host's certificate", NoProxy, wrongHost->Url("/versions/v.txt"),
                         wrongHost->Url("/file/p.exe"), "subject name"});
        cases.push_back({"a self-signed certificate", NoProxy, selfSigned->Url("/versions/v.txt"),
                         selfSigned->Url("/file/p.exe"), "self-signed certificate"});
    }
    updater->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const qsizetype start = logged().size();
        EXPECT_FALSE(Check(c.check));
        EXPECT_TRUE(StatusLine().startsWith(failed + " (")) << StatusLine().toStdString();
        EXPECT_TRUE(StatusLine().contains(c.reason)) << StatusLine().toStdString();
        EXPECT_EQ(updater->lblUpdate.Caption(), "Could not retrieve update status");
        QStringList lines = logged().mid(start);
        const qsizetype at = lines.indexOf("Could not retrieve information from the update server.");
        ASSERT_GE(at, 0) << lines.join("\n").toStdString();
        ASSERT_LT(at + 1, lines.size());
        EXPECT_TRUE(lines[at + 1].startsWith("The transfer failed: ")) << lines[at + 1].toStdString();
        EXPECT_TRUE(lines[at + 1].contains(c.reason)) << lines[at + 1].toStdString();

        EXPECT_FALSE(Download(c.download));
        EXPECT_TRUE(StatusLine().startsWith("Error - Download failed. (")) << StatusLine().toStdString();
        EXPECT_TRUE(StatusLine().contains(c.reason)) << StatusLine().toStdString();
        lines = logged().mid(start);
        EXPECT_EQ(lines.filter("Download failed: ").filter(c.reason).size(), 1) << lines.join("\n").toStdString();
        EXPECT_FALSE(logText().contains("Secret-4711"));
        EXPECT_FALSE(QFileInfo::exists(path("OpalrunUpd.exe")));
    }
    if (!pki->ok()) GTEST_SKIP() << "the openssl tool is missing or failed: the certificate cases did not run";
}

// Blanks typed around the proxy's server and port are no part of them, and credentials
// typed into the server's box reach the proxy but not the log.
TEST_F(RealPeersTest, ProxyTextsAreTakenAsAUserMeantThem) {
    proxy->Put("v.txt", "1.0.14\nhttp://h/p.exe\n");  // the proxy answers as the server
    const struct {
        const char* name;
        QString server, port, user, password;
    } cases[] = {
        {"blanks around both", "  127.0.0.1 ", " " + ProxyPort() + "  ", "opal", "s3cret-Pw"},
        {"credentials in the server's box", "http://opal:s3cret-Pw@127.0.0.1", ProxyPort(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseProxy(c.server, c.port, c.user, c.password);
        EXPECT_TRUE(Check(http->Url("/versions/v.txt"))) << StatusLine().toStdString();
        EXPECT_EQ(updater->lblUpdate.Caption(), "Version 1.0.14 is available!");
        EXPECT_FALSE(logText().contains("s3cret-Pw"));
    }
    EXPECT_TRUE(logged().contains("Proxy set to: 2 http://127.0.0.1:" + ProxyPort())) << logText().toStdString();
}

// A server that sends its files compressed though nobody asked: the version file, the
// details and the package are what the server meant, not what it sent.
TEST_F(RealPeersTest, CompressedAnswersAreReadAndSavedAsTheServerMeantThem) {
    NoProxy();
    QByteArray package(40000, '\0');  // hardly compressible, so the compressed form passes for a package
    QRandomGenerator random(38);
    for (char& b : package) b = static_cast<char>(random.bounded(256));
    http->Put("p.exe", package);
    http->Put("v.txt", "1.0.14\n" + http->Url("/gzip/p.exe").toUtf8() + "\n");
    http->Put("details.txt", "1.0.14\nFaster downloads");
    EXPECT_TRUE(updater->CheckForUpdate(true, http->Url("/gzip/v.txt"), http->Url("/gzip/details.txt"),
                                        "OpalrunUpd.exe", "1.0.13"));
    EXPECT_EQ(updater->ProgURL, http->Url("/gzip/p.exe"));
    updater->cmdShowDetail.PerformClick();
    EXPECT_EQ(updater->txtDetails.Text(), "1.0.14\r\nFaster downloads");
    EXPECT_TRUE(Download(updater->ProgURL)) << StatusLine().toStdString();
    EXPECT_TRUE(readBytes(path("OpalrunUpd.exe")) == package) << "saved " << QFileInfo(path("OpalrunUpd.exe")).size();
}

// The same from nginx with `gzip_static always`, which sends a stored .gz to whoever asks.
TEST_F(RealPeersTest, ANginxThatSendsItsStoredGzipAlwaysGivesTheFileItself) {
    if (!NginxPeer::available()) GTEST_SKIP() << "nginx is not installed";
    NoProxy();
    const NginxPeer nginx;
    ASSERT_GT(nginx.port(), 0);
    QByteArray package(40000, '\0');
    QRandomGenerator random(4107);
    for (char& b : package) b = static_cast<char>(random.bounded(256));
    const QByteArray version = "1.0.14\n" + nginx.Url("/OpalrunUpd.exe").toUtf8() + "\n";
    auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(nginx.folder() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Only the compressed forms hold the right texts: what comes must be them, decoded.
    put("v.txt", "0.0.1\nhttp://h/wrong.exe\n");
    put("v.txt.gz", GzipOf(version));
    put("OpalrunUpd.exe", QByteArray(30000, 'w'));
    put("OpalrunUpd.exe.gz", GzipOf(package));
    EXPECT_TRUE(Check(nginx.Url("/v.txt"))) << StatusLine().toStdString();
    EXPECT_EQ(updater->ProgURL, nginx.Url("/OpalrunUpd.exe"));
    EXPECT_TRUE(Download(updater->ProgURL)) << StatusLine().toStdString();
    EXPECT_TRUE(readBytes(path("OpalrunUpd.exe")) == package) << "saved " << QFileInfo(path("OpalrunUpd.exe")).size();
}

// Passwords with letters beyond what the shift can hold are stored scrambled, survive
// the settings file, and reach the proxy as typed (UTF-8).
TEST_F(RealPeersTest, ProxyPasswordsOfAnyLettersAreStoredAndSentAsTyped) {
    for (const QString& password :
         {QStringLiteral("Stra\u00DFe12"), QStringLiteral("has\u0142o"), QStringLiteral("\u043F\u0430\u0440\u043E\u043B\u044C")}) {
        SCOPED_TRACE(password.toUtf8().toHex().toStdString());  // never the password itself
        const HttpPeer asking(false, QString(), "opal:" + password.toUtf8());
        asking.Put("v.txt", "1.0.14\nhttp://h/p.exe\n");
        settings().DeleteAllSettings();
        boxes.clear();
        {
            fSHAREDProxy dialog;
            dialog.Show();
            dialog.optNamed.SetValue(true);
            dialog.txtServer.SetText("127.0.0.1");
            dialog.txtPort.SetText(QString::number(asking.port()));
            dialog.txtUser.SetText("opal");
            dialog.txtPassword.SetText(password);
            dialog.txtPassword2.SetText(password);
            dialog.cmdOK.PerformClick();
            EXPECT_TRUE(boxes.empty()) << "no refusal";
            EXPECT_FALSE(dialog.Visible());
            dialog.Unload();
        }
        const QString stored = settings().sGet("ProxyPwd", QString()).CStr();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_GT(stored[0].unicode(), 127) << "stored in the scrambled form";
        ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
        EXPECT_FALSE(QString::fromUtf8(readBytes(path("Opalrun.ini"))).contains(password));
        settings().DeleteAllSettings();
        settings().LoadSettings(path("Opalrun.ini"));
        EXPECT_TRUE(modFW::Decrypt().Decrypt(settings().sGet("ProxyPwd", QString()).CStr()) == password);
        EXPECT_TRUE(Check(http->Url("/versions/v.txt"))) << StatusLine().toStdString();
        EXPECT_FALSE(logText().contains(password));
    }
}

}  // namespace
