#pragma once
// The update checker window: it fetches the maker's version file, says whether a newer
// version of the program exists, shows the published version details, opens the proxy
// dialog and downloads the update package into the program folder. The package is
// never run or opened here; agreeing to install only raises InstallFile for a host.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"
#include "platform/runtime/life.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class cSHAREDInternet;

// A version as the version file writes it: 1.0.14b is 1, 0, 14 and "b".
struct UpdateVersion {
    int16_t Major = 0;
    int16_t Minor = 0;
    int16_t Revision = 0;
    QString Letters;

    // "1.0.14b", without leading zeros.
    QString Printed() const;
    // The digits that stand for "@@@" in a package address: "1014b".
    QString Digits() const;
};

// True when `published` is newer than `current`: by Major, Minor and Revision, and by
// the letters (compared by character code, empty lowest) only when all three are equal.
bool UpdateIsNewer(const UpdateVersion& published, const UpdateVersion& current);

// True when `line` (the first line of a version file) reads as a version: at least three
// parts at ".", the first three each beginning with a number that fits a version's 16
// bits. Anything else there (the sign-in page of a hotel's network) makes a failed check.
bool IsUpdateVersion(const QString& line);

// The details file as the details box shows it: an error page (a text that holds both
// "html" and "404"), or nothing at all (the fetch failed or the server answered with
// an error status), becomes the message that the server could not be read; any other
// text gets CR LF line ends (a line feed that already has its CR keeps it alone).
QString UpdateDetailsText(const QString& fetched);

class fSHAREDUpdater : public forms::Form, public std::enable_shared_from_this<fSHAREDUpdater> {
public:
    fSHAREDUpdater();
    ~fSHAREDUpdater() override;

    forms::Label Label2{*this, "Label2"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::Label Label1{Frame1, "Label1"};
    forms::Label lblProgram{Frame1, "lblProgram"};
    forms::Label Label3{Frame1, "Label3"};
    forms::Label lblUpdate{Frame1, "lblUpdate"};
    forms::CommandButton cmdCheckAgain{*this, "cmdCheckAgain"};
    forms::PictureBox picStatus{*this, "picStatus"};
    forms::TextBox txtDetails{*this, "txtDetails"};
    forms::CommandButton cmdShowDetail{*this, "cmdShowDetail"};
    forms::CommandButton cmdProxy{*this, "cmdProxy"};
    forms::CommandButton cmdExit{*this, "cmdExit"};
    forms::CheckBox chkDisableAutoUpdate{*this, "chkDisableAutoUpdate"};
    forms::CommandButton cmdDownload{*this, "cmdDownload"};
    forms::CommandButton cmdDownloadInstall{*this, "cmdDownloadInstall"};

    // Events, in this order.
    std::function<void(const QString& StatusText)> StatusChanged;
    std::function<void()> Finished;
    std::function<void()> InstallFile;
    std::function<void()> FormClosed;

    // Fields; they outlive unloading and loading the window.
    QString UpdateURL;
    QString DetailsURL;
    QString UpdateFilename;
    QString ProgURL;
    bool InternetMissing = false;
    bool QuietProgress = false;
    // The package's expected size in bytes; 0 when none is known (nothing sets it here).
    int32_t ExpectedSize = 0;

    void StopAll();
    bool CheckForUpdate(bool SuppressForm, const QString& UpdateURL, const QString& DetailsURL,
                        const QString& UpdateFilename, const QString& CurrentVersion = {});
    void ShowandCheck(const QString& UpdateURL, const QString& DetailsURL, const QString& DownloadedFilename,
                      const QString& CurrentVersion = {});
    void DownloadAndInstall(const QString& DownloadURL);
    bool NoAutoCheck();
    bool DoCheckNow();
    void SaveLastCheckDate();
    bool ExtractVersionFromWebFile(const QString& DataString, int16_t& NewMajor, int16_t& NewMinor,
                                   int16_t& NewMinorRevision, QString& RevLetter, QString& ProgURL);

    // The owner lets go of the checker: the transfer ends and both windows unload at
    // once. A wait of this object still on the stack (a check, a download) then ends
    // without touching the window again, and the object itself goes when the last
    // owner of a shared reference lets go (a running wait holds one).
    void Release();
    bool Released() const { return released_; }

    // The wrapper, for tests that look at its window.
    cSHAREDInternet& Internet() { return *cInternet; }

protected:
    void Design() override;
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    void cmdCheckAgain_Click();
    void cmdDownload_Click();
    void cmdDownloadInstall_Click();
    void cmdExit_Click();
    void cmdProxy_Click();
    void cmdShowDetail_Click();
    // The steps of a check, in their order: the window readied and the version file
    // fetched, then read and compared with the running version, then the report. A
    // step that returns false ends the check (let go, shut down, or overtaken by a
    // later check).
    struct UpdateCheck;
    bool FetchVersionFile(UpdateCheck& check, const std::function<bool()>& over);
    bool ParseVersionFile(UpdateCheck& check);
    void ReportCheck(UpdateCheck& check);
    bool DownloadFile(const QString& Folder, const QString& Filename, const QString& Address, bool WithProgressForm);
    void cInternet_Progress(float Progresspercent, const QString& Message);
    void cInternet_NoInternet();
    void ShowStatus(const QString& Text);
    void FitStatusFont(const QString& Text);
    // " (reason)" to follow a failure's status text; "" without a reason.
    static QString WithReason(const QString& reason);
    // The words of Text in lines that the status box holds at its present font.
    QStringList StatusLines(const QString& Text);
    void CloseUpdater();
    bool ExtractVersionFromAppVer(const QString& Version, int16_t& Major, int16_t& Minor, int16_t& Revision,
                                  QString& Letters);

    // Sets the check box from DisableAutoUpdateCheck (ticked when absent or unreadable).
    void TickFromSetting(const QString& proc);
    // True once the owner has let go or the program is being shut down: a step that
    // comes back from a wait then stops.
    bool Gone() const;
    // A shared reference to this object while it runs a wait (none when no shared
    // pointer owns it).
    std::shared_ptr<fSHAREDUpdater> Keep();

    std::unique_ptr<cSHAREDInternet> cInternet;
    bool released_ = false;
    bool unloading_ = false;
    // One call per check begun: a check that finds a later one begun (in a pump of its
    // own set-up) leaves the field to it.
    rt::Life checks_;
    // One call per download begun, in the same way.
    rt::Life downloads_;
};

namespace updater_texts {
// The build's revision letters, written after the program's version (none here).
extern const QString kRevisionLetters;
}  // namespace updater_texts
