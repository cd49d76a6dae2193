// The update checker window: its design, loading and closing, the check itself, the
// version details, the proxy button and the settings it keeps.
#include "online/updater.h"

#include "core/datesubs.h"
#include "core/delay.h"
#include "core/logging.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/trap.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "online/internet.h"
#include "online/internetwindow.h"
#include "online/proxysetup.h"
#include "platform/forms/twips.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/strings.h"

#include <QPainter>
#include <QPainterPath>

#include <exception>

const QString updater_texts::kRevisionLetters;

namespace {

const QString kModule = QStringLiteral("fSharedUpdater");
constexpr double kStatusFontSize = 8.25;
constexpr double kSmallestStatusFontSize = 6;
// The status box: one line between the frame and the details box, or two for a text
// that one line cannot hold.
constexpr int kStatusLeft = 270;
constexpr int kStatusTop = 1485;
constexpr int kStatusWidth = 7080;
constexpr int kStatusHeight = 285;
constexpr int kTwoLineStatusTop = 1425;
constexpr int kTwoLineStatusHeight = 420;

QString T(const QString& text) { return modFW::Lang().GetTranslation(text); }

// The trap of the check: a window that cannot be shown modeless (a modal one is open)
// makes this a suppressed check; any other error is logged and the check goes on.
auto CheckTrap(bool& SuppressForm) {
    return [&SuppressForm](const rt::Error& err, const QString& proc, const QString& module) {
        if (err.Number == 401)
            SuppressForm = true;
        else
            LogTrappedNumberFirst(err, proc, module);
    };
}


// Today as a whole day number: from noon on it is the next day's.
int32_t CurrentDayNumber() { return static_cast<int32_t>(rt::RoundHalfEven(rt::Now().serial)); }

// A stored date text such as "16/Dec/2026" as its day number, read as the user's
// locale writes dates: the month by its number or its name, the year by its four
// digits, the order of numbers-only dates from the locale's short date.
int32_t DayNumberOfDateText(const QString& text) {
    QStringList fields = rt::Trim(text).split(u'/');
    if (fields.size() != 3) rt::Raise(13);
    int year = -1, month = -1, day = -1;
    int named = -1;
    for (int i = 0; i < 3; ++i) {
        const QString field = rt::Trim(fields[i]);
        for (int m = 1; m <= 12 && named < 0; ++m) {
            if (field.compare(rt::MonthNameInLocale(m, true), Qt::CaseInsensitive) == 0 ||
                field.compare(rt::MonthNameInLocale(m, false), Qt::CaseInsensitive) == 0) {
                month = m;
                named = i;
            }
        }
    }
    bool ok = true;
    std::vector<int> numbers;
    std::vector<int> places;
    for (int i = 0; i < 3; ++i) {
        if (i == named) continue;
        bool read = false;
        const int value = rt::Trim(fields[i]).toInt(&read);
        ok = ok && read;
        numbers.push_back(value);
        places.push_back(i);
    }
    if (!ok) rt::Raise(13);
    if (named >= 0) {
        // The year is the number of four digits (or the larger one), the day the other.
        const bool firstIsYear = rt::Trim(fields[places[0]]).size() == 4 || numbers[0] > 31;
        year = firstIsYear ? numbers[0] : numbers[1];
        day = firstIsYear ? numbers[1] : numbers[0];
    } else {
        cSharedDateSubs& dates = modFW::DateSubs();
        const int monthAt = dates.SysDateMonthField() - 1, dayAt = dates.SysDateDayField() - 1;
        const int yearAt = 3 - monthAt - dayAt;
        if (monthAt < 0 || monthAt > 2 || dayAt < 0 || dayAt > 2 || yearAt < 0 || yearAt > 2) rt::Raise(13);
        month = numbers[monthAt];
        day = numbers[dayAt];
        year = numbers[yearAt];
    }
    if (year >= 0 && year < 100) year += year < 30 ? 2000 : 1900;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 100 || year > 9999) rt::Raise(13);
    return static_cast<int32_t>(rt::DateSerial(year, month, day).serial);
}

