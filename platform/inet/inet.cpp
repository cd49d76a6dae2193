#include "platform/inet/inet.h"

#include "platform/forms/application.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/life.h"
#include "platform/win32/staging.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

// Calls go through the table below, which the macros after it name.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace inet {

namespace {

// libcurl, and the TLS, Kerberos and LDAP libraries that come with it, load at the first
// transfer rather than with the program: most runs fetch nothing, and those libraries
// would cost every start-up time and resident memory. A library that cannot be loaded
// fails the start of the control as a failed initialisation does.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    bool loaded = false;

    CurlLibrary() {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        bool all = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function;
        };
        bind(global_init, "curl_global_init");
        bind(multi_init, "curl_multi_init");
        bind(multi_setopt, "curl_multi_setopt");
        bind(multi_cleanup, "curl_multi_cleanup");
        bind(multi_add_handle, "curl_multi_add_handle");
        bind(multi_remove_handle, "curl_multi_remove_handle");
        bind(multi_socket_action, "curl_multi_socket_action");
        bind(multi_info_read, "curl_multi_info_read");
        bind(multi_strerror, "curl_multi_strerror");
        bind(easy_init, "curl_easy_init");
        bind(easy_setopt, "curl_easy_setopt");
        bind(easy_getinfo, "curl_easy_getinfo");
        bind(easy_cleanup, "curl_easy_cleanup");
        bind(easy_strerror, "curl_easy_strerror");
        loaded = all;  // the library stays loaded for the program's life
    }
};

const CurlLibrary& Curl() {
    static const CurlLibrary library;
    return library;
}

// curl.h names three of these as macros of its own.
#undef curl_multi_setopt
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_global_init Curl().global_init
#define curl_multi_init Curl().multi_init
#define curl_multi_setopt Curl().multi_setopt
#define curl_multi_cleanup Curl().multi_cleanup
#define curl_multi_add_handle Curl().multi_add_handle
#define curl_multi_remove_handle Curl().multi_remove_handle
#define curl_multi_socket_action Curl().multi_socket_action
#define curl_multi_info_read Curl().multi_info_read
#define curl_multi_strerror Curl().multi_strerror
#define curl_easy_init Curl().easy_init
#define curl_easy_setopt Curl().easy_setopt
#define curl_easy_getinfo Curl().easy_getinfo
#define curl_easy_cleanup Curl().easy_cleanup
#define curl_easy_strerror Curl().easy_strerror

bool failStart = false;

// For tests: the option that the loaded library is to refuse, by its name.
QByteArray& refusedOption() {
    static QByteArray name;
    return name;
}

QByteArray& certificateFile() {
    static QByteArray file;
    return file;
}

// Redirects too: a server must not send the control to a local file or another scheme;
// and what starts on https must not be handed to plain text.
constexpr const char* kProtocols = "http,https,ftp";
constexpr const char* kSecureProtocols = "https";
constexpr long kMaxRedirects = 20;
// The slowest a transfer may go, in bytes a second, for as long as the request's time-out
// before it fails: a server that trickles a few bytes a second never ends a package, and a
// floor of one byte would let it hold the download for ever.
constexpr long kLowestSpeed = 1024;
// While a body flows the control says so this often: an owner that counts seconds
// without a state change sees a transfer that still moves, and one that writes a file
// can show its progress.
constexpr auto kReceivingEvery = std::chrono::milliseconds(250);
// curl hands the body over in pieces of at most this size, and reads at most a hundred
// of them each time the event loop passes it a socket: large enough for few writes,
// small enough that the loop gets back to the program's timers and clicks within a few
// milliseconds while a fast download runs.
constexpr long kBufferSize = 64 * 1024;

