#include "tests/online/peers.h"

#include "platform/forms/application.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace online_test {

namespace {
constexpr int kStartMs = 15000;
const QString kPython = QStringLiteral("/usr/bin/python3");  // the one with pyftpdlib
}  // namespace

namespace {
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

Peer::~Peer() {
    if (!process_) return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

bool Peer::Launch(const QString& program, const QStringList& arguments, const QByteArray& ready) {
    forms::EnsureApplication();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(program, arguments);
    if (!process_->waitForStarted(kStartMs)) return false;
    while (!output_.contains(ready)) {
        if (!process_->waitForReadyRead(kStartMs)) return false;
        output_ += process_->readAll();
    }
    // Later output is read and dropped while the tests process events, so that a
    // chatty peer never blocks on a full pipe.
    QObject::connect(process_.get(), &QProcess::readyRead, process_.get(), [p = process_.get()] { p->readAll(); });
    return true;
}

QString TlsCertificate() {
    return QFileInfo(QStringLiteral(ONLINE_TEST_SERVER)).path() + QStringLiteral("/loopback-tls.pem");
}

HttpPeer::HttpPeer(bool tls, const QString& certificate, const QByteArray& proxyCredentials) : tls_(tls) {
    QStringList arguments{QStringLiteral(ONLINE_TEST_SERVER), dir_.path()};
    if (tls) arguments << QStringLiteral("--tls") << (certificate.isEmpty() ? TlsCertificate() : certificate);
    if (!proxyCredentials.isEmpty())
        arguments << QStringLiteral("--proxy-auth") << QString::fromLatin1(proxyCredentials.toHex());
    if (!Launch(kPython, arguments, "\n")) {
        ADD_FAILURE() << "the HTTP test server did not start: " << output_.toStdString();
        return;
    }
    const QByteArray line = output_.left(output_.indexOf('\n'));
    port_ = line.mid(line.indexOf(' ') + 1).toInt();
}

void HttpPeer::Put(const QString& name, const QByteArray& bytes) const {
    QFile f(dir_.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString HttpPeer::Url(const QString& path) const {
    return (tls_ ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port_) + path;
}

int HttpPeer::Hits(const QString& path) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address = Loopback(port_);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET /hits" + path.toUtf8() + " HTTP/1.0\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) == request.size()) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, n);
        }
    }
    ::close(fd);
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? -1 : reply.mid(body + 4).toInt();
}

FtpPeer::FtpPeer() {
    const int port = FreePort();
    if (!Launch(kPython, {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(port), "-d", dir_.path()},
                ">>> starting FTP server")) {
        ADD_FAILURE() << "the FTP server did not start: " << output_.toStdString();
        return;
    }
    port_ = port;
}

void FtpPeer::Put(const QString& relative, const QByteArray& bytes) const {
    const QString file = dir_.path() + "/" + relative;
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

ProxyPeer::ProxyPeer(const QString& user, const QString& password) {
    const int port = FreePort();
    const QString conf = dir_.path() + "/tinyproxy.conf";
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "no proxy configuration";
        return;
    }
    f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nBasicAuth %2 %3\nLogLevel Info\n"
                           "MaxClients 20\nTimeout 60\n")
                .arg(port)
                .arg(user, password)
                .toUtf8());
    f.close();
    if (!Launch(QStringLiteral("tinyproxy"), {"-d", "-c", conf}, "Accepting connections")) {
        ADD_FAILURE() << "the proxy did not start: " << output_.toStdString();
        return;
    }
    port_ = port;
}

namespace {
const QString kNginx = QStringLiteral("/usr/sbin/nginx");
}  // namespace

bool NginxPeer::available() { return QFileInfo(kNginx).isExecutable(); }

NginxPeer::NginxPeer() {
    if (!available()) return;
    const int port = FreePort();
    const QString d = dir_.path();
    QDir().mkpath(d + "/www");
    QDir().mkpath(d + "/tmp");
    QFile conf(d + "/nginx.conf");
    if (!conf.open(QIODevice::WriteOnly)) return;
    // In the foreground, one process, everything in the temporary folder; "user" counts
    // only for root, which the workers would otherwise leave for a user that cannot read it.
    conf.write(QStringLiteral("daemon off;\nmaster_process off;\nuser root;\nerror_log %1/error.log;\n"
                              "pid %1/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                              "  client_body_temp_path %1/tmp;\n  proxy_temp_path %1/tmp;\n  fastcgi_temp_path %1/tmp;\n"
                              "  uwsgi_temp_path %1/tmp;\n  scgi_temp_path %1/tmp;\n"
                              "  server {\n    listen 127.0.0.1:%2;\n    root %1/www;\n    gzip_static always;\n  }\n}\n")
                   .arg(d)
                   .arg(port)
                   .toUtf8());
    conf.close();
    forms::EnsureApplication();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(kNginx, {"-c", conf.fileName(), "-p", d, "-e", d + "/error.log"});
    if (!process_->waitForStarted(kStartMs)) return;
    // It says nothing when it is ready: it is once it takes a connection.
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up) {
            port_ = port;
            return;
        }
        process_->waitForFinished(50);
    }
    ADD_FAILURE() << "nginx did not start: " << process_->readAll().toStdString();
}

QString NginxPeer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + path;
}

TestPki::TestPki() {
    const QString d = dir_.path();
    ok_ = Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Opalrun Test CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
          Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               d + "/host.key", "-out", d + "/host.csr", "-subj", "/CN=loopback"}) &&
          Issue("good", "IP:127.0.0.1", 2) && Issue("expired", "IP:127.0.0.1", -1) &&
          Issue("wronghost", "DNS:elsewhere.example", 2) && QDir().mkpath(AuthorityFolder()) &&
          QFile::copy(Authority(), AuthorityFolder() + "/ca.pem") && Run({"rehash", AuthorityFolder()});
}

bool TestPki::Run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(kStartMs) || !openssl.waitForFinished(kStartMs)) return false;
    return openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

bool TestPki::Issue(const QString& name, const QString& altName, int days) {
    const QString d = dir_.path();
    QFile extensions(d + "/" + name + ".cnf");
    if (!extensions.open(QIODevice::WriteOnly)) return false;
    extensions.write("subjectAltName=" + altName.toUtf8() + "\n");
    extensions.close();
    if (!Run({"x509", "-req", "-in", d + "/host.csr", "-CA", Authority(), "-CAkey", d + "/ca.key", "-CAcreateserial",
              "-out", d + "/" + name + ".crt", "-days", QString::number(days), "-extfile", extensions.fileName()}))
        return false;
    QFile certificate(d + "/" + name + ".crt"), key(d + "/host.key"), both(d + "/" + name + ".pem");
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly) || !both.open(QIODevice::WriteOnly))
        return false;
    both.write(certificate.readAll() + key.readAll());
    return true;
}

ScopedEnv::ScopedEnv(const char* name, const QString& value) : name_(name) {
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

}  // namespace online_test
