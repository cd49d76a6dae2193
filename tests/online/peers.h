#pragma once
// Real peers on 127.0.0.1 for the transfer tests: the HTTP test server, an FTP server
// and a proxy with basic authentication, each a child process on a free port, started
// when asked and stopped with the object.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace online_test {

class Peer {
public:
    virtual ~Peer();
    int port() const { return port_; }
    bool running() const { return process_ && process_->state() == QProcess::Running; }

protected:
    // Starts the program and reads its output until `ready` shows (or it ends).
    bool Launch(const QString& program, const QStringList& arguments, const QByteArray& ready);
    QByteArray output_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};

// tests/online/testserver.py serving the files of folder(); with `tls`, https with a
// self-signed certificate for 127.0.0.1 (TlsCertificate()) or the certificate and key of
// `certificate`; with `proxyCredentials` ("user:password", UTF-8) also a proxy that
// asks for them.
class HttpPeer : public Peer {
public:
    explicit HttpPeer(bool tls = false, const QString& certificate = QString(),
                      const QByteArray& proxyCredentials = QByteArray());
    QString folder() const { return dir_.path(); }
    void Put(const QString& name, const QByteArray& bytes) const;
    QString Url(const QString& path) const;  // "http://127.0.0.1:port" + path (https with tls)
    int Hits(const QString& path) const;     // requests the server had for path

private:
    QTemporaryDir dir_;
    bool tls_ = false;
};

// The certificate (and key) of the https peer, for the control to trust.
QString TlsCertificate();

// pyftpdlib, anonymous and read-only, serving folder().
class FtpPeer : public Peer {
public:
    FtpPeer();
    QString folder() const { return dir_.path(); }
    void Put(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};

// tinyproxy with BasicAuth user and password.
class ProxyPeer : public Peer {
public:
    ProxyPeer(const QString& user, const QString& password);

private:
    QTemporaryDir dir_;
};

// nginx serving folder() with `gzip_static always`: a file NAME that has a NAME.gz beside
// it is sent as that, with Content-Encoding: gzip, whatever the request accepts.
// available() is false where nginx is not installed.
class NginxPeer : public Peer {
public:
    NginxPeer();
    static bool available();
    QString folder() const { return dir_.path() + "/www"; }
    QString Url(const QString& path) const;

private:
    QTemporaryDir dir_;
};

// A private certificate authority made with the openssl tool, and server certificates
// (each file the certificate followed by its key, as the https peer takes them) that it
// signed for 127.0.0.1: a good one, an expired one, and one for another host name.
class TestPki {
public:
    TestPki();
    bool ok() const { return ok_; }  // false when the openssl tool is missing or failed
    QString Authority() const { return dir_.path() + "/ca.pem"; }
    QString AuthorityFolder() const { return dir_.path() + "/cadir"; }  // hashed, for SSL_CERT_DIR
    QString Good() const { return dir_.path() + "/good.pem"; }
    QString Expired() const { return dir_.path() + "/expired.pem"; }
    QString WrongHost() const { return dir_.path() + "/wronghost.pem"; }

private:
    bool Run(const QStringList& arguments);
    bool Issue(const QString& name, const QString& altName, int days);
    QTemporaryDir dir_;
    bool ok_ = false;
};

// Sets an environment variable for the scope, or unsets it for a null text; puts back
// what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_, old_;
    bool had_ = false;
};

// A port nobody listens on now.
int FreePort();

}  // namespace online_test
