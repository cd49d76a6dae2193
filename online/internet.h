#pragma once
// The class the rest of the program transfers through. It owns one transfer window,
// passes its reports on as events, and adds GetFile: a download that waits for its end
// and answers with success or failure.
#include "platform/runtime/life.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class fSHAREDInternet;

class cSHAREDInternet {
public:
    cSHAREDInternet();
    ~cSHAREDInternet();  // cancels a running request and unloads the window
    cSHAREDInternet(const cSHAREDInternet&) = delete;
    cSHAREDInternet& operator=(const cSHAREDInternet&) = delete;

    // Events.
    std::function<void(const QString& Text)> Status;
    std::function<void(float Progresspercent, const QString& Message)> Progress;
    std::function<void()> NoInternet;
    std::function<void()> Receiving;
    std::function<void()> DownloadCancelled;
    // Asked before a download takes its target's place (see fSHAREDInternet): "" lets
    // it in; any other text makes GetFile fail and leaves the target as it was.
    std::function<QString(int Descriptor, int64_t Length)> CheckDownload;

    void SetSuppressAllButDLAndErrors(bool value);
    void SetSuppressAllButErrors(bool value);
    void ApplyProxy();
    void Cancel();
    // Downloads strUrl into Filename and waits for the end: True when the download
    // completed with a success status and the file is in place; False after an error,
    // a status that is no success, a cancellation or without a working internet
    // control (Filename is then as it was before). A GetFile that a later one replaces
    // while it waits (the later one cancels its download) answers False.
    bool GetFile(const QString& strUrl, const QString& Filename, bool GetSize, bool SuppressAllButDLAndErrors,
                 bool SuppressAllButErrors, bool WithProgressForm);
    int32_t ExpectedFilesize();
    // Why the last GetFile or OpenURL failed, as its window reported it: a server's
    // status, a certificate, a proxy, a time-out ... ("" when nothing failed, or it was
    // cancelled).
    QString LastError() const { return lastError_; }
    QString OpenURL(const QString& sUrl, bool ShowStatus);
    bool Connected();

    // The window, for tests that press its button or look at its labels.
    fSHAREDInternet& Window() { return *fInet; }

private:
    void fInet_DownloadError(const QString& Message);
    void fInet_UploadError(const QString& Message);
    void fInet_DownloadFinished();
    void fInet_Status(const QString& StatusString);
    void fInet_DownloadCancelled();
    void fInet_Progress(float Progresspercent, const QString& Message);
    void fInet_Receiving();
    void fInet_NoInternet();

    std::unique_ptr<fSHAREDInternet> fInet;
    bool cancelled_ = false;
    bool finished_ = false;
    bool error_ = false;
    QString lastError_;
    rt::Life getFiles_;  // one call per GetFile begun
};