// The window's own icon: a green disc with a white arrow pointing down.
QIcon UpdaterIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 90, 40), size / 16.0));
        p.setBrush(QColor(40, 160, 80));
        p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        const double s = size;
        QPainterPath arrow;
        arrow.moveTo(s * 0.40, s * 0.20);
        arrow.lineTo(s * 0.60, s * 0.20);
        arrow.lineTo(s * 0.60, s * 0.50);
        arrow.lineTo(s * 0.76, s * 0.50);
        arrow.lineTo(s * 0.50, s * 0.80);
        arrow.lineTo(s * 0.24, s * 0.50);
        arrow.lineTo(s * 0.40, s * 0.50);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

QString fSHAREDUpdater::WithReason(const QString& reason) {
    return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")");
}

// --- Life ------------------------------------------------------------------------------

fSHAREDUpdater::fSHAREDUpdater() : Form(QStringLiteral("fSHAREDUpdater")), cInternet(std::make_unique<cSHAREDInternet>()) {
    cInternet->Progress = [this](float p, const QString& m) { cInternet_Progress(p, m); };
    cInternet->NoInternet = [this] { cInternet_NoInternet(); };

    cmdCheckAgain.OnClick = [this] { cmdCheckAgain_Click(); };
    cmdDownload.OnClick = [this] { cmdDownload_Click(); };
    cmdDownloadInstall.OnClick = [this] { cmdDownloadInstall_Click(); };
    cmdExit.OnClick = [this] { cmdExit_Click(); };
    cmdProxy.OnClick = [this] { cmdProxy_Click(); };
    cmdShowDetail.OnClick = [this] { cmdShowDetail_Click(); };
}

fSHAREDUpdater::~fSHAREDUpdater() {
    // Releasing the wrapper cancels its transfer and unloads its window; what it
    // reports on its way out is not drawn any more.
    released_ = true;
    TrapStepQuietly([&] { cInternet.reset(); });
    if (IsLoaded()) TrapStepQuietly([&] { Unload(); });
}

void fSHAREDUpdater::Release() {
    if (released_) return;
    released_ = true;
    TrapStepQuietly([&] { cInternet->Cancel(); });
    TrapStepQuietly([&] { cInternet->Window().Unload(); });
    TrapStepQuietly([&] {
        if (IsLoaded()) Unload();
    });
}

bool fSHAREDUpdater::Gone() const { return released_ || forms::ShutdownRequested(); }

std::shared_ptr<fSHAREDUpdater> fSHAREDUpdater::Keep() { return weak_from_this().lock(); }

// --- Design and loading ------------------------------------------------------------------

