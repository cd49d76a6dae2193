#pragma once
// The launcher's main window: the task list with its buttons, the drive buttons, the
// menus, the tray icon with its menu, the start-up and every end of the program.
//
// The class is written in several files, one per concern:
//   frmmain.cpp          design, layout, drive buttons, Hide, the Help menu
//   frmmain_tasks.cpp    the task list and task runs
//   frmmain_tray.cpp     the tray icon, its mouse messages and its menu
//   frmmain_startup.cpp  the start-up, the close box, unloading and both Quit commands
#include "launcher/updaterhook.h"
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"

#include <QString>
#include <QStringList>

#include <memory>

class frmSplash;

class frmMain : public forms::Form {
public:
    frmMain();
    ~frmMain() override;

    forms::ListBox List1{*this, "List1"};
    forms::CommandButton cmdRun{*this, "cmdRun"};
    forms::CommandButton cmdEdit{*this, "cmdEdit"};
    forms::CommandButton cmdDelete{*this, "cmdDelete"};
    forms::CommandButton cmdHide{*this, "cmdHide"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::ControlArray<forms::CommandButton> cmdDrive{Frame1, "cmdDrive"};
    forms::PictureBox TrayIcon{*this, "TrayIcon"};

    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuRescan{mnuFile, "mnuRescan"};
    forms::Menu pbarQuit{mnuFile, "pbarQuit"};
    forms::Menu mnuEnd{mnuFile, "mnuEnd"};
    forms::Menu mnuHelp{*this, "mnuHelp"};
    forms::Menu mnuAbout{mnuHelp, "mnuAbout"};
    forms::Menu mnuQuickStart{mnuHelp, "mnuQuickStart"};
    forms::Menu mnuCheckForUpdate{mnuHelp, "mnuCheckForUpdate"};
    forms::Menu pb1{mnuHelp, "pb1"};
    forms::Menu mnuWhyFree{mnuHelp, "mnuWhyFree"};
    forms::Menu mnuTray{*this, "mnuTray"};
    forms::Menu mnuQuit{mnuTray, "mnuQuit"};
    forms::Menu pbar1{mnuTray, "pbar1"};
    forms::MenuArray mnuFolder{mnuTray, "mnuFolder"};
    forms::Menu pbar2{mnuTray, "pbar2"};
    forms::Menu mnuShow{mnuTray, "mnuShow"};
    forms::Menu mnuDismiss{mnuTray, "mnuDismiss"};

    // The update checker window, created at the first check; nothing before.
    std::unique_ptr<UpdateChecker> Updater;
    // The settings file's full path, set by the start-up.
    QString SettingsFile;

    // Task list and runs.
    void ScanTasks();
    void RunTaskFile(const QString& FilePath);
    // The task file the last scan found for a row (each row keeps its own, so equal
    // rows and extensions other than ".txt" act on the file they show).
    QString RowPath(int row);

    // Drive buttons and the update check.
    void UpdateDriveButtons();
    void checkforupdate(bool SuppressForm);
    void showandcheck();

    // Tray icon.
    void AddTrayIcon();
    void UpdateTrayIcon();
    void ShowNearTray();
    // True while the icon sits in a tray. Without one the window stays on the desktop:
    // it shows after the start-up, and the close box and Hide minimize it.
    bool TrayInUse() const;

    // Where the quick-start and why-free pages and the update service live.
    static QString QuickStartAddress();
    static QString WhyFreeAddress();
    static QString VersionFileAddress();
    static QString DetailsFileAddress();

protected:
    void Design() override;
    void Form_Initialize() override;
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;
    void Form_Activate() override;

private:
    void DesignControls();
    void DesignMenus();
    void ConnectHandlers();

    // Start-up and ends.
    void RunCommandLine();
    void StartUp();
    // The unload's save of the height and the settings file (once per normal run).
    void SaveSettingsOnce();
    void CloseSplash();
    void ShowWithoutTray();
    void ReleaseUpdater();
    void mnuEnd_Click();
    void mnuQuit_Click();

    // Tasks.
    void cmdRun_Click();
    void cmdEdit_Click();
    void cmdDelete_Click();
    void mnuFolder_Click(int Index);
    QString TaskFolder() const;

    // Layout, drives, Hide, Help.
    void Layout();
    // Lowers the window's height to the monitor's available height (never below the
    // least height).
    void FitHeightInto(const forms::MonitorArea& area);
    // The window, where it is taller than its monitor's available area or sticks out of
    // it, made to fit and moved inside it.
    void FitOnScreen();
    // The monitor of the tray that holds the icon: where the icon is, else the primary
    // one (a tray that tells no place).
    forms::MonitorArea TrayMonitor() const;
    // Shows the window, inside its screen's available area and no longer minimized.
    void ShowOnScreen();
    void cmdDrive_Click(int Index);
    void cmdHide_Click();
    void mnuAbout_Click();
    // Hides the window, or minimizes it while no tray holds the icon.
    void HideMain();

    // Tray.
    void TrayIcon_MouseMove(int Button, int Shift, float X, float Y);
    void DecodeTrayMessage(float X);
    void PopUpTrayMenu();
    void mnuShow_Click();
    void RemoveTrayIcon();
    void OnTrayAvailability(bool available);
    void DropTrayHandler();

    std::unique_ptr<frmSplash> splash_;
    QString scannedFolder_;
    QStringList scannedNames_;  // the file names of the last scan, in listing order
    bool normalRun_ = false;    // the start-up without a command line ran
    bool startingUp_ = false;
    int deferredUnload_ = -1;   // an unload asked for while the start-up ran
    bool iconAdded_ = false;     // the icon exists (in a tray or waiting for one)
    int trayHandler_ = 0;
    bool inLayout_ = false;
};
