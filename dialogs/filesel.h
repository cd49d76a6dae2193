#pragma once
// The file and folder chooser: asks for a file to open, a name to save under, several
// files or a folder through one common-dialog object, and leaves the answer in plain
// fields. A cancelled or failed dialog never reaches the caller: it is logged and
// shows as Cancelled.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class cSHAREDcDlg;

class cSharedFileSel {
public:
    cSharedFileSel();
    ~cSharedFileSel();
    cSharedFileSel(const cSharedFileSel&) = delete;
    cSharedFileSel& operator=(const cSharedFileSel&) = delete;

    bool Cancelled = false;
    QString SelectedFilename;  // the last answer's name without folder
    QString SelectedPath;      // its folder, one trailing separator removed ("/" stays)
    QString SelectedDrive;     // nothing sets it
    QString OutputFile;        // the name chosen in the last save dialog
    QString WindowTitle;
    QString DefaultFilename;   // its name part is proposed by every dialog

    void SetCaption(const QString& Title) { WindowTitle = Title; }
    QString PathPlusFilename() const;
    // An open dialog for several files; the answer goes into the three arguments
    // (Files[0] is item 1), counting on from Counter.
    void GetMultiFiles(QString& Directory, std::vector<QString>& Files, int32_t& Counter, int32_t flags);
    void DefaultPath(const QString& vDefault);
    // One filter made of the pattern: "P | P".
    void Filepattern(const QString& Pattern);
    void Filter(const QString& FilterString);
    void DefaultExt(const QString& ExtensionMask);
    // An open dialog in which the user opens a folder and accepts the placeholder name.
    void GetPath(int32_t flags);
    // A save dialog that asks before overwriting (unless the caller's flags say no).
    void GetOutputFile(const QString& Title, const QString& DefaultFile, int32_t flags);
    void GetFilename();

    // The dialog object, created on first need (for tests that look at what it holds).
    cSHAREDcDlg& Dialog();

private:
    void DisplayDialog(bool bSave);

    QString sDefaultPath_;
    std::unique_ptr<cSHAREDcDlg> Dlg_;
};