void fSHAREDUpdater::Design() {
    SetCaption(QStringLiteral("Updater"));
    SetBorderStyle(forms::vbFixedSingle);
    SetMinButton(false);
    SetMaxButton(false);
    SetStartUpPosition(forms::vbStartUpScreen);
    SetIcon(UpdaterIcon());
    // The inner area holds the lowest row of buttons (down to 4110 twips) with the
    // margin of the top; an outer height of 4272 twips would cut that row off under a
    // title bar. The width is the outer 7560 less thin borders.
    SetClientSize(7440, 4290);

    // The notice takes two lines where this desktop's font is too wide for one.
    Label2.Move(315, 100, 7035, 420);
    Label2.SetAlignment(forms::vbCenter);
    Label2.SetCaption(
        QStringLiteral("Privacy Guarantee: No information is sent from your computer when you check for updates."));
    Frame1.Move(270, 540, 6090, 870);
    Frame1.SetCaption(QString());
    Label1.Move(180, 180, 825, 285);
    Label1.SetAlignment(forms::vbRightJustify);
    Label1.SetCaption(QStringLiteral("You have:"));
    lblProgram.Move(1215, 180, 4740, 285);
    lblProgram.SetCaption(QString());
    Label3.Move(135, 495, 870, 285);
    Label3.SetAlignment(forms::vbRightJustify);
    Label3.SetCaption(QStringLiteral("Status:"));
    lblUpdate.Move(1215, 495, 4695, 285);
    lblUpdate.SetCaption(QString());

    cmdCheckAgain.Move(6480, 630, 870, 690);
    cmdCheckAgain.SetCaption(QStringLiteral("Check Again"));
    cmdCheckAgain.SetEnabled(false);
    // The status line runs under the right-hand buttons too (it passes between Check
    // Again and Show Version Details): its longest texts name the maker's site.
    picStatus.Move(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    picStatus.SetAutoRedraw(true);
    picStatus.SetBorderStyle(0);
    txtDetails.Move(270, 1845, 6090, 1455);
    txtDetails.SetMultiLine(true);
    txtDetails.SetScrollBars(forms::vbVertical);
    txtDetails.SetLocked(true);
    txtDetails.SetVisible(false);
    cmdShowDetail.Move(6480, 1890, 870, 735);
    cmdShowDetail.SetCaption(QStringLiteral("Show Version Details"));
    cmdShowDetail.SetEnabled(false);
    cmdShowDetail.SetToolTipText(QStringLiteral("Reads details of the latest version from the server"));
    cmdProxy.Move(6480, 2700, 870, 555);
    cmdProxy.SetCaption(QStringLiteral("Proxy Setup"));
    // The bottom row is shifted from its first design so that "Disable automatic
    // checking" and "Download and Install" fit on one line in the fonts of a Linux
    // desktop, which run wider than the ones it was drawn for.
    cmdExit.Move(270, 3645, 705, 465);
    cmdExit.SetCaption(QStringLiteral("Exit"));
    chkDisableAutoUpdate.Move(1110, 3735, 2580, 330);
    chkDisableAutoUpdate.SetCaption(QStringLiteral("Disable automatic checking"));
    chkDisableAutoUpdate.SetToolTipText(QStringLiteral(
        "If you tick this box, the program will NOT check for updated versions. Recommended setting: not ticked"));
    cmdDownload.Move(3780, 3645, 1410, 465);
    cmdDownload.SetCaption(QStringLiteral("Download Only"));
    cmdDownload.SetToolTipText(QStringLiteral("This will download the update package without installing it."));
    cmdDownloadInstall.Move(5280, 3645, 2070, 465);
    cmdDownloadInstall.SetCaption(QStringLiteral("Download and Install"));
    cmdDownloadInstall.SetToolTipText(
        QStringLiteral("This will download the update package and update your copy of the program"));
}

void fSHAREDUpdater::Form_Load() {
    const QString proc = QStringLiteral("Form_Load");
    TrapStep(proc, kModule, [&] {
        lblProgram.SetCaption(rt::App().Title + QStringLiteral(" version ") + modFW::Subs().AppVersion() +
                              rt::UCase(updater_texts::kRevisionLetters));
    }, LogTrappedNumberFirst);
    TrapStep(proc, kModule, [&] { SetCaption(rt::App().Title + QStringLiteral(" Updater")); }, LogTrappedNumberFirst);
    TickFromSetting(proc);
}

void fSHAREDUpdater::TickFromSetting(const QString& proc) {
    bool ticked = true;
    // A value that is no Boolean (written by hand) is logged and ticks the box.
    TrapStep(proc, kModule, [&] {
        ticked = modFW::Settings().sGet(QStringLiteral("DisableAutoUpdateCheck"), rt::Variant(true)).CBool();
    }, LogTrappedNumberFirst);
    TrapStep(proc, kModule, [&] {
        chkDisableAutoUpdate.SetValue(ticked ? forms::vbChecked : forms::vbUnchecked);
    }, LogTrappedNumberFirst);
}

void fSHAREDUpdater::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Only the user's close box stores the box; the program's own unloading does not.
    if (UnloadMode == forms::vbFormControlMenu) CloseUpdater();
}

void fSHAREDUpdater::Form_Unload(int&) {
    // Whatever unloads the window (its close box, Exit, StopAll, the program), the
    // transfer it runs stops with it: a check or download waiting for it then ends.
    if (!cInternet) return;
    unloading_ = true;
    TrapStepQuietly([&] {
        if (cInternet->Connected()) cInternet->Cancel();
    });
    unloading_ = false;
}

