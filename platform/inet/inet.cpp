#include "platform/inet/inet.h"

#include "platform/forms/application.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace inet {

namespace {

bool failStart = false;

// Redirects too: a server must not send the control to a local file or another scheme.
constexpr const char* kProtocols = "http,https,ftp";
constexpr long kMaxRedirects = 20;
// While a body flows the control says so at least this often, so that an owner that
// counts seconds without a state change sees a transfer that still moves.
constexpr auto kReceivingEvery = std::chrono::seconds(1);
// A response is gathered whole; a stated length beyond this is not reserved up front.
constexpr curl_off_t kLargestReserve = curl_off_t(1) << 31;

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

}  // namespace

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
    uint64_t generation = 0;
    bool running = false;
    bool ftp = false;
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
        if (failStart) RaiseControl(icErrNotRegistered);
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
        const uint64_t gen = generation;
        QMetaObject::invokeMethod(
            &context, [this, gen, state] { Deliver(gen, state); }, Qt::QueuedConnection);
    }

    std::function<void(int)>* handler = nullptr;
    void Deliver(uint64_t gen, int state) {
        if (gen != generation || !handler || !*handler) return;
        const std::function<void(int)> call = *handler;  // the handler may end the control
        call(state);
    }

    // States come in order: a later one brings the ones a quick transfer skipped.
    void AdvanceTo(int state) {
        while (reached < state) Post(++reached);
    }

    // --- curl's callbacks: record and queue, never call the owner --------------------

    static int OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        static_cast<Impl*>(self)->WatchSocket(fd, what);
        return 0;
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
        if (timeoutMs < 0)
            impl->timer.stop();
        else
            impl->timer.start(static_cast<int>(std::min<long>(timeoutMs, 1 << 30)));
        return 0;
    }

    void SocketAction(curl_socket_t fd, int mask) {
        if (!multi) return;
        int still = 0;
        curl_multi_socket_action(multi, fd, mask, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) Finish(msg->data.result);
        }
    }

    static int OnPrereq(void* self, char*, char*, int, int) {
        static_cast<Impl*>(self)->AdvanceTo(icRequesting);
        return CURL_PREREQFUNC_OK;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        static_cast<Impl*>(self)->Header(QByteArray(data, static_cast<qsizetype>(size * count)));
        return size * count;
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
        return static_cast<Impl*>(self)->Write(data, size * count);
    }

    size_t Write(const char* data, size_t length) {
        if (reached < icResponseReceived) {
            // Bodies of followed redirects and of retried authentications never come
            // here, so the headers now held are the final ones.
            AdvanceTo(icResponseReceived);
            lastReceiving = std::chrono::steady_clock::now();
            curl_off_t expected = -1;
            if (!ftp && curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
                expected > 0 && expected < kLargestReserve)
                body.reserve(static_cast<size_t>(expected));
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReceiving >= kReceivingEvery) {
                lastReceiving = now;
                Post(icReceivingResponse);
            }
        }
        if (ftp) {
            const char* p = data;
            size_t left = length;
            while (left > 0) {
                const ssize_t n = ::write(fileFd, p, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return 0;  // curl ends the transfer with a write error
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
        } else {
            body.insert(body.end(), reinterpret_cast<const uint8_t*>(data),
                        reinterpret_cast<const uint8_t*>(data) + length);
        }
        received += static_cast<int64_t>(length);
        return length;
    }

    // --- A request's life ------------------------------------------------------------

    void CloseFile() {
        if (fileFd >= 0) ::close(fileFd);
        fileFd = -1;
    }

    // Ends the curl side of the current request, leaving its results.
    void Stop() {
        if (easy) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        running = false;
        CloseFile();
    }

    void Reset() {
        Stop();
        ++generation;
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
        const bool tunnelRefused = connectCode != 0 && (connectCode < 200 || connectCode >= 300);
        const QString text = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
        Stop();
        if (result == CURLE_OK) {
            AdvanceTo(icResponseReceived);
            Post(icDisconnecting);
            Post(icDisconnected);
            Post(icResponseCompleted);
            return;
        }
        info = text;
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
        info = text;
        Post(icError);
    }

    void Begin(const QByteArray& url, bool ftpJob, const QString& localPath = {}) {
        Reset();
        ftp = ftpJob;
        running = true;
        AdvanceTo(icHostResolvingHost);
        if (ftp) {
            fileFd = ::open(rt::NativePath(localPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fileFd < 0) {
                running = false;
                Fail(QStringLiteral("Cannot create the file ") + localPath + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
        }
        easy = curl_easy_init();
        if (!easy) {
            running = false;
            Fail(QStringLiteral("Out of memory"));
            return;
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // An FTP job ends with its CLOSE: its connection is not kept for the next one.
        if (ftp) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        if (timeout > 0) {
            // A stalled transfer fails, however long a steady one takes.
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        }
        switch (accessType) {
        case icDirect:
            curl_easy_setopt(easy, CURLOPT_PROXY, "");  // the environment's proxy too
            break;
        case icNamedProxy: {
            const QByteArray server = proxy.toUtf8();
            curl_easy_setopt(easy, CURLOPT_PROXY, server.constData());
            // Credentials go as options of their own, never into an address that an
            // error text might show.
            if (!user.isEmpty() || !password.isEmpty()) {
                const QByteArray name = user.toUtf8();
                const QByteArray secret = password.toUtf8();
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, name.constData());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, secret.constData());
                curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
            }
            if (ftp && !server.isEmpty()) curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
            break;
        }
        default:
            break;  // curl reads http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy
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

void Inet::Execute(const QString& url, const QString& operation) {
    Impl& d = impl();
    const QString op = operation.trimmed();
    const QString verb = op.section(u' ', 0, 0).toUpper();
    const QString argument = op.section(u' ', 1).trimmed();
    if (IsFtp(url)) {
        if (verb == QStringLiteral("CD")) {
            d.ftpFolder = argument;
            return;
        }
        if (verb == QStringLiteral("CLOSE")) return;  // each job ends its own connection
        if (verb != QStringLiteral("GET")) rt::Raise(5);
        if (d.running) RaiseControl(icErrStillExecuting);
        const QString file = argument.section(u' ', 0, 0);
        const QString local = argument.section(u' ', 1);
        QByteArray address = url.trimmed().toUtf8();
        while (address.endsWith('/')) address.chop(1);
        d.Begin(address + FtpPath(d.ftpFolder, file), true, local);
        return;
    }
    if (!verb.isEmpty() && verb != QStringLiteral("GET")) rt::Raise(5);
    if (d.running) RaiseControl(icErrStillExecuting);
    d.Begin(url.toUtf8(), false);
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
        for (const auto& [key, value] : d.finalHeaders)
            all += QString::fromLatin1(key) + QStringLiteral(": ") + QString::fromLatin1(value) + QStringLiteral("\r\n");
        return all;
    }
    const QByteArray wanted = name.toLatin1().toLower();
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
int64_t Inet::BytesReceived() const { return impl_ ? impl_->received : 0; }

void Inet::FailStartForTests(bool fail) { failStart = fail; }

}  // namespace inet
