#pragma once
// A print service of the test's own: cupsd in a private folder, listening only on a
// socket there, with queues that print into /dev/null. Qt's print support reaches it
// through CUPS_SERVER, which the client library reads once per process, so a test
// that uses it runs before anything else in its process asks for printers (ctest runs
// every test in a process of its own). Available() is false, with the reason, when
// the machine has no cupsd, the daemon does not come up, or the process had asked the
// system's print service already.
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdlib>

namespace testing_support {

class PrivateCups {
public:
    // folder: an empty folder of the test's own.
    PrivateCups(const QString& folder, const QStringList& queues, const QString& defaultQueue) : dir_(folder) {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/cupsd")) || !QFileInfo::exists(QStringLiteral("/usr/sbin/lpadmin"))) {
            reason_ = QStringLiteral("no cupsd or lpadmin on this machine (Debian's cups-daemon and cups-client)");
            return;
        }
        for (const char* sub : {"etc/ppd", "spool", "tmp", "cache", "state", "log"}) QDir(dir_).mkpath(QString::fromLatin1(sub));
        socket_ = dir_ + QStringLiteral("/cups.sock");
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n")
                  .arg(dir_));
        const QString conf = QStringLiteral(
                                 "Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                 "<Location />\n Order allow,deny\n Allow all\n</Location>\n"
                                 "<Location /admin>\n Order allow,deny\n Allow all\n</Location>\n"
                                 "<Policy default>\n <Limit All>\n  Order allow,deny\n  Allow all\n </Limit>\n</Policy>\n")
                                 .arg(socket_);
        Write(QStringLiteral("cupsd.conf"), conf);
        Write(QStringLiteral("etc/cupsd.conf"), conf);
        daemon_.setProgram(QStringLiteral("/usr/sbin/cupsd"));
        daemon_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), dir_ + QStringLiteral("/cupsd.conf"),
                              QStringLiteral("-s"), dir_ + QStringLiteral("/cups-files.conf")});
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start();
        if (!daemon_.waitForStarted(kEventGuardMs)) {
            reason_ = QStringLiteral("cupsd did not start");
            return;
        }
        // The daemon makes its socket once it is ready; nothing signals that.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket_) && waited.elapsed() < kEventGuardMs && daemon_.state() == QProcess::Running)
            QThread::msleep(10);
        if (!QFileInfo::exists(socket_)) {
            reason_ = QStringLiteral("cupsd did not come up: ") + QString::fromLocal8Bit(daemon_.readAll());
            return;
        }
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        for (const QString& q : queues) {
            if (!Admin({QStringLiteral("-p"), q, QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("file:///dev/null"), QStringLiteral("-m"), QStringLiteral("raw")}))
                return;
        }
        if (!defaultQueue.isEmpty() && !Admin({QStringLiteral("-d"), defaultQueue})) return;
        available_ = true;
    }
    ~PrivateCups() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(kEventGuardMs)) daemon_.kill();
            daemon_.waitForFinished(1000);
        }
        qunsetenv("CUPS_SERVER");
    }

    bool Available() const { return available_; }
    QString Reason() const { return reason_; }
    // For a test that finds the service's queues missing: the process had asked before.
    void NotSeen() { reason_ = QStringLiteral("this process asked the system's print service before"); }

private:
    void Write(const QString& name, const QString& text) {
        QFile f(dir_ + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    bool Admin(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/sbin/lpadmin"), args);
        if (!p.waitForFinished(kEventGuardMs) || p.exitCode() != 0) {
            reason_ = QStringLiteral("lpadmin failed: ") + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

    QString dir_;
    QString socket_;
    QProcess daemon_;
    QString reason_;
    bool available_ = false;
};

}  // namespace testing_support