void fSHAREDUpdater::CloseUpdater() {
    TrapStepQuietly([&] {
        modFW::Settings().sSet(QStringLiteral("DisableAutoUpdateCheck"),
                               rt::Variant(chkDisableAutoUpdate.Value() == forms::vbChecked));
    });
    TrapStepQuietly([&] {
        if (FormClosed) FormClosed();
    });
    // Inside the close box's unload this asks for nothing more: that unload goes on.
    TrapStepQuietly([&] { Unload(); });
}

void fSHAREDUpdater::cmdExit_Click() { CloseUpdater(); }

void fSHAREDUpdater::StopAll() {
    const QString proc = QStringLiteral("StopAll");
    TrapStep(proc, kModule, [&] { cInternet->Cancel(); });
    TrapStep(proc, kModule, [&] { Hide(); });
    TrapStep(proc, kModule, [&] { forms::DoEvents(); });
    TrapStep(proc, kModule, [&] { Unload(); });
}

// --- The check -----------------------------------------------------------------------------

// One check as it goes from step to step.
struct fSHAREDUpdater::UpdateCheck {
    // The arguments are copies: the fields of the same names may be what was passed.
    UpdateCheck(bool suppressForm, const QString& update, const QString& details, const QString& filename,
                const QString& version)
        : SuppressForm(suppressForm), updateURL(update), detailsURL(details), updateFilename(filename),
          current(version) {}

    const QString proc = QStringLiteral("CheckForUpdate");
    bool SuppressForm;
    QString updateURL, detailsURL, updateFilename, current;
    UpdateVersion running;  // the version it compares with
    QString text;           // the version file as it came
    QString status;         // what the report shows
    bool result = false;
};

bool fSHAREDUpdater::CheckForUpdate(bool SuppressForm, const QString& UpdateURL_, const QString& DetailsURL_,
                                    const QString& UpdateFilename_, const QString& CurrentVersion) {
    const auto keep = Keep();
    const rt::Life::Token mine = checks_.Begin();
    // Let go, shut down, or overtaken by a later check (the set-up pumps events: the
    // progress drawing of the cancel below may run a click or a timer).
    const auto over = [&] { return Gone() || mine.Superseded(); };
    UpdateCheck check(SuppressForm, UpdateURL_, DetailsURL_, UpdateFilename_, CurrentVersion);
    if (FetchVersionFile(check, over) && ParseVersionFile(check)) ReportCheck(check);
    return check.result;
}

bool fSHAREDUpdater::FetchVersionFile(UpdateCheck& check, const std::function<bool()>& over) {
    const QString& proc = check.proc;
    const auto told = CheckTrap(check.SuppressForm);
    TrapStep(proc, kModule, [&] { cmdCheckAgain.SetEnabled(false); }, told);
    TrapStep(proc, kModule, [&] { cmdShowDetail.SetEnabled(false); }, told);
    TrapStep(proc, kModule, [&] {
        if (!check.current.isEmpty())
            lblProgram.SetCaption(QStringLiteral("Version ") + check.current);
        else
            check.current = modFW::Subs().AppVersion() + updater_texts::kRevisionLetters;
    }, told);
    UpdateVersion& running = check.running;
    TrapStep(proc, kModule, [&] {
        ExtractVersionFromAppVer(check.current, running.Major, running.Minor, running.Revision, running.Letters);
    }, told);
    if (!check.SuppressForm) {
        TrapStep(proc, kModule, [&] { Show(); }, told);
        TrapStep(proc, kModule, [] { forms::DoEvents(); }, told);
        if (Gone()) return false;
    }
    TickFromSetting(proc);
    TrapStep(proc, kModule, [&] { cInternet->Cancel(); }, told);
    if (over()) return false;
    UpdateURL = check.updateURL;
    DetailsURL = check.detailsURL;
    UpdateFilename = check.updateFilename;
    TrapStep(proc, kModule, [&] { ShowStatus(T(QStringLiteral("Checking for update"))); }, told);
    TrapStep(proc, kModule, [&] { cInternet->ApplyProxy(); }, told);
    QuietProgress = true;
    // Let go while the request was being set up: no request starts (it would load the
    // transfer window again and wait on it).
    if (over()) return false;
    TrapStep(proc, kModule, [&] { check.text = cInternet->OpenURL(UpdateURL, false); }, told);
    // Released or shut down during the wait: nothing is reported, nothing loads again.
    return !Gone();
}

