#pragma once
// The hidden transfer window: one internet control, one transfer at a time. It fetches
// an address into memory (OpenURL, which waits for the end) or downloads one into a
// file (DownloadFile, which returns at once and reports the end through its events),
// applies the stored proxy settings, follows the control's states, reports status and
// progress, and guards every transfer with a watchdog that ticks once a second.
//
// A download is written as it arrives into a staging file beside its target (a file
// without a name where the file system has them, else a private one of a name of its
// own: never a name that something else may stand at), which takes the target's place
// (mode 0666 less the umask) only once the transfer has completed with a success
// status and the owner's check let it in; a failed, refused or cancelled download
// leaves the file it would have replaced as it was. Any status other than a success
// (HTTP 2xx, or an FTP transfer that worked) is a download error, for fetches and
// downloads alike.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"
#include "platform/inet/inet.h"
#include "platform/runtime/life.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace win32 {
class StagedFile;
}

class fSHAREDInternet : public forms::Form {
public:
    fSHAREDInternet();
    ~fSHAREDInternet() override;

    forms::Frame Frame1{*this, "Frame1"};
    forms::Label lblFile{Frame1, "lblFile"};
    forms::Label lblProgress{*this, "lblProgress"};
    forms::CommandButton cmdStop{*this, "cmdStop"};
    forms::Timer Timer1{*this, "Timer1"};
    inet::Inet Inet1;

    // Events, in the order the owner may rely on.
    std::function<void(const QString& StatusString)> Status;
    std::function<void(float Progresspercent, const QString& Message)> Progress;
    std::function<void()> DownloadFinished;
    std::function<void()> DownloadCancelled;
    std::function<void(const QString& Message)> DownloadError;
    std::function<void(const QString& Message)> UploadError;  // never raised
    std::function<void()> Receiving;
    std::function<void()> NoInternet;
    // Asked before a downloaded file takes its target's place, with a descriptor that
    // reads it (from any offset, by pread) and its length: "" lets it in, any other
    // text fails the download with that text and leaves the target as it was.
    std::function<QString(int Descriptor, int64_t Length)> CheckDownload;

    bool SuppressAllButDLAndErrors() const { return suppressAllButDL_; }
    void SetSuppressAllButDLAndErrors(bool value) { suppressAllButDL_ = value; }
    bool SuppressAllButErrors() const { return suppressAllButErrors_; }
    void SetSuppressAllButErrors(bool value) { suppressAllButErrors_ = value; }
    int32_t ExpectedFilesize() const { return expectedSize_; }

    void Cancel();
    QString OpenURL(const QString& sUrl, bool ShowStatus);
    void CancelDownload();
    void DownloadFile(const QString& sUrl, const QString& Filename, bool bGetSize);
    bool Connected();
    void ApplyProxy();
    QString ProxyUser();
    QString ProxyPassword();

    // The clock of the progress throttle, in seconds (the monotonic clock unless a test
    // sets one); an empty function brings the monotonic clock back.
    static void SetClockForTests(std::function<double()> clock);

protected:
    void Design() override;
    void Form_Load() override;

private:
    void RaiseProgress(const std::function<QString()>& text, float percent);
    // The progress of the reading (or, for a download, of the body so far).
    void ReportProgress(int64_t received, float& percent, bool anythingRead);
    void cmdStop_Click();
    void Timer1_Timer();
    void Inet1_StateChanged(int State);

    // Parts of the state-change handler.
    void SizeStep();
    void ErrorStep();
    void ReadResponse(int64_t& received, float& percent);
    void FinishDownload(int64_t& received, float& percent);
    void OtherState(int64_t received, float percent);
    void FailTransfer(const QString& message);
    bool ControlError(int number);
    // The staging file of the current download: removed after a failure, put in the
    // target's place after a success (false, with the error reported, when it cannot).
    void DropStaging();
    bool PlaceStaging();
    // Staged file's Finish on a thread of its own while events other than input and
    // sockets are processed; its result.
    static int PlaceBesideTheLoop(win32::StagedFile& staged);

    bool suppressAllButDL_ = false;
    bool suppressAllButErrors_ = false;
    int32_t expectedSize_ = 0;
    QString receivedText_;
    bool toFile_ = false;
    bool getSize_ = false;
    bool repeated_ = false;
    bool bodyStarted_ = false;  // the final response's body has begun to arrive
    QString target_;
    std::unique_ptr<win32::StagedFile> staging_;
    int16_t ticks_ = 0;
    bool noInternet_ = false;
    QString address_;  // without the blanks around it
    double lastProgress_ = 0;
    // The window's life, one call of it per transfer: begun, cancelled (superseded) or
    // finished.
    rt::Life life_;
};
