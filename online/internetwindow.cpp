#include "online/internetwindow.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/settings.h"
#include "core/trap.h"
#include "markup/html.h"
#include "markup/htmlfw.h"
#include "online/onlinefw.h"
#include "online/scrambler.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/strings.h"
#include "platform/runtime/variant.h"
#include "platform/win32/staging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("fSHAREDInternet");
constexpr int kChunkSize = 1024;
constexpr int kWatchdogSeconds = 60;  // ticks without a state change before a time-out
constexpr int kDownloadTimeout = 60;
constexpr double kProgressEvery = 0.25;
constexpr int kWaitSliceMs = 250;
constexpr unsigned kChunksPerClockCheck = 256;
constexpr auto kPumpWhileReading = std::chrono::milliseconds(20);

std::function<double()>& clockFn() {
    static std::function<double()> fn;
    return fn;
}

double Now() {
    if (clockFn()) return clockFn()();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Numbers as the run time writes them: halves to even, no trailing zeros, the user's
// decimal mark.
QString Whole(double v) { return QString::number(static_cast<qint64>(rt::RoundHalfEven(v))); }

QString TwoDecimals(double v) {
    QString text = rt::NumberToText(rt::RoundHalfEven(v * 100.0) / 100.0);
    return text.replace(u'.', rt::LocaleDecimalSeparator());
}

// The number at the start of a header value; blanks are ignored.
double HeaderNumber(const QString& text) { return rt::Val(text); }

bool IsControlError(int number) {
    return number == inet::icErrStillExecuting || number == inet::icErrTimedOut ||
           number == inet::icErrConnectionReset;
}

// A name out of an address: its percent escapes ("%20") stand for the characters.
QString Unescaped(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

}  // namespace

fSHAREDInternet::fSHAREDInternet() : Form(QStringLiteral("fSHAREDInternet")) {
    cmdStop.OnClick = [this] { cmdStop_Click(); };
    Timer1.OnTimer = [this] { Timer1_Timer(); };
    Inet1.StateChanged = [this](int state) {
        // Deliveries come from the event loop: the handler is an event handler.
        forms::RunGuarded(QStringLiteral("fSHAREDInternet.Inet1_StateChanged"), [&] { Inet1_StateChanged(state); });
    };
}

fSHAREDInternet::~fSHAREDInternet() { Inet1.StateChanged = nullptr; }

void fSHAREDInternet::SetClockForTests(std::function<double()> clock) { clockFn() = std::move(clock); }

void fSHAREDInternet::Design() {
    SetCaption(QStringLiteral("Internet"));
    SetBorderStyle(forms::vbFixedToolWindow);
    SetMinButton(false);
    SetMaxButton(false);
    SetShowInTaskbar(false);
    SetStartUpPosition(forms::vbStartUpWindowsDefault);
    SetWidth(4440);
    SetHeight(1752);

    Frame1.Move(60, 60, 4335, 675);
    Frame1.SetCaption(QString());
    lblFile.Move(60, 240, 4215, 315);
    lblFile.SetAlignment(forms::vbCenter);
    lblProgress.Move(60, 840, 4275, 315);
    lblProgress.SetAlignment(forms::vbCenter);
    cmdStop.Move(3120, 1320, 1215, 375);
    cmdStop.SetCaption(QStringLiteral("Stop"));
    Timer1.SetEnabled(false);
    Timer1.SetInterval(1000);
}

void fSHAREDInternet::Form_Load() { SetWindowState(forms::vbMinimized); }

void fSHAREDInternet::cmdStop_Click() { Cancel(); }

// --- Members ------------------------------------------------------------------------

void fSHAREDInternet::Cancel() {
    const QString proc = QStringLiteral("Cancel");
    life_.Supersede();
    TrapStep(proc, kModule, [&] { Inet1.Cancel(); });
    DropStaging();
    life_.Finish();
    TrapStep(proc, kModule, [&] { Timer1.SetEnabled(false); });
    TrapStep(proc, kModule, [&] {
        if (Progress) Progress(0, QStringLiteral("Download cancelled"));
    });
    TrapStep(proc, kModule, [&] {
        if (DownloadCancelled) DownloadCancelled();
    });
}

QString fSHAREDInternet::OpenURL(const QString& sUrl, bool ShowStatus) {
    const QString proc = QStringLiteral("OpenURL");
    // Blanks around an address are no part of it.
    address_ = rt::Trim(sUrl);
    if (noInternet_) {
        life_.Finish();
        TrapStep(proc, kModule, [&] {
            if (NoInternet) NoInternet();
        });
        return QString();
    }
    suppressAllButErrors_ = !ShowStatus;
    const rt::Life::Token mine = life_.Begin();
    ticks_ = 0;
    TrapStep(proc, kModule, [&] { Timer1.SetEnabled(true); });
    expectedSize_ = 0;
    receivedText_.clear();
    toFile_ = getSize_ = repeated_ = bodyStarted_ = false;
    TrapStep(proc, kModule, [&] { Inet1.Execute(address_, QStringLiteral("GET")); });
    // The states arrive while events are processed; the wait sleeps on the event queue.
    TrapStep(proc, kModule, [&] {
        // The window may have been unloaded after a cancel: its timer is read last, as
        // reading it would load the window again.
        // A cancel that came before the wait began (the owner let go while the request was
        // being set up) ends it too: it superseded this transfer.
        while (!mine.Superseded() && !mine.Finished() && !forms::ShutdownRequested() && Timer1.Enabled())
            forms::WaitForEvents(kWaitSliceMs);
    });
    if (mine.Superseded()) return QString();
    if (!mine.Finished() && forms::ShutdownRequested()) {
        // The program is going: the request stops, and nothing came.
        life_.Supersede();
        TrapStep(proc, kModule, [&] { Inet1.Cancel(); });
        TrapStep(proc, kModule, [&] {
            if (IsLoaded()) Timer1.SetEnabled(false);
        });
        life_.Finish();
        return QString();
    }
    return receivedText_;
}

void fSHAREDInternet::CancelDownload() {
    const QString proc = QStringLiteral("CancelDownload");
    TrapStep(proc, kModule, [&] { Timer1.SetEnabled(false); });
    TrapStep(proc, kModule, [&] { Inet1.Cancel(); });
    // What had arrived goes; the file it would have replaced stays.
    TrapStep(proc, kModule, [&] { DropStaging(); });
    TrapStep(proc, kModule, [&] {
        if (DownloadError) DownloadError(QStringLiteral("Download cancelled"));
    });
}

void fSHAREDInternet::DownloadFile(const QString& sUrl, const QString& Filename, bool bGetSize) {
    const QString proc = QStringLiteral("DownloadFile");
    // Blanks around an address are no part of it, whatever its scheme.
    address_ = rt::Trim(sUrl);
    getSize_ = bGetSize;
    if (noInternet_) {
        // Nothing can come: the file that is there stays.
        life_.Finish();
        TrapStep(proc, kModule, [&] {
            if (DownloadFinished) DownloadFinished();
        });
        TrapStep(proc, kModule, [&] {
            if (NoInternet) NoInternet();
        });
        return;
    }
    if (Connected()) {
        // The control takes one request at a time: the running one keeps its file, and
        // this one is refused as the control refuses it.
        TrapStep(proc, kModule, [] {
            rt::Raise(inet::icErrStillExecuting, QStringLiteral("Still executing last request"), QStringLiteral("Inet"));
        });
        return;
    }
    life_.Begin();
    TrapStep(proc, kModule, [&] { lblFile.SetCaption(Filename); });
    expectedSize_ = 0;
    toFile_ = true;
    repeated_ = bodyStarted_ = false;
    // The body goes into a staging file; the target is replaced only by a complete one.
    DropStaging();
    target_ = Filename;
    auto staged = std::make_unique<win32::StagedFile>();
    const int stagingError = staged->Open(rt::NativePath(Filename), true);
    if (stagingError != 0) {
        // Nothing runs, so nothing else would end the transfer.
        const QString message = QStringLiteral("Cannot create the file ") + Filename + QStringLiteral(": ") +
                                QString::fromLocal8Bit(std::strerror(stagingError));
        TrapStep(proc, kModule, [&] {
            if (DownloadError) DownloadError(message);
        });
        return;
    }
    staging_ = std::move(staged);
    const int descriptor = staging_->Descriptor();
    TrapStep(proc, kModule, [&] { Inet1.SetRequestTimeout(kDownloadTimeout); });
    ticks_ = 0;
    TrapStep(proc, kModule, [&] { Timer1.SetEnabled(true); });

    if (!rt::UCase(address_).startsWith(QStringLiteral("FTP"))) {
        TrapStep(proc, kModule, [&] { Inet1.Execute(address_, QStringLiteral("GET"), descriptor); });
        return;
    }

    // FTP: the host, the folder and the file name out of the address.
    QString host, rest;
    TrapStep(proc, kModule, [&] {
        const QString address = QString(address_).replace(u'\\', u'/');
        if (rt::UCase(address).startsWith(QStringLiteral("FTP."))) {
            const qsizetype slash = address.indexOf(u'/');
            if (slash >= 0) {
                host = address.left(slash);
                rest = address.mid(slash);
            }
        } else {
            const qsizetype first = address.indexOf(u'/');
            if (first >= 0) {
                const qsizetype start = first + 2;
                const qsizetype next = address.indexOf(u'/', start);
                if (next >= 0) {
                    host = address.mid(start, next - start);
                    rest = address.mid(next);
                } else {
                    host = address.mid(start);
                }
            }
        }
    });
    // The names as the server knows them; they travel as values of their own, never
    // joined into one text with the local path.
    QString file, folder;
    TrapStep(proc, kModule, [&] {
        cSharedFileSubs& files = modFW::FileSubs();
        file = Unescaped(files.FileOnly(rest));
        folder = Unescaped(files.PathOnly(rest));
    });
    if (host.isEmpty() || file.isEmpty()) {
        // Nothing runs, so nothing else would end the transfer. An address that names a
        // folder ("ftp://host/pub/", or the host alone) would fetch its listing: no file.
        DropStaging();
        const QString message = host.isEmpty() ? QStringLiteral("No address specified")
                                               : QStringLiteral("The address names a folder, not a file");
        TrapStep(proc, kModule, [&] { Timer1.SetEnabled(false); });
        TrapStep(proc, kModule, [&] {
            if (DownloadError) DownloadError(message);
        });
        return;
    }
    const QString server = QStringLiteral("FTP://") + host;
    TrapStep(proc, kModule, [&] { Inet1.Execute(server, QStringLiteral("CD ") + folder); });
    TrapStep(proc, kModule, [&] { Inet1.Execute(server, QStringLiteral("GET ") + file, descriptor); });
    TrapStep(proc, kModule, [&] { Inet1.Execute(server, QStringLiteral("CLOSE")); });
    // The end comes with the GET's completion (or its failure).
}

bool fSHAREDInternet::Connected() {
    bool running = false;
    TrapStep(QStringLiteral("Connected"), kModule, [&] { running = Inet1.StillExecuting(); });
    return running;
}

void fSHAREDInternet::ApplyProxy() {
    // A control that is not there marks the internet missing; the error is logged all the same.
    const auto told = [this](const rt::Error& err, const QString& proc, const QString& module) {
        if (err.Number == inet::icErrNotRegistered) noInternet_ = true;
        LogTrapped(err, proc, module);
    };
    TrapStep("ApplyProxy", kModule, [&] {
        cSHAREDSettings& settings = modFW::Settings();
        const int32_t type = settings.sGet(QStringLiteral("ProxyType"), rt::Variant::Long(1)).CLng();
        Inet1.SetAccessType(type);
        Inet1.SetUserName(QString());
        Inet1.SetPassword(QString());
        if (type == inet::icNamedProxy) {
            // Blanks typed around the texts are no part of the address.
            const QString server = rt::Trim(settings.sGet(QStringLiteral("ProxyServer"), QString()).CStr());
            const QString port = rt::Trim(settings.sGet(QStringLiteral("ProxyPort"), QString()).CStr());
            Inet1.SetProxy(!server.isEmpty() && !port.isEmpty() ? server + u':' + port : QString());
        } else if (type == inet::icDirect) {
            Inet1.SetProxy(QString());
        }
        // A server typed with "user:password@" is named without them: the log is no place
        // for a password.
        modFW::Logging().AddAction(QStringLiteral("Proxy set to: ") + QString::number(Inet1.AccessType()) + u' ' +
                                   inet::ProxyWithoutCredentials(Inet1.Proxy()));
        if (type == inet::icNamedProxy) {
            Inet1.SetUserName(ProxyUser());
            Inet1.SetPassword(ProxyPassword());
            modFW::Logging().AddDebug(QStringLiteral("Proxy username/password set"));
        }
    }, told);
}

QString fSHAREDInternet::ProxyUser() {
    QString user;
    TrapStep(QStringLiteral("ProxyUser"), kModule,
             [&] { user = modFW::Settings().sGet(QStringLiteral("ProxyUser"), QString()).CStr(); });
    return user;
}

QString fSHAREDInternet::ProxyPassword() {
    QString password;
    TrapStep(QStringLiteral("ProxyPassword"), kModule, [&] {
        password = modFW::Decrypt().Decrypt(modFW::Settings().sGet(QStringLiteral("ProxyPwd"), QString()).CStr());
    });
    return password;
}

// --- Progress and the watchdog --------------------------------------------------------

// The text is made only for a report that goes out: a large response is read in many
// thousands of chunks, of which at most four a second are reported.
void fSHAREDInternet::RaiseProgress(const std::function<QString()>& text, float percent) {
    const double now = Now();
    if (now <= lastProgress_ + kProgressEvery) return;
    lastProgress_ = now;
    const QString message = text();
    if (Status) Status(message);
    if (Progress) Progress(percent, message);
}

void fSHAREDInternet::Timer1_Timer() {
    ++ticks_;
    if (ticks_ <= kWatchdogSeconds) return;
    // A stalled transfer ends here: the request stops and so does the watchdog.
    Timer1.SetEnabled(false);
    TrapStep(QStringLiteral("Timer1_Timer"), kModule, [&] { Inet1.Cancel(); });
    DropStaging();
    life_.Finish();
    if (DownloadError) DownloadError(QStringLiteral("Transfer timed out"));
}

// --- The state machine ----------------------------------------------------------------

// The control's own errors end the handler; true when `number` was one of them.
bool fSHAREDInternet::ControlError(int number) {
    const QString proc = QStringLiteral("inet1_StateChanged");
    switch (number) {
    case inet::icErrStillExecuting:
    case inet::icErrTimedOut: {
        TrapStep(proc, kModule, [&] { Inet1.Cancel(); });
        DropStaging();
        TrapStep(proc, kModule, [&] { modFW::Subs().NormalMouse(); });
        life_.Finish();
        TrapStep(proc, kModule, [&] { Timer1.SetEnabled(false); });
        const QString message = number == inet::icErrTimedOut ? QStringLiteral("Download timed out. Please try again.")
                                                               : QStringLiteral("Download failed. Please try again.");
        TrapStep(proc, kModule, [&] {
            if (DownloadError) DownloadError(message);
        });
        return true;
    }
    case inet::icErrConnectionReset: {
        // The server hung up before any response: ask once more, without the size. A
        // second such end is a failure, or a server that always hangs up would be
        // asked for ever.
        TrapStep(proc, kModule, [&] { Inet1.Cancel(); });
        if (repeated_) {
            QString info;
            TrapStep(proc, kModule, [&] { info = Inet1.ResponseInfo(); });
            FailTransfer(info.isEmpty() ? QStringLiteral("Download failed. Please try again.") : info);
            return true;
        }
        repeated_ = true;
        getSize_ = false;
        bodyStarted_ = false;
        TrapStep(proc, kModule, [&] {
            if (staging_)
                Inet1.Execute(address_, QStringLiteral("GET"), staging_->Descriptor());
            else
                Inet1.Execute(address_, QStringLiteral("GET"));
        });
        return true;
    }
    default:
        return false;
    }
}

void fSHAREDInternet::FailTransfer(const QString& message) {
    const QString proc = QStringLiteral("inet1_StateChanged");
    DropStaging();
    life_.Finish();
    TrapStep(proc, kModule, [&] { Timer1.SetEnabled(false); });
    TrapStep(proc, kModule, [&] {
        if (Status) Status(message);
    });
    TrapStep(proc, kModule, [&] {
        if (DownloadError) DownloadError(message);
    });
}

void fSHAREDInternet::Inet1_StateChanged(int State) {
    // Live for this call only: a nested call has its own.
    int64_t received = 0;
    float percent = 0;
    const QString proc = QStringLiteral("inet1_StateChanged");
    const rt::Life::Token alive = life_.Now();
    bool ended = false;
    // Common trap, except that the control's own errors end the handler.
    auto step = [&](auto&& body) {
        if (ended || alive.Gone()) return;
        TrapStep(proc, kModule, body, [&](const rt::Error& err, const QString& name, const QString& module) {
            if (alive.Gone()) return;
            if (IsControlError(err.Number)) {
                ended = true;
                ControlError(err.Number);
                return;
            }
            LogTrapped(err, name, module);
        });
    };
    auto show = [&](const char* text) { step([&] { lblProgress.SetCaption(QString::fromLatin1(text)); }); };
    auto status = [&](const char* text) {
        step([&] {
            if (!suppressAllButErrors_ && Status) Status(QString::fromLatin1(text));
        });
    };

    // While a body flows the control says "receiving" again now and then. For a download
    // that is progress and keeps the watchdog quiet; a fetch into memory is a few lines,
    // and one that keeps trickling must still end.
    const bool receivingAgain = State == inet::icReceivingResponse && bodyStarted_;
    if (!receivingAgain || toFile_) ticks_ = 0;
    switch (State) {
    case inet::icHostResolvingHost:
        show("Resolving Host");
        status("Resolving host");
        break;
    case inet::icHostResolved:
        show("Host Resolved");
        status("Resolved host");
        break;
    case inet::icConnecting:
        show("Connecting");
        status("Connecting");
        break;
    case inet::icConnected:
        show("Connected");
        status("Connected");
        break;
    case inet::icRequesting: show("Requesting"); break;
    case inet::icRequestSent: show("Request Sent"); break;
    case inet::icReceivingResponse:
        show("Receiving Response");
        step([&] {
            if (Receiving) Receiving();
        });
        if (receivingAgain && toFile_) step([&] { ReportProgress(Inet1.BytesReceived(), percent, true); });
        break;
    case inet::icResponseReceived:
        show("Response Received");
        bodyStarted_ = true;
        step([&] { SizeStep(); });
        break;
    case inet::icDisconnecting: show("Disconnecting"); break;
    case inet::icDisconnected: show("Disconnected"); break;
    case inet::icError:
        step([&] { ErrorStep(); });
        break;
    case inet::icResponseCompleted:
        show("Response Completed");
        step([&] { ReadResponse(received, percent); });
        break;
    default:
        show("Other response");
        step([&] { OtherState(received, percent); });
        break;
    }
    if (ended || alive.Gone()) return;
    step([] { forms::DoEvents(); });
}

void fSHAREDInternet::SizeStep() {
    if (expectedSize_ != 0) return;
    expectedSize_ = -1;
    if (!getSize_) return;
    const QString header = Inet1.GetHeader(QStringLiteral("Content-Length"));
    if (!header.isEmpty()) {
        const double size = rt::RoundHalfEven(HeaderNumber(header));
        if (size > std::numeric_limits<int32_t>::max() || size < std::numeric_limits<int32_t>::min()) rt::Raise(6);
        expectedSize_ = static_cast<int32_t>(size);
    }
    lblProgress.SetCaption(QStringLiteral("File size: ") + QString::number(expectedSize_));
}

void fSHAREDInternet::ErrorStep() {
    DropStaging();
    ticks_ = 0;
    lblProgress.SetCaption(QStringLiteral("Error"));
    life_.Finish();
    const QString info = Inet1.ResponseInfo();
    if (Status) Status(info);
    if (DownloadError) DownloadError(info);
    Timer1.SetEnabled(false);
    modFW::Delay().RegularDoEvents();
}

void fSHAREDInternet::OtherState(int64_t received, float percent) {
    if (suppressAllButDL_ || suppressAllButErrors_ || !Status) return;
    if (expectedSize_ > 0)
        Status(QStringLiteral("File Size: ") + TwoDecimals(expectedSize_ / 1024.0) + QStringLiteral(" kb.  Downloaded ") +
               TwoDecimals(received / 1024.0) + QStringLiteral(" kb (") + Whole(percent) + QStringLiteral("%)"));
    else
        Status(QStringLiteral("Downloaded ") + TwoDecimals(received / 1024.0) + QStringLiteral("kb"));
}

void fSHAREDInternet::ReportProgress(int64_t received, float& percent, bool anythingRead) {
    const bool quiet = suppressAllButDL_ || suppressAllButErrors_;
    if (expectedSize_ > 0) {
        if (anythingRead) percent = static_cast<float>(rt::RoundHalfEven(double(received) / expectedSize_ * 100.0));
        if (quiet) return;
        const float shown = percent;
        if (getSize_)
            RaiseProgress(
                [&] {
                    return Whole(received / 1024.0) + QStringLiteral(" kb of ") + Whole(expectedSize_ / 1024.0) +
                           QStringLiteral(" kb (") + Whole(shown) + QStringLiteral("%)");
                },
                shown);
        else
            RaiseProgress([&] { return Whole(received / 1024.0) + QStringLiteral(" kb downloaded"); }, 0);
    } else if (!quiet) {
        RaiseProgress([&] { return QStringLiteral("Downloaded ") + TwoDecimals(received / 1024.0) + QStringLiteral("kb"); },
                      100);
    }
}

void fSHAREDInternet::DropStaging() { staging_.reset(); }

// Putting a finished download in place may take the system a while: a file that replaces
// another is first written back on ext4 (half a second and more for a gigabyte). It runs
// on a thread of its own while the event loop keeps its timers, drawing and posted events;
// clicks and sockets wait, so nothing can start or stop a transfer in the middle of it.
int fSHAREDInternet::PlaceBesideTheLoop(win32::StagedFile& staged) {
    struct Shared {
        std::atomic<bool> done{false};
        int error = 0;
    };
    const auto shared = std::make_shared<Shared>();
    QObject* const app = QCoreApplication::instance();
    std::thread worker([&staged, shared, app] {
        shared->error = staged.Finish(0666, nullptr);
        shared->done = true;
        if (app) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);  // wakes the wait
    });
    constexpr QEventLoop::ProcessEventsFlags kMeanwhile =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::WaitForMoreEvents;
    while (!shared->done) {
        if (app)
            QCoreApplication::processEvents(kMeanwhile);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    return shared->error;
}

bool fSHAREDInternet::PlaceStaging() {
    const std::unique_ptr<win32::StagedFile> staged = std::move(staging_);
    if (!staged) return true;
    const rt::Life::Token alive = life_.Now();
    const int error = PlaceBesideTheLoop(*staged);
    if (alive.Gone()) return false;
    if (error == 0) return true;
    try {
        rt::RaiseErrno(error, rt::ErrnoContext::General, target_);
    } catch (const rt::Error& err) {
        LogTrapped(err, QStringLiteral("inet1_StateChanged"), kModule);
        FailTransfer(err.Description);
    }
    return false;
}

void fSHAREDInternet::ReadResponse(int64_t& received, float& percent) {
    const rt::Life::Token transfer = life_.Now();
    auto readChunk = [&] {
        std::vector<uint8_t> chunk;
        try {
            chunk = Inet1.GetChunk(kChunkSize, inet::icByteArray);
        } catch (const rt::Error& err) {
            if (IsControlError(err.Number)) throw;
            LogTrapped(err, QStringLiteral("inet1_StateChanged"), kModule);
            chunk.clear();  // the reading ends with what it has
        }
        return chunk;
    };
    // A response that ended before its headers makes the first chunk raise; the
    // handler then asks again. A complete one, however short, is read as it is.
    std::vector<uint8_t> chunk = readChunk();
    // An answer that is no success (a missing file, a refusal, a proxy that wants a
    // password) is no download, whatever its body holds.
    if (!Inet1.ResponseSucceeded()) {
        const int code = Inet1.ResponseCode();
        FailTransfer(code == 407 ? QStringLiteral("The proxy refused the request (status 407): it wants a valid user "
                                                  "name and password")
                                 : QStringLiteral("The server answered with status ") + QString::number(code));
        return;
    }
    if (!suppressAllButErrors_ && Status) Status(QStringLiteral("Downloading"));
    if (transfer.Superseded()) return;
    if (toFile_) {
        FinishDownload(received, percent);
        return;
    }
    // The text is made once from the whole body: decoding chunk by chunk would split
    // characters and lose blanks at the chunks' edges.
    std::vector<uint8_t> body;
    bool textSeen = false, nulSeen = false;  // whether the text so far holds anything
    // Events are processed now and then while the reading goes on. A transfer
    // cancelled or replaced meanwhile ends the reading without a report of its own.
    auto lastPump = std::chrono::steady_clock::now();
    unsigned chunksSinceCheck = 0;
    for (;;) {
        ticks_ = 0;
        if (!chunk.empty()) {
            body.insert(body.end(), chunk.begin(), chunk.end());
            for (size_t i = 0; i < chunk.size() && !textSeen && !nulSeen; ++i) {
                if (chunk[i] == 0)
                    nulSeen = true;
                else if (chunk[i] != ' ')
                    textSeen = true;
            }
            received += static_cast<int64_t>(chunk.size());
        }
        ReportProgress(received, percent, textSeen);
        if (transfer.Superseded()) return;
        if (chunk.empty()) break;
        if (++chunksSinceCheck == kChunksPerClockCheck) {
            chunksSinceCheck = 0;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPump >= kPumpWhileReading) {
                forms::DoEvents();
                lastPump = std::chrono::steady_clock::now();
                if (transfer.Superseded()) return;
            }
        }
        chunk = readChunk();
    }
    if (!body.empty()) receivedText_ = modFW::HTML().ByteArrayToString(body);
    // A byte-order mark is no part of the text, as for every text file read.
    if (receivedText_.startsWith(QChar(0xFEFF))) receivedText_.remove(0, 1);
    life_.Finish();
    Timer1.SetEnabled(false);
    if (Status) Status(QStringLiteral("Downloaded ") + TwoDecimals(received / 1024.0) + QStringLiteral(" kb (100%)"));
    if (transfer.Gone()) return;
    if (DownloadFinished) DownloadFinished();
}