QString TooLargeText() {
    return QStringLiteral("The response is larger than %1 bytes, the most that is kept in memory")
        .arg(icLargestBodyInMemory);
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString ErrorText(int number) {
    switch (number) {
    case icErrConnectionReset:
        return QStringLiteral("The connection was closed before the response arrived");
    case icErrTimedOut:
        return QStringLiteral("The request timed out");
    case icErrStillExecuting:
        return QStringLiteral("Still executing last request");
    case icErrNotRegistered:
        return QStringLiteral("The internet transfer component could not be started");
    default:
        return rt::ErrorDescription(number);
    }
}

[[noreturn]] void RaiseControl(int number, const QString& text = {}) {
    rt::Raise(number, text.isEmpty() ? ErrorText(number) : text, QStringLiteral("Inet"));
}

bool IsFtp(const QString& url) { return url.trimmed().startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive); }

// The folder and file name as one URL path: each part percent-encoded, "/" kept.
QByteArray FtpPath(QString folder, const QString& file) {
    folder.replace(u'\\', u'/');
    if (folder == QStringLiteral(".") || folder == QStringLiteral("./")) folder.clear();
    if (!folder.startsWith(u'/')) folder.prepend(u'/');
    if (!folder.endsWith(u'/')) folder.append(u'/');
    return QUrl::toPercentEncoding(folder + file, "/");
}

// Whom https peers and https proxies are checked against: the certificates that curl's
// own tool and programs on OpenSSL take from the environment (CURL_CA_BUNDLE, else
// SSL_CERT_FILE and SSL_CERT_DIR), else the system's store. A file replaces the
// system's store; a folder (hashed names, as `openssl rehash` makes them) adds to it.
struct TrustedCertificates {
    QByteArray file, folder;
};

TrustedCertificates Trusted() {
    if (!certificateFile().isEmpty()) return {certificateFile(), {}};
    const QByteArray bundle = qgetenv("CURL_CA_BUNDLE");
    if (!bundle.isEmpty()) return {bundle, {}};
    return {qgetenv("SSL_CERT_FILE"), qgetenv("SSL_CERT_DIR")};
}

// "Opalrun/1.0.13": servers and filters may refuse a request that names no program.
QByteArray UserAgent() {
    const rt::AppInfo& app = rt::App();
    const QString name = app.Title.isEmpty() ? app.EXEName : app.Title;
    return (QString(name).remove(u' ') + QStringLiteral("/%1.%2.%3").arg(app.Major).arg(app.Minor).arg(app.Revision))
        .toUtf8();
}

// An error text without credentials: curl may quote the proxy it was given (which may
// carry "user:password@"), and an address may carry them too. The password options are
// never quoted.
QString WithoutCredentials(QString text, const QString& proxy) {
    if (text.isEmpty()) return text;
    if (!proxy.isEmpty()) text.replace(proxy, ProxyWithoutCredentials(proxy));
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s']*@"));
    text.replace(userInfo, QStringLiteral("\\1"));
    return text;
}

}  // namespace

QString ProxyWithoutCredentials(const QString& proxy) {
    const qsizetype scheme = proxy.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = proxy.indexOf(u'/', start);
    if (end < 0) end = proxy.size();
    if (end <= start) return proxy;
    const qsizetype at = proxy.lastIndexOf(u'@', end - 1);
    if (at < start) return proxy;
    return proxy.left(start) + proxy.mid(at + 1);
}

struct Inet::Impl {
    struct Watch {
        QPointer<QSocketNotifier> read;
        QPointer<QSocketNotifier> write;
    };

    // Settings.
    int accessType = icUseDefault;
    QString proxy;
    QString user;
    QString password;
    int timeout = 60;

    // The curl side.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    QObject context;  // queued deliveries die with it
    QTimer timer;
    std::map<curl_socket_t, Watch> watches;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The current request.
    rt::Life requests;  // a new one supersedes the states still queued for the last
    bool running = false;
    bool ftp = false;
    bool toFile = false;  // the body goes into a file as it arrives
    QString localFile;    // the file's name, when the control stages and places it
    std::unique_ptr<win32::StagedFile> staged;
    QString abortText;    // why a callback asked curl to stop
    bool succeeded = false;
    int reached = icNone;
    std::chrono::steady_clock::time_point lastReceiving;
    std::vector<uint8_t> body;
    size_t readPosition = 0;
    int64_t received = 0;
    std::vector<std::pair<QByteArray, QByteArray>> building;
    std::vector<std::pair<QByteArray, QByteArray>> finalHeaders;
    long blockCode = 0;
    bool headersComplete = false;
    int failure = 0;  // 35756 or 35761 when the last request ended so
    QString info;
    int responseCode = 0;
    QString ftpFolder;
    int fileFd = -1;

