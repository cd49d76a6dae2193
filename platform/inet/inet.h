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
// The response is kept whole until it is read with GetChunk once it has completed. An
// FTP job (CD, GET, CLOSE) writes its file itself.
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
    // FTP ("ftp://host"): "CD folder" names the folder of the next GET, "GET name
    // localpath" fetches the file into localpath, "CLOSE" ends the job. Only http,
    // https and ftp addresses are followed, redirects included. A second GET while one
    // runs raises 35764; an address curl refuses fails asynchronously (state 11).
    void Execute(const QString& url, const QString& operation = QStringLiteral("GET"));
    // The next up to `size` bytes of a completed response; empty when nothing is left.
    // Raises 35756 when the response ended before its headers were complete (the
    // server closed the connection or sent nothing).
    std::vector<uint8_t> GetChunk(int size, int dataType = icByteArray);
    // A header of the final response ("" when it has none); without a name every
    // header line, each ended by CR LF.
    QString GetHeader(const QString& name = QString());
    void Cancel();
    bool StillExecuting() const;
    // The text of the last failure ("" when the last request worked). Raises 35761
    // when that failure was a time-out.
    QString ResponseInfo();
    int ResponseCode() const;  // the status of the final response; 0 before one
    int64_t BytesReceived() const;  // of the current or last request

    std::function<void(int State)> StateChanged;

    // For tests: the next start of a control fails as a missing library would.
    static void FailStartForTests(bool fail);

private:
    struct Impl;
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

}  // namespace inet
