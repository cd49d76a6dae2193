#pragma once
// The internet transfer control: one request at a time (an HTTP, HTTPS or FTP GET),
// run by libcurl's multi interface from the toolkit's event loop. Socket notifiers and
// one timer hand the sockets' readiness to curl, so transfers move whenever events are
// processed (a pump, a modal window, the main loop) and no thread is needed.
//
// State changes are queued and delivered from the event loop, never from inside curl:
// a handler may pump, cancel or start the next request. A new request or Cancel drops
// the states still queued for the old one.
//
// A request either writes its body into a local file as it arrives (never holding it)
// or keeps it in memory, at most icLargestBodyInMemory bytes, until it is read with
// GetChunk once it has completed. Nothing is ever thrown through libcurl: a callback
// that fails asks curl to stop and the request ends in state 11.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace inet {

// States passed to StateChanged.
constexpr int icNone = 0;
constexpr int icHostResolvingHost = 1;
constexpr int icHostResolved = 2;
constexpr int icConnecting = 3;
constexpr int icConnected = 4;
constexpr int icRequesting = 5;
constexpr int icRequestSent = 6;
constexpr int icReceivingResponse = 7;
constexpr int icResponseReceived = 8;
constexpr int icDisconnecting = 9;
constexpr int icDisconnected = 10;
constexpr int icError = 11;
constexpr int icResponseCompleted = 12;

// AccessType.
constexpr int icUseDefault = 0;  // the system's proxy: the proxy environment variables
constexpr int icDirect = 1;
constexpr int icNamedProxy = 2;

// Data types of GetChunk.
constexpr int icString = 0;
constexpr int icByteArray = 1;

// Errors the control raises.
constexpr int icErrConnectionReset = 35756;  // the response ended before its headers
constexpr int icErrTimedOut = 35761;
constexpr int icErrStillExecuting = 35764;
constexpr int icErrNotRegistered = 339;      // the transfer library could not start

// The most a response held in memory may hold: the texts fetched so (a version file, a
// details page) are a few lines. A longer body, or a stated length beyond it, fails.
constexpr int64_t icLargestBodyInMemory = int64_t(2) << 20;

// A proxy text without the user name and password it may hold
// ("http://user:secret@host:3128" gives "http://host:3128"): what a log may show.
QString ProxyWithoutCredentials(const QString& proxy);

class Inet {
public:
    Inet();
    ~Inet();
    Inet(const Inet&) = delete;
    Inet& operator=(const Inet&) = delete;

    // Settings for the next requests. Reading or writing any of them (and Execute)
    // starts the control on first use; a failure raises 339.
    int AccessType();
    void SetAccessType(int type);
    QString Proxy();  // "server:port", or ""
    void SetProxy(const QString& proxy);
    QString UserName();
    void SetUserName(const QString& name);
    QString Password();
    void SetPassword(const QString& password);
    int RequestTimeout();  // seconds without progress before a request fails; 0: none
    void SetRequestTimeout(int seconds);

    // Starts a request and returns at once. HTTP and HTTPS: operation "GET" (or empty).
    // FTP ("ftp://host"): "CD folder" names the folder of the next GET, "GET name"
    // fetches the file of that name (everything after "GET ", blanks included), "CLOSE"
    // ends the job; folder and name are plain names, not percent-encoded; "GET" without a
    // name fetches the address itself ("ftp://host/pub/version.txt"). With a
    // `localFile` the body is written as it arrives into a file staged beside it, which
    // takes its name (mode 0666 less the umask) once the request has completed with a
    // success; after anything else the file there stays as it was, and whatever stands at
    // that name meanwhile (a link, a pipe) is never opened. Without one the body is kept
    // in memory for GetChunk. Only http, https and ftp
    // addresses are followed, redirects included, and a request that starts on https
    // follows redirects only to https. A transfer slower than 1 KB a second for the
    // request's time-out fails as a stalled one does. An option that keeps a transfer
    // safe and that the loaded library refuses ends the request before it starts
    // (state 11, the option named in ResponseInfo). A second GET while one runs raises 35764; an
    // address curl refuses fails asynchronously (state 11).
    void Execute(const QString& url, const QString& operation = QStringLiteral("GET"),
                 const QString& localFile = QString());
    // The same, with the body written into an open file of the owner's (emptied first,
    // written from its start), which the owner checks and puts in place itself. A
    // negative descriptor fails the request.
    void Execute(const QString& url, const QString& operation, int localDescriptor);
    // The next up to `size` bytes of a completed response held in memory; empty when
    // nothing is left (always for a request that wrote a local file). Raises 35756
    // when the response ended before its headers were complete (the server closed the
    // connection or sent nothing).
    std::vector<uint8_t> GetChunk(int size, int dataType = icByteArray);
    // A header of the final response ("" when it has none); without a name every
    // header line, each ended by CR LF. A body that came encoded is handed over decoded,
    // and then has no Content-Length: the header counted the encoded bytes.
    QString GetHeader(const QString& name = QString());
    void Cancel();
    bool StillExecuting() const;
    // The text of the last failure ("" when the last request worked). Raises 35761
    // when that failure was a time-out.
    QString ResponseInfo();
    int ResponseCode() const;  // the status of the final response; 0 before one
    // True when the last request completed with a success: an HTTP status of 2xx, or
    // an FTP transfer (whose failing replies end the request in state 11).
    bool ResponseSucceeded() const;
    int64_t BytesReceived() const;  // of the current or last request

    std::function<void(int State)> StateChanged;

    // For tests: the next start of a control fails as a missing library would.
    static void FailStartForTests(bool fail);
    // For tests: the loaded library refuses the option of this name (as curl names it
    // without its CURLOPT_ prefix, "REDIR_PROTOCOLS_STR"), as an older one would; ""
    // takes none.
    static void RefuseOptionForTests(const QString& name);
    // For tests: the certificates that https peers are checked against ("" for those
    // that CURL_CA_BUNDLE, SSL_CERT_FILE or SSL_CERT_DIR name, else the system's own).
    static void SetCertificateFileForTests(const QString& file);

private:
    void Run(const QString& url, const QString& operation, const QString& localFile, int descriptor);
    struct Impl;
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

}  // namespace inet