    Impl() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &context, [this] { SocketAction(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Impl() {
        Stop();
        if (multi) {
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
            curl_multi_cleanup(multi);
        }
        for (auto& [fd, watch] : watches) {
            delete watch.read.data();
            delete watch.write.data();
        }
    }

    void Start() {
        if (multi) return;
        if (failStart || !Curl().loaded) RaiseControl(icErrNotRegistered);
        static std::once_flag once;
        static CURLcode global = CURLE_OK;
        std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
        if (global != CURLE_OK) RaiseControl(icErrNotRegistered);
        forms::EnsureApplication();
        multi = curl_multi_init();
        if (!multi) RaiseControl(icErrNotRegistered);
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::OnSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::OnTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    // --- Deliveries: queued, one per event, dropped when a newer request began -------

    void Post(int state) {
        QMetaObject::invokeMethod(
            &context, [this, request = requests.Now(), state] { Deliver(request, state); }, Qt::QueuedConnection);
    }

    std::function<void(int)>* handler = nullptr;
    void Deliver(const rt::Life::Token& request, int state) {
        if (request.Superseded() || !handler || !*handler) return;
        const std::function<void(int)> call = *handler;  // the handler may end the control
        call(state);
    }

    // States come in order: a later one brings the ones a quick transfer skipped.
    void AdvanceTo(int state) {
        while (reached < state) Post(++reached);
    }

    // --- curl's callbacks: record and queue, never call the owner --------------------

    // Every callback catches what it might throw (nothing may unwind through curl's C
    // code): it records why and returns curl's abort value; the request then fails
    // once curl has returned.
    template <class F>
    bool Guarded(F&& body) {
        try {
            body();
            return true;
        } catch (const rt::Error& err) {
            if (abortText.isEmpty()) abortText = err.Description;
        } catch (const std::bad_alloc&) {
            if (abortText.isEmpty()) abortText = QStringLiteral("Out of memory");
        } catch (...) {
            if (abortText.isEmpty()) abortText = QStringLiteral("The transfer failed");
        }
        return false;
    }

    static int OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        auto* impl = static_cast<Impl*>(self);
        return impl->Guarded([&] { impl->WatchSocket(fd, what); }) ? 0 : -1;
    }

    void Drop(QPointer<QSocketNotifier>& notifier) {
        if (!notifier) return;
        notifier->setEnabled(false);
        notifier->deleteLater();  // it may be the one whose signal runs now
        notifier = nullptr;
    }

    void Want(QPointer<QSocketNotifier>& notifier, curl_socket_t fd, QSocketNotifier::Type type, bool on) {
        if (!on) {
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(fd, type);
            const int mask = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier.data(), &QSocketNotifier::activated, &context,
                             [this, fd, mask] { SocketAction(fd, mask); });
        }
        notifier->setEnabled(true);
    }

    void WatchSocket(curl_socket_t fd, int what) {
        Watch& watch = watches[fd];
        if (what == CURL_POLL_REMOVE) {
            Drop(watch.read);
            Drop(watch.write);
            watches.erase(fd);
            return;
        }
        Want(watch.read, fd, QSocketNotifier::Read, what & CURL_POLL_IN);
        Want(watch.write, fd, QSocketNotifier::Write, what & CURL_POLL_OUT);
    }

    static int OnTimer(CURLM*, long timeoutMs, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const bool ok = impl->Guarded([&] {
            if (timeoutMs < 0)
                impl->timer.stop();
            else
                impl->timer.start(static_cast<int>(std::min<long>(timeoutMs, 1 << 30)));
        });
        return ok ? 0 : -1;
    }

    void SocketAction(curl_socket_t fd, int mask) {
        if (!multi) return;
        int still = 0;
        const CURLMcode code = curl_multi_socket_action(multi, fd, mask, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) Finish(msg->data.result);
        }
        // A callback that refused left curl without an end for the request: it ends here.
        if (code != CURLM_OK && easy && running) {
            const QString text = abortText.isEmpty() ? QString::fromUtf8(curl_multi_strerror(code)) : abortText;
            Stop();
            Fail(text);
        }
    }