// A download wrote its body as it arrived: what is left is the last progress report
// and putting the file in place.
void fSHAREDInternet::FinishDownload(int64_t& received, float& percent) {
    const rt::Life::Token transfer = life_.Now();
    received = Inet1.BytesReceived();
    ReportProgress(received, percent, received > 0);
    if (transfer.Superseded()) return;
    // "No content" and an empty body bring no file: the one there stays.
    if (received == 0 || Inet1.ResponseCode() == 204) {
        FailTransfer(QStringLiteral("The server sent no file"));
        return;
    }
    if (CheckDownload) {
        // The check reads the staging file itself, never a path.
        const QString refused = staging_ ? CheckDownload(staging_->Descriptor(), received)
                                         : QStringLiteral("The downloaded file cannot be read");
        if (transfer.Superseded()) return;
        if (!refused.isEmpty()) {
            FailTransfer(refused);
            return;
        }
    }
    if (!PlaceStaging()) return;
    // A cancel that a timer ran while the file went into place came too late to keep it
    // out; it has reported the end already.
    if (transfer.Superseded()) return;
    life_.Finish();
    Timer1.SetEnabled(false);
    if (Status) Status(QStringLiteral("Downloaded ") + TwoDecimals(received / 1024.0) + QStringLiteral(" kb (100%)"));
    if (transfer.Gone()) return;
    if (DownloadFinished) DownloadFinished();
}