bool fSHAREDUpdater::ParseVersionFile(UpdateCheck& check) {
    const QString& proc = check.proc;
    const auto told = CheckTrap(check.SuppressForm);
    const QString& text = check.text;
    QString& status = check.status;
    bool failed = true;
    // Whatever answered must be a version file: a page of a network that wants a sign-in
    // first, or a version that cannot be held, would otherwise read as 0.0.0 and hide
    // a real update.
    TrapStep(proc, kModule, [&] {
        failed = rt::Trim(text).isEmpty() || text.contains(QStringLiteral("<HTML"), Qt::CaseInsensitive) ||
                 !IsUpdateVersion(text.section(u'\n', 0, 0).remove(u'\r'));
    }, told);
    const QString site = makersettings::MakerHost();
    if (failed) {
        TrapStep(proc, kModule, [&] {
            modFW::Logging().AddAction(QStringLiteral("Could not retrieve information from the update server."));
        }, told);
        if (InternetMissing) {
            TrapStep(proc, kModule, [&] {
                modFW::Logging().AddAction(QStringLiteral("The internet transfer library (libcurl) is missing or outdated"));
            }, told);
            status = QStringLiteral("The internet transfer library (libcurl) is missing or outdated. Visit the Runtimes "
                                    "page on ") +
                     site + QStringLiteral(" to download an updated version.");
        } else {
            // Why the transfer failed (a certificate, a proxy, a closed port, a status), so
            // that whoever reads the log or the status line knows what to mend.
            const QString reason = cInternet->LastError();
            if (!reason.isEmpty())
                TrapStep(proc, kModule,
                         [&] { modFW::Logging().AddAction(QStringLiteral("The transfer failed: ") + reason); }, told);
            TrapStep(proc, kModule, [&] {
                modFW::Logging().AddAction(QStringLiteral("Please visit ") + site +
                                           QStringLiteral(" to see if an update is available."));
            }, told);
            status = T(QStringLiteral("Update check failed. Visit ") + site +
                       QStringLiteral(" to update this program manually.")) +
                     WithReason(reason);
        }
        TrapStep(proc, kModule, [&] { lblUpdate.SetForeColor(0xC0); }, told);
        TrapStep(proc, kModule,
                 [&] { lblUpdate.SetCaption(T(QStringLiteral("Could not retrieve update status"))); }, told);
    } else {
        TrapStep(proc, kModule, [&] { ShowStatus(T(QStringLiteral("Data retrieved"))); }, told);
        UpdateVersion published;
        QString address;
        TrapStep(proc, kModule, [&] {
            ExtractVersionFromWebFile(text, published.Major, published.Minor, published.Revision, published.Letters,
                                      address);
        }, told);
        if (address.isEmpty()) {
            TrapStep(proc, kModule, [&] { lblUpdate.SetForeColor(0xC0); }, told);
            TrapStep(proc, kModule,
                     [&] { lblUpdate.SetCaption(QStringLiteral("Could not read update status from file")); }, told);
            status = QStringLiteral("Update check failed, could not read download filename");
        } else {
            ProgURL = address;
            const QString shown = published.Printed().toUpper();
            if (UpdateIsNewer(published, check.running)) {
                TrapStep(proc, kModule, [&] { cmdCheckAgain.SetEnabled(true); }, told);
                TrapStep(proc, kModule, [&] { cmdShowDetail.SetEnabled(true); }, told);
                TrapStep(proc, kModule, [&] {
                    modFW::Settings().sSet(QStringLiteral("LastUpdateCheck"),
                                           rt::Variant(rt::FormatDateTokens(rt::Now(), QStringLiteral("DD/MMM/YYYY"))));
                }, told);
                TrapStep(proc, kModule, [&] { lblUpdate.SetForeColor(0x8000); }, told);
                TrapStep(proc, kModule, [&] {
                    lblUpdate.SetCaption(QStringLiteral("Version ") + shown + QStringLiteral(" is available!"));
                }, told);
                check.result = true;
                if (check.SuppressForm) {
                    TrapStep(proc, kModule, [&] {
                        const int answer =
                            forms::MsgBox(T(QStringLiteral("An update is available. Would you like to view the details now?")),
                                          forms::vbYesNo, rt::App().Title);
                        if (answer == forms::vbYes && !Gone()) Show(forms::vbModal);
                    }, told);
                    if (Gone()) return false;
                }
            } else {
                TrapStep(proc, kModule, [&] { SaveLastCheckDate(); }, told);
                TrapStep(proc, kModule, [&] {
                    modFW::Logging().LogEvent(QStringLiteral("Already up to date (Available version is ") + shown +
                                              QStringLiteral(")"));
                }, told);
                TrapStep(proc, kModule, [&] { lblUpdate.SetForeColor(0xC0); }, told);
                TrapStep(proc, kModule, [&] { lblUpdate.SetCaption(T(QStringLiteral("You're up to date!"))); }, told);
                status = T(QStringLiteral("Latest available version is")) + u' ' + shown;
            }
        }
    }
    return true;
}