    static int OnPrereq(void* self, char*, char*, int, int) {
        auto* impl = static_cast<Impl*>(self);
        return impl->Guarded([&] { impl->AdvanceTo(icRequesting); }) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const size_t length = size * count;
        const bool ok = impl->Guarded([&] { impl->Header(QByteArray(data, static_cast<qsizetype>(length))); });
        return ok ? length : 0;  // anything else than the length stops the transfer
    }

    void Header(const QByteArray& raw) {
        AdvanceTo(icReceivingResponse);
        if (ftp) return;  // the server's replies; nothing the owner reads
        const QByteArray line = raw.trimmed();
        if (raw.startsWith("HTTP/")) {
            building.clear();
            const QList<QByteArray> parts = line.split(' ');
            blockCode = parts.size() > 1 ? parts[1].toLong() : 0;
            return;
        }
        if (line.isEmpty()) {
            if (blockCode >= 200) {
                finalHeaders = building;
                headersComplete = true;
            }
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) building.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const size_t length = size * count;
        bool stored = false;
        const bool ok = impl->Guarded([&] { stored = impl->Write(data, length); });
        return ok && stored ? length : 0;  // 0 for some bytes: curl stops with a write error
    }

    // A write that failed: the local file by its name; an owner's descriptor has none
    // here, so the text names the download.
    QString WriteErrorText(int error) const {
        const QString what = localFile.isEmpty() ? QStringLiteral("the download") : localFile;
        return QStringLiteral("Cannot write ") + what + QStringLiteral(": ") + ErrnoText(error);
    }

    // Asks curl to stop; the request fails with `text`.
    bool Refuse(const QString& text) {
        if (abortText.isEmpty()) abortText = text;
        return false;
    }

