// The update checker's package download: the two buttons, the public download call and
// the progress drawn in the status box. The package is saved in the program folder
// and never run or opened.
#include "online/updater.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/progress.h"
#include "core/trap.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "online/internet.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/strings.h"

#include <QByteArray>

#include <cerrno>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("fSharedUpdater");
// A saved package of fewer bytes is no package.
constexpr int64_t kAcceptedSize = 25000;

const QString kDownloadFailed = QStringLiteral("Error - Download failed.");
const QString kIncomplete = QStringLiteral("Error - Downloaded file is incomplete. Please retry");
const QString kNotOnServer = QStringLiteral("Error - File not found on server.");
const QString kInstallFromThere =
    QStringLiteral("This program does not run the package itself. Please install the update from there.");

QString ProgramFolder() { return rt::App().Path + QStringLiteral("/"); }

// What a package must be before it takes the place of the one saved before: of the
// expected size when one is known, at least kAcceptedSize bytes, else no error page.
// "" when it passes, else the status that says why not.
QString CheckPackage(int descriptor, int64_t length, int32_t expected) {
    if (length <= 0 || (expected > 0 && length != expected)) return kIncomplete;
    if (length >= kAcceptedSize) return QString();
    QByteArray head(static_cast<qsizetype>(length), '\0');
    qsizetype got = 0;
    while (got < head.size()) {
        const ssize_t n = ::pread(descriptor, head.data() + got, static_cast<size_t>(head.size() - got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    head.truncate(got);
    // A short file that is a web page is the server's "not found"; any other is cut
    // short. Neither is kept.
    return head.toLower().contains("<html>") ? kNotOnServer : kIncomplete;
}

}  // namespace

bool fSHAREDUpdater::DownloadFile(const QString& Folder, const QString& Filename, const QString& Address,
                                  bool WithProgressForm) {
    const auto keep = Keep();
    bool result = false;
    QuietProgress = false;
    // A press that comes while this download runs starts one of its own, which cancels
    // this one: the later press reports, this one ends without a word.
    const rt::Life::Token mine = downloads_.Begin();
    const auto overtaken = [&] { return mine.Superseded(); };
    TrapStep("DownloadFile", kModule, [&] { cInternet->ApplyProxy(); }, LogTrappedNumberFirst);
    TrapStep("DownloadFile", kModule, [&] { modFW::Subs().BusyMouse(); }, LogTrappedNumberFirst);
    TrapStep("DownloadFile", kModule,
             [&] { modFW::Logging().LogEvent(QStringLiteral("Trying to download ") + Address); },
             LogTrappedNumberFirst);
    const QString path = Folder + Filename;
    auto finish = [&] {
        TrapStep("DownloadFile", kModule, [&] { modFW::Subs().NormalMouse(); }, LogTrappedNumberFirst);
        return result;
    };

    // The package is checked before it takes the place of the one saved before, so a
    // download that is refused or fails leaves that one as it was. An error in the call
    // counts as a failed download.
    const auto refused = std::make_shared<QString>();  // outlives this call in the wrapper
    const auto accepted = std::make_shared<bool>(false);  // a body of this call passed the check
    const int32_t expected = ExpectedSize;
    cInternet->CheckDownload = [refused, accepted, expected](int descriptor, int64_t length) {
        *refused = CheckPackage(descriptor, length, expected);
        *accepted = refused->isEmpty();
        return *refused;
    };
    bool ok = false;
    // Let go in a pump of the busy pointer: no transfer starts.
    if (Gone() || overtaken()) return finish();
    TrapStep("DownloadFile", kModule,
             [&] { ok = cInternet->GetFile(Address, path, true, false, false, WithProgressForm); },
             LogTrappedNumberFirst);
    if (Gone() || overtaken()) return finish();
    if (!ok) {
        // A refused package says why in its own status; any other failure adds the
        // transfer's reason, in the log as in the status line.
        const QString reason = refused->isEmpty() ? cInternet->LastError() : QString();
        if (!reason.isEmpty())
            TrapStep("DownloadFile", kModule,
                     [&] { modFW::Logging().LogEvent(QStringLiteral("Download failed: ") + reason); },
                     LogTrappedNumberFirst);
        TrapStep("DownloadFile", kModule,
                 [&] { ShowStatus(refused->isEmpty() ? kDownloadFailed + WithReason(reason) : *refused); },
                 LogTrappedNumberFirst);
        return finish();
    }

    // Success without a file: no working transfer library, an FTP file not there yet.
    // Only a body that passed the check took the place of the package saved before; that
    // one, however long, is no download.
    int64_t length = -1;
    const bool measured =
        *accepted && TrapStep("DownloadFile", kModule, [&] { length = rt::FileLen(path); }, LogTrappedNumberFirst);
    if (!measured || length < kAcceptedSize) {
        TrapStep("DownloadFile", kModule, [&] { ShowStatus(kIncomplete); }, LogTrappedNumberFirst);
        return finish();
    }
    TrapStep("DownloadFile", kModule, [&] {
        FitStatusFont(QStringLiteral("100%"));
        modFW::Progress().ShowProgressString(&picStatus, 1, 1, QStringLiteral("100%"), 0, 0);
    }, LogTrappedNumberFirst);
    result = true;
    return finish();
}

void fSHAREDUpdater::cmdDownload_Click() {
    const auto keep = Keep();
    const QString proc = QStringLiteral("cmdDownload_Click");
    TrapStep(proc, kModule, [&] {
        if (ProgURL.isEmpty()) CheckForUpdate(true, UpdateURL, DetailsURL, UpdateFilename, QString());
    });
    if (Gone()) return;
    bool saved = false;
    TrapStep(proc, kModule, [&] { saved = DownloadFile(ProgramFolder(), UpdateFilename, ProgURL, false); });
    if (Gone()) return;
    TrapStep(proc, kModule, [&] {
        if (saved)
            forms::MsgBox(QStringLiteral("File saved to ") + ProgramFolder() + UpdateFilename, forms::vbOKOnly,
                          rt::App().Title);
    });
}

void fSHAREDUpdater::cmdDownloadInstall_Click() {
    const auto keep = Keep();
    const QString proc = QStringLiteral("cmdDownloadInstall_Click");
    TrapStep(proc, kModule, [&] {
        if (ProgURL.isEmpty()) CheckForUpdate(true, UpdateURL, DetailsURL, UpdateFilename, QString());
    });
    if (Gone()) return;
    bool saved = false;
    TrapStep(proc, kModule, [&] { saved = DownloadFile(ProgramFolder(), UpdateFilename, ProgURL, false); });
    if (Gone() || !saved) return;
    int answer = forms::vbNo;
    TrapStep(proc, kModule, [&] {
        answer = forms::MsgBox(
            modFW::Lang().GetTranslation(QStringLiteral("The update has been downloaded. Do you want to install it now?")),
            forms::vbYesNo, rt::App().Title);
    });
    if (Gone()) return;
    if (answer == forms::vbYes) {
        // The host installs, if it handles the event; nothing here runs the package, so
        // the user is told where it is to be installed from.
        TrapStep(proc, kModule, [&] { Hide(); });
        TrapStep(proc, kModule, [] { forms::DoEvents(); });
        TrapStep(proc, kModule, [&] {
            if (InstallFile) InstallFile();
        });
        if (Gone()) return;
        TrapStep(proc, kModule, [&] {
            forms::MsgBox(QStringLiteral("File saved to ") + ProgramFolder() + UpdateFilename + rt::vbCrLf +
                              kInstallFromThere,
                          forms::vbOKOnly, rt::App().Title);
        });
        if (Gone()) return;
        TrapStep(proc, kModule, [&] { CloseUpdater(); });
        return;
    }
    TrapStep(proc, kModule, [&] {
        forms::MsgBox(QStringLiteral("File saved to ") + ProgramFolder() + UpdateFilename, forms::vbOKOnly,
                      rt::App().Title);
    });
}

void fSHAREDUpdater::DownloadAndInstall(const QString& DownloadURL) {
    TrapStep(QStringLiteral("DownloadAndInstall"), kModule,
             [&] { DownloadFile(ProgramFolder(), UpdateFilename, DownloadURL, false); });
}

void fSHAREDUpdater::cInternet_Progress(float Progresspercent, const QString& Message) {
    // While the window unloads (its transfer is being stopped) nothing is drawn.
    if (QuietProgress || Gone() || unloading_) return;
    FitStatusFont(Message);
    if (Progresspercent == 100) {
        modFW::Progress().PrintCentered(&picStatus, QStringLiteral("Downloaded ") + Message, true, ForeColor(),
                                        BackColor());
        return;
    }
    modFW::Progress().ShowProgressString(&picStatus, Progresspercent, 100, Message, 0, 0);
}