void fSHAREDUpdater::ReportCheck(UpdateCheck& check) {
    const QString& proc = check.proc;
    const auto told = CheckTrap(check.SuppressForm);
    const QString& status = check.status;
    TrapStep(proc, kModule, [&] { ShowStatus(status); }, told);
    TrapStep(proc, kModule, [&] { modFW::Logging().AddDebug(status); }, told);
    TrapStep(proc, kModule, [&] { cmdCheckAgain.SetEnabled(true); }, told);
    TrapStep(proc, kModule, [&] { cmdShowDetail.SetEnabled(true); }, told);
    TrapStep(proc, kModule, [&] {
        if (Finished) Finished();
    }, told);
}

void fSHAREDUpdater::ShowandCheck(const QString& UpdateURL_, const QString& DetailsURL_,
                                  const QString& DownloadedFilename, const QString& CurrentVersion) {
    const auto keep = Keep();
    const QString proc = QStringLiteral("ShowandCheck");
    // A window that cannot be shown modeless is passed over.
    const auto told = PassingOver(401, LogTrappedNumberFirst);
    const QString updateURL = UpdateURL_, detailsURL = DetailsURL_, filename = DownloadedFilename;
    UpdateURL = updateURL;
    DetailsURL = detailsURL;
    UpdateFilename = filename;
    bool newer = false;
    TrapStep(proc, kModule,
             [&] { newer = CheckForUpdate(false, updateURL, detailsURL, filename, CurrentVersion); }, told);
    if (Gone()) return;
    TrapStep(proc, kModule, [&] {
        if (!newer) Show(forms::vbModal);
    }, told);
}

void fSHAREDUpdater::cmdCheckAgain_Click() {
    // The running program's version, whatever an earlier check compared with.
    const QString updateURL = UpdateURL, detailsURL = DetailsURL, filename = UpdateFilename;
    CheckForUpdate(false, updateURL, detailsURL, filename, QString());
}

// --- Details, proxy, status ------------------------------------------------------------------

void fSHAREDUpdater::cmdShowDetail_Click() {
    const auto keep = Keep();
    const QString proc = QStringLiteral("cmdShowDetail_Click");
    cSHAREDSubs& subs = modFW::Subs();
    const bool done = TrapStep(proc, kModule, [&] {
        subs.BusyMouse();
        txtDetails.SetVisible(true);
        txtDetails.SetText(QStringLiteral("Retrieving info..."));
        forms::DoEvents();
        QString text;
        if (!Gone()) text = cInternet->OpenURL(DetailsURL, false);
        if (Gone()) return;
        QString shown = UpdateDetailsText(text);
        const QString reason = cInternet->LastError();
        if (!reason.isEmpty()) {
            modFW::Logging().AddAction(QStringLiteral("The transfer failed: ") + reason, proc, kModule);
            shown += QStringLiteral("\r\n\r\n") + reason;
        }
        txtDetails.SetText(shown);
        subs.NormalMouse();
    }, LogTrappedNumberFirst);
    // The pointer is not left busy over every window of the program.
    if (!done) TrapStepQuietly([&] { subs.NormalMouse(); });
}