    bool Write(const char* data, size_t length) {
        if (reached < icResponseReceived) {
            // Bodies of followed redirects and of retried authentications never come
            // here, so the headers now held are the final ones.
            AdvanceTo(icResponseReceived);
            lastReceiving = std::chrono::steady_clock::now();
            curl_off_t expected = -1;
            if (!toFile && curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
                expected > 0) {
                if (expected > icLargestBodyInMemory) return Refuse(TooLargeText());
                body.reserve(static_cast<size_t>(expected));
            }
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReceiving >= kReceivingEvery) {
                lastReceiving = now;
                Post(icReceivingResponse);
            }
        }
        if (toFile) {
            const char* p = data;
            size_t left = length;
            while (left > 0) {
                const ssize_t n = ::write(fileFd, p, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return Refuse(WriteErrorText(errno));
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
        } else {
            if (static_cast<int64_t>(body.size() + length) > icLargestBodyInMemory) return Refuse(TooLargeText());
            body.insert(body.end(), reinterpret_cast<const uint8_t*>(data),
                        reinterpret_cast<const uint8_t*>(data) + length);
        }
        received += static_cast<int64_t>(length);
        return true;
    }

    // --- A request's life ------------------------------------------------------------

    // Puts a local file that the control staged in its place, only after a success, so
    // that a failed request leaves the file it would have replaced as it was; one that
    // does not go into place is removed. 0, or the errno of placing it (the last writes
    // may fail only there). An owner's descriptor stays open.
    int PlaceFile(bool success) {
        int error = 0;
        if (staged && success) error = staged->Finish(0666, nullptr);
        staged.reset();
        fileFd = -1;
        return error;
    }

    // Ends the curl side of the current request, leaving its results.
    void Stop() {
        if (easy) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        running = false;
        PlaceFile(false);
    }

    void Reset() {
        Stop();
        requests.Supersede();
        reached = icNone;
        body.clear();
        body.shrink_to_fit();
        readPosition = 0;
        received = 0;
        building.clear();
        finalHeaders.clear();
        blockCode = 0;
        headersComplete = false;
        failure = 0;
        info.clear();
        responseCode = 0;
        errorBuffer[0] = 0;
        toFile = false;
        localFile.clear();
        abortText.clear();
        succeeded = false;
    }

    // The body of the final response came encoded (gzip, deflate ...) and was decoded:
    // its Content-Length counts the encoded bytes, not the ones the owner gets.
    bool Decoded() const {
        for (const auto& [key, value] : finalHeaders)
            if (key.toLower() == "content-encoding" && !value.isEmpty() && value.toLower() != "identity") return true;
        return false;
    }

    static bool EndedBeforeHeaders(CURLcode result) {
        return result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
               result == CURLE_PARTIAL_FILE;
    }

    void Finish(CURLcode result) {
        long code = 0, connectCode = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        responseCode = static_cast<int>(code ? code : connectCode);
        const char* scheme = nullptr;
        curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
        const bool ftpScheme = scheme && (qstricmp(scheme, "ftp") == 0 || qstricmp(scheme, "ftps") == 0);
        const bool tunnelRefused = connectCode != 0 && (connectCode < 200 || connectCode >= 300);
        QString text = !abortText.isEmpty() ? abortText
                       : errorBuffer[0]     ? QString::fromUtf8(errorBuffer)
                                            : QString::fromUtf8(curl_easy_strerror(result));
        const bool successStatus = ftpScheme || (responseCode >= 200 && responseCode < 300);
        const int closeError = PlaceFile(result == CURLE_OK && successStatus);
        Stop();
        if (result == CURLE_OK && closeError != 0) {
            // The file did not take the last of the body.
            result = CURLE_WRITE_ERROR;
            text = WriteErrorText(closeError);
        }
        if (result == CURLE_OK) {
            succeeded = successStatus;
            AdvanceTo(icResponseReceived);
            Post(icDisconnecting);
            Post(icDisconnected);
            Post(icResponseCompleted);
            return;
        }
        info = WithoutCredentials(text, proxy);
        if (result == CURLE_OPERATION_TIMEDOUT) {
            failure = icErrTimedOut;
        } else if (!ftp && !tunnelRefused && !headersComplete && reached >= icRequesting && EndedBeforeHeaders(result)) {
            // The connection was made and the server hung up without a response: the
            // owner learns of it when it reads the response.
            failure = icErrConnectionReset;
            Post(icDisconnecting);
            Post(icDisconnected);
            Post(icResponseCompleted);
            return;
        }
        Post(icError);
    }

    void Fail(const QString& text) {
        info = WithoutCredentials(text, proxy);
        Post(icError);
    }

    // The file the body goes to, when it goes to one. False when there is none to be had:
    // the request has failed then.
    bool OpenTarget(const QString& localPath, int descriptor) {
        if (descriptor < -1) {  // an owner's file that is not open
            running = false;
            Fail(QStringLiteral("No file to write the download into"));
            return false;
        }
        if (!localPath.isEmpty()) {
            // Staged beside it, never opened by its name: what is there (a link, a pipe,
            // another copy's download) is left alone until the body is complete.
            staged = std::make_unique<win32::StagedFile>();
            const int error = staged->Open(rt::NativePath(localPath), true);
            if (error != 0) {
                staged.reset();
                running = false;
                Fail(QStringLiteral("Cannot create the file ") + localPath + QStringLiteral(": ") + ErrnoText(error));
                return false;
            }
            fileFd = staged->Descriptor();
        } else if (descriptor >= 0) {
            // The owner's file: a request asked again starts it afresh. It is emptied only
            // when it holds something: on ext4 a truncation to nothing marks the file to
            // be written back when it is closed (for programs that rewrite files in
            // place), and closing a downloaded gigabyte would then hold the event loop
            // for the whole write-back.
            fileFd = descriptor;
            struct stat status {};
            if (::fstat(fileFd, &status) != 0 || (status.st_size != 0 && ::ftruncate(fileFd, 0) != 0) ||
                ::lseek(fileFd, 0, SEEK_SET) < 0) {
                const int error = errno;
                fileFd = -1;
                running = false;
                Fail(QStringLiteral("Cannot write the download: ") + ErrnoText(error));
                return false;
            }
        }
        return true;
    }

    // A request option's value, of the kinds curl takes.
    using OptionValue = std::variant<long, const char*, char*, void*, curl_write_callback, curl_prereq_callback>;

    // One option of a request: its name (for the error text), its value, and whether it is
    // required. Every option that keeps the transfer safe (the schemes it may use and
    // follow, the certificates, the proxy, the time-outs) must take, or the request would
    // run without it; an option that only adds a report may be missing from an older
    // library.
    struct Option {
        CURLoption option;
        const char* name;
        OptionValue value;
        bool required = true;
    };

    // The texts the options of one request point at while they are set.
    struct RequestTexts {
        QByteArray url;
        TrustedCertificates trusted;
        QByteArray userAgent;
        QByteArray server, name, secret;
    };

    // The options of a request, in the order they are set.
    std::vector<Option> RequestOptions(const RequestTexts& texts) {
        const bool secure = texts.url.trimmed().toLower().startsWith("https:");
        std::vector<Option> options = {
            {CURLOPT_URL, "URL", texts.url.constData()},
            {CURLOPT_PRIVATE, "PRIVATE", static_cast<void*>(this)},
            {CURLOPT_NOSIGNAL, "NOSIGNAL", 1L},
            {CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", kProtocols},
            {CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", secure ? kSecureProtocols : kProtocols},
            {CURLOPT_BUFFERSIZE, "BUFFERSIZE", kBufferSize, false},
        };
        const auto add = [&](std::initializer_list<Option> more) { options.insert(options.end(), more); };
        if (!texts.trusted.file.isEmpty()) {
            add({{CURLOPT_CAINFO, "CAINFO", texts.trusted.file.constData()},
                 {CURLOPT_PROXY_CAINFO, "PROXY_CAINFO", texts.trusted.file.constData()}});
        }
        if (!texts.trusted.folder.isEmpty()) {
            add({{CURLOPT_CAPATH, "CAPATH", texts.trusted.folder.constData()},
                 {CURLOPT_PROXY_CAPATH, "PROXY_CAPATH", texts.trusted.folder.constData()}});
        }
        add({{CURLOPT_USERAGENT, "USERAGENT", texts.userAgent.constData(), false}});
        // The body as the server meant it: asked for unencoded, and decoded when it comes
        // encoded all the same (a server that sends its stored .gz whatever it is asked),
        // never saved still compressed. An encoding curl cannot decode fails the request.
        if (!ftp) add({{CURLOPT_ACCEPT_ENCODING, "ACCEPT_ENCODING", "identity"}});
        add({
            {CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 1L},
            {CURLOPT_MAXREDIRS, "MAXREDIRS", kMaxRedirects},
            {CURLOPT_ERRORBUFFER, "ERRORBUFFER", static_cast<char*>(errorBuffer)},
            {CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", &Impl::OnWrite},
            {CURLOPT_WRITEDATA, "WRITEDATA", static_cast<void*>(this)},
            {CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", &Impl::OnHeader},
            {CURLOPT_HEADERDATA, "HEADERDATA", static_cast<void*>(this)},
            {CURLOPT_PREREQFUNCTION, "PREREQFUNCTION", &Impl::OnPrereq, false},
            {CURLOPT_PREREQDATA, "PREREQDATA", static_cast<void*>(this), false},
            {CURLOPT_SUPPRESS_CONNECT_HEADERS, "SUPPRESS_CONNECT_HEADERS", 1L, false},
        });
        // An FTP job ends with its CLOSE: its connection is not kept for the next one.
        if (ftp) add({{CURLOPT_FORBID_REUSE, "FORBID_REUSE", 1L}});
        if (timeout > 0) {
            // A stalled or trickling transfer fails, however long a steady one takes.
            add({{CURLOPT_CONNECTTIMEOUT, "CONNECTTIMEOUT", static_cast<long>(timeout)},
                 {CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME", static_cast<long>(timeout)},
                 {CURLOPT_LOW_SPEED_LIMIT, "LOW_SPEED_LIMIT", kLowestSpeed}});
        }
        switch (accessType) {
        case icDirect:
            add({{CURLOPT_PROXY, "PROXY", ""}});  // the environment's proxy too
            break;
        case icNamedProxy:
            add({{CURLOPT_PROXY, "PROXY", texts.server.constData()}});
            // Credentials go as options of their own, never into an address that an
            // error text might show.
            if (!user.isEmpty() || !password.isEmpty()) {
                add({{CURLOPT_PROXYUSERNAME, "PROXYUSERNAME", texts.name.constData()},
                     {CURLOPT_PROXYPASSWORD, "PROXYPASSWORD", texts.secret.constData()},
                     {CURLOPT_PROXYAUTH, "PROXYAUTH", static_cast<long>(CURLAUTH_ANY)}});
            }
            if (ftp && !texts.server.isEmpty()) add({{CURLOPT_HTTPPROXYTUNNEL, "HTTPPROXYTUNNEL", 1L}});
            break;
        default:
            break;  // curl reads http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy
        }
        return options;
    }

    // Sets the options in their order: "" when every required one took, else why the
    // first required one that did not stopped the request (the rest are not set). An
    // optional one that does not take is passed over.
    QString SetOptions(const std::vector<Option>& options) {
        for (const Option& o : options) {
            const CURLcode result =
                refusedOption() == o.name
                    ? CURLE_UNKNOWN_OPTION
                    : std::visit([&](auto value) { return curl_easy_setopt(easy, o.option, value); }, o.value);
            if (result != CURLE_OK && o.required)
                return QStringLiteral("The transfer library refused the option %1 (%2), so the request was not "
                                      "started: a newer libcurl is needed")
                    .arg(QString::fromLatin1(o.name), QString::fromUtf8(curl_easy_strerror(result)));
        }
        return QString();
    }

    void Begin(const QByteArray& url, bool ftpJob, const QString& localPath, int descriptor) {
        Reset();
        ftp = ftpJob;
        toFile = !localPath.isEmpty() || descriptor >= 0;
        localFile = localPath;
        running = true;
        AdvanceTo(icHostResolvingHost);
        if (!OpenTarget(localPath, descriptor)) return;
        easy = curl_easy_init();
        if (!easy) {
            running = false;
            Fail(QStringLiteral("Out of memory"));
            return;
        }
        const RequestTexts texts{url, Trusted(), UserAgent(), proxy.toUtf8(), user.toUtf8(), password.toUtf8()};
        const QString refused = SetOptions(RequestOptions(texts));
        if (!refused.isEmpty()) {
            Stop();
            Fail(refused);
            return;
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            Stop();
            Fail(QStringLiteral("The request could not be started"));
        }
    }
};

Inet::Inet() = default;

Inet::~Inet() {
    if (impl_) impl_->handler = nullptr;
}

Inet::Impl& Inet::impl() {
    if (!impl_) {
        auto made = std::make_unique<Impl>();
        made->Start();
        impl_ = std::move(made);
        impl_->handler = &StateChanged;
    }
    return *impl_;
}

int Inet::AccessType() { return impl().accessType; }
void Inet::SetAccessType(int type) {
    if (type < icUseDefault || type > icNamedProxy) rt::Raise(380, QStringLiteral("Invalid property value"));
    impl().accessType = type;
}
QString Inet::Proxy() { return impl().proxy; }
void Inet::SetProxy(const QString& proxy) { impl().proxy = proxy; }
QString Inet::UserName() { return impl().user; }
void Inet::SetUserName(const QString& name) { impl().user = name; }
QString Inet::Password() { return impl().password; }
void Inet::SetPassword(const QString& password) { impl().password = password; }
int Inet::RequestTimeout() { return impl().timeout; }
void Inet::SetRequestTimeout(int seconds) { impl().timeout = std::max(0, seconds); }

void Inet::Execute(const QString& url, const QString& operation, const QString& localFile) {
    Run(url, operation, localFile, -1);
}

void Inet::Execute(const QString& url, const QString& operation, int localDescriptor) {
    Run(url, operation, QString(), localDescriptor < 0 ? -2 : localDescriptor);  // -2: not open
}

void Inet::Run(const QString& url, const QString& operation, const QString& localFile, int descriptor) {
    Impl& d = impl();
    // The verb, then one blank; the rest is the argument as given (a name may hold
    // blanks of its own, even at its ends).
    qsizetype start = 0;
    while (start < operation.size() && operation[start] == u' ') ++start;
    const qsizetype blank = operation.indexOf(u' ', start);
    const QString verb = operation.mid(start, blank < 0 ? -1 : blank - start).toUpper();
    const QString argument = blank < 0 ? QString() : operation.mid(blank + 1);
    if (IsFtp(url)) {
        if (verb == QStringLiteral("CD")) {
            d.ftpFolder = argument;
            return;
        }
        if (verb == QStringLiteral("CLOSE")) return;  // each job ends its own connection
        if (verb != QStringLiteral("GET")) rt::Raise(5);
        if (d.running) RaiseControl(icErrStillExecuting);
        QByteArray address = url.trimmed().toUtf8();
        if (argument.isEmpty()) {
            // "GET" alone fetches the address itself: it names the file.
            d.Begin(address, true, localFile, descriptor);
            return;
        }
        while (address.endsWith('/')) address.chop(1);
        d.Begin(address + FtpPath(d.ftpFolder, argument), true, localFile, descriptor);
        return;
    }
    if (!verb.isEmpty() && verb != QStringLiteral("GET")) rt::Raise(5);
    if (d.running) RaiseControl(icErrStillExecuting);
    d.Begin(url.toUtf8(), false, localFile, descriptor);
}

std::vector<uint8_t> Inet::GetChunk(int size, int dataType) {
    Impl& d = impl();
    if (d.failure == icErrConnectionReset) RaiseControl(icErrConnectionReset, d.info);
    if (d.running || size <= 0) return {};
    const size_t count = std::min(static_cast<size_t>(size), d.body.size() - d.readPosition);
    std::vector<uint8_t> chunk(d.body.begin() + static_cast<std::ptrdiff_t>(d.readPosition),
                               d.body.begin() + static_cast<std::ptrdiff_t>(d.readPosition + count));
    d.readPosition += count;
    if (d.readPosition == d.body.size() && count > 0 && d.readPosition > (size_t(1) << 24)) {
        // A large response read to its end gives its memory back.
        d.body.clear();
        d.body.shrink_to_fit();
        d.readPosition = 0;
    }
    return chunk;
}

QString Inet::GetHeader(const QString& name) {
    Impl& d = impl();
    if (name.isEmpty()) {
        QString all;
        const bool decoded = d.Decoded();
        for (const auto& [key, value] : d.finalHeaders)
            if (!decoded || key.toLower() != "content-length")
                all += QString::fromLatin1(key) + QStringLiteral(": ") + QString::fromLatin1(value) + QStringLiteral("\r\n");
        return all;
    }
    const QByteArray wanted = name.toLatin1().toLower();
    // The length of an encoded body is not the length of the one the owner gets.
    if (wanted == "content-length" && d.Decoded()) return {};
    for (const auto& [key, value] : d.finalHeaders)
        if (key.toLower() == wanted) return QString::fromLatin1(value);
    return {};
}

void Inet::Cancel() {
    Impl& d = impl();
    d.Reset();
}

bool Inet::StillExecuting() const { return impl_ && impl_->running; }

QString Inet::ResponseInfo() {
    Impl& d = impl();
    if (d.failure == icErrTimedOut) RaiseControl(icErrTimedOut, d.info);
    return d.info;
}

int Inet::ResponseCode() const { return impl_ ? impl_->responseCode : 0; }
bool Inet::ResponseSucceeded() const { return impl_ && impl_->succeeded; }
int64_t Inet::BytesReceived() const { return impl_ ? impl_->received : 0; }

void Inet::FailStartForTests(bool fail) { failStart = fail; }
void Inet::RefuseOptionForTests(const QString& name) { refusedOption() = name.toLatin1(); }
void Inet::SetCertificateFileForTests(const QString& file) { certificateFile() = QFile::encodeName(file); }

}  // namespace inet
