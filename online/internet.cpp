#include "online/internet.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "online/internetwindow.h"
#include "platform/forms/application.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/error.h"

#include <exception>

namespace {
constexpr int kWaitSliceMs = 250;

const QString kModule = QStringLiteral("cSHAREDInternet");

}  // namespace

cSHAREDInternet::cSHAREDInternet() : fInet(std::make_unique<fSHAREDInternet>()) {
    fInet->DownloadError = [this](const QString& m) { fInet_DownloadError(m); };
    fInet->UploadError = [this](const QString& m) { fInet_UploadError(m); };
    fInet->DownloadFinished = [this] { fInet_DownloadFinished(); };
    fInet->Status = [this](const QString& s) { fInet_Status(s); };
    fInet->DownloadCancelled = [this] { fInet_DownloadCancelled(); };
    fInet->Progress = [this](float p, const QString& m) { fInet_Progress(p, m); };
    fInet->Receiving = [this] { fInet_Receiving(); };
    fInet->NoInternet = [this] { fInet_NoInternet(); };
    fInet->CheckDownload = [this](int descriptor, int64_t length) {
        return CheckDownload ? CheckDownload(descriptor, length) : QString();
    };
}

cSHAREDInternet::~cSHAREDInternet() {
    if (!fInet) return;
    TrapStepQuietly([&] { fInet->Cancel(); });
    TrapStepQuietly([&] { fInet->Unload(); });
    fInet.reset();
}

void cSHAREDInternet::SetSuppressAllButDLAndErrors(bool value) { fInet->SetSuppressAllButDLAndErrors(value); }
void cSHAREDInternet::SetSuppressAllButErrors(bool value) { fInet->SetSuppressAllButErrors(value); }
void cSHAREDInternet::ApplyProxy() { fInet->ApplyProxy(); }

void cSHAREDInternet::Cancel() {
    fInet->Cancel();
    cancelled_ = true;
}

bool cSHAREDInternet::GetFile(const QString& strUrl, const QString& Filename, bool GetSize,
                              bool SuppressAllButDLAndErrors, bool SuppressAllButErrors, bool WithProgressForm) {
    TrapStep("GetFile", kModule, [&] {
        fInet->SetSuppressAllButDLAndErrors(SuppressAllButDLAndErrors);
        fInet->SetSuppressAllButErrors(SuppressAllButErrors);
    });
    TrapStep("GetFile", kModule, [&] {
        if (fInet->Connected()) fInet->Cancel();
    });
    cancelled_ = error_ = finished_ = false;
    lastError_.clear();
    const rt::Life::Token mine = getFiles_.Begin();
    // A later GetFile, run in a pump of this one's wait, cancelled this download and
    // took the flags over: this call then has no outcome of its own.
    auto overtaken = [&] { return mine.Superseded(); };
    TrapStep("GetFile", kModule, [&] { fInet->DownloadFile(strUrl, Filename, GetSize); });
    auto ended = [&] { return error_ || finished_ || cancelled_ || overtaken(); };
    // A transfer that has already ended would leave nobody to hide the window.
    TrapStep("GetFile", kModule, [&] {
        if (WithProgressForm && !ended()) fInet->Show(forms::vbModal);
    });
    // The window's events arrive while events are processed; the wait sleeps on the
    // event queue, so the download runs at full speed and the program stays responsive.
    TrapStep("GetFile", kModule, [&] {
        while (!ended() && !forms::ShutdownRequested()) forms::WaitForEvents(kWaitSliceMs);
    });
    if (overtaken()) return false;
    // The program is going: the download stops and counts as cancelled.
    if (!ended()) TrapStep("GetFile", kModule, [&] { Cancel(); });
    // A download that did not complete took its staging file with it; the file it
    // would have replaced is still there.
    return !(error_ || cancelled_);
}

int32_t cSHAREDInternet::ExpectedFilesize() { return fInet->ExpectedFilesize(); }
QString cSHAREDInternet::OpenURL(const QString& sUrl, bool ShowStatus) {
    lastError_.clear();
    return fInet->OpenURL(sUrl, ShowStatus);
}
bool cSHAREDInternet::Connected() { return fInet->Connected(); }

void cSHAREDInternet::fInet_DownloadError(const QString& Message) {
    lastError_ = Message;  // kept for the owner, which says why
    fInet->Hide();
    error_ = true;
}

void cSHAREDInternet::fInet_UploadError(const QString& Message) { fInet_DownloadError(Message); }

void cSHAREDInternet::fInet_DownloadFinished() {
    TrapStepQuietly([&] { fInet->Hide(); });
    finished_ = true;
}

void cSHAREDInternet::fInet_Status(const QString& StatusString) {
    if (Status) Status(StatusString);
}

void cSHAREDInternet::fInet_DownloadCancelled() {
    cancelled_ = true;
    TrapStepQuietly([&] {
        if (DownloadCancelled) DownloadCancelled();
    });
    // A window that its owner unloaded meanwhile is not loaded again only to be hidden.
    TrapStepQuietly([&] {
        if (fInet->IsLoaded()) fInet->Hide();
    });
}

void cSHAREDInternet::fInet_Progress(float Progresspercent, const QString& Message) {
    if (Progress) Progress(Progresspercent, Message);
}

void cSHAREDInternet::fInet_Receiving() {
    if (Receiving) Receiving();
}

void cSHAREDInternet::fInet_NoInternet() {
    // Without a working internet control nothing was downloaded: GetFile fails.
    error_ = true;
    if (NoInternet) NoInternet();
}