void fSHAREDUpdater::cmdProxy_Click() {
    auto proxy = std::make_unique<fSHAREDProxy>();
    modFW::Lang().TranslateForm(*proxy);
    proxy->Show(forms::vbModal);
    proxy->Unload();
}

void fSHAREDUpdater::cInternet_NoInternet() { InternetMissing = true; }

void fSHAREDUpdater::FitStatusFont(const QString& Text) {
    // A text wider than the line is printed smaller rather than cut at both ends.
    picStatus.Move(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    double size = kStatusFontSize;
    picStatus.SetFontSize(size);
    while (size > kSmallestStatusFontSize && picStatus.TextWidth(Text) > picStatus.ScaleWidth()) {
        size -= 0.25;
        picStatus.SetFontSize(size);
    }
}

QStringList fSHAREDUpdater::StatusLines(const QString& Text) {
    QStringList lines;
    QString line;
    for (const QString& word : Text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && picStatus.TextWidth(longer) > picStatus.ScaleWidth()) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

void fSHAREDUpdater::ShowStatus(const QString& Text) {
    FitStatusFont(Text);
    if (picStatus.TextWidth(Text) <= picStatus.ScaleWidth()) {
        modFW::Progress().PrintCentered(&picStatus, Text, true, ForeColor(), BackColor());
    } else {
        // Even the smallest size does not hold it on one line (the longest texts name
        // the maker's site): the box takes a second line, down to the details box, and
        // the words are wrapped, so that all of the text can be read.
        picStatus.Move(kStatusLeft, kTwoLineStatusTop, kStatusWidth, kTwoLineStatusHeight);
        double size = kStatusFontSize;
        QStringList lines;
        for (;;) {
            picStatus.SetFontSize(size);
            lines = StatusLines(Text);
            // A pixel stays clear above and below: a font whose glyphs fill its whole
            // height (Noto Sans's brackets) would otherwise touch the box's edges.
            const double height = lines.size() * picStatus.TextHeight(Text) + 2 * forms::TwipsPerPixelY();
            if (size <= kSmallestStatusFontSize || height <= picStatus.ScaleHeight()) break;
            size -= 0.25;
        }
        picStatus.Cls();
        if (BackColor() != 0) {
            picStatus.SetBackColor(BackColor());
            picStatus.Cls();
        }
        if (ForeColor() != 0) picStatus.SetForeColor(ForeColor());
        const double lineHeight = picStatus.TextHeight(Text);
        const double top = (picStatus.ScaleHeight() - lines.size() * lineHeight) / 2;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            picStatus.SetCurrentX((picStatus.ScaleWidth() - picStatus.TextWidth(lines[i])) / 2);
            picStatus.SetCurrentY(top + static_cast<double>(i) * lineHeight);
            picStatus.Print(lines[i]);
        }
    }
    if (StatusChanged) StatusChanged(Text);
}

// --- Settings ----------------------------------------------------------------------------------

bool fSHAREDUpdater::NoAutoCheck() {
    const rt::Variant value = modFW::Settings().sGet(QStringLiteral("DisableAutoUpdateCheck"), rt::Variant(true));
    if (value == rt::Variant(true)) {
        modFW::Logging().LogEvent(QStringLiteral("Automatic update check is disabled"));
        return true;
    }
    return false;
}

bool fSHAREDUpdater::DoCheckNow() {
    const int32_t weekAgo = CurrentDayNumber() - 7;
    QString v = modFW::Settings().sGet(QStringLiteral("LastUpdateCheck"), rt::Variant::Long(weekAgo)).CStr();
    if (v.contains(u'/')) v = QString::number(DayNumberOfDateText(v));
    // Day numbers of the years 1927 to 2173 have five digits, so texts order like numbers.
    return QString::compare(rt::Trim(v), QString::number(weekAgo), Qt::CaseSensitive) <= 0;
}

void fSHAREDUpdater::SaveLastCheckDate() {
    modFW::Settings().sSet(QStringLiteral("LastUpdateCheck"), rt::Variant::Long(CurrentDayNumber()));
}
