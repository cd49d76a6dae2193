// frmMain: design, the layout rule, drive buttons, Hide and the Help menu.
#include "launcher/frmmain.h"

#include "core/about.h"
#include "core/filesubs.h"
#include "core/graphicsapi.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "core/www.h"
#include "launcher/frmsplash.h"
#include "platform/win32/drives.h"

#include <QMainWindow>
#include <QEvent>

#include <functional>

#include <algorithm>

namespace {

const QString kModule = QStringLiteral("frmMain");
const QString kUpdatePackage = QStringLiteral("OpalrunUpd.exe");

constexpr double kWidth = 3156;
constexpr double kMinHeight = 2376;
constexpr int kDrives = 26;

// Calls back each time the window has moved.
class MoveWatch : public QObject {
public:
    MoveWatch(QObject* window, std::function<void()> moved) : QObject(window), moved_(std::move(moved)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) moved_();
        return false;
    }

private:
    std::function<void()> moved_;
};

}  // namespace

frmMain::frmMain() : Form(QStringLiteral("frmMain")) { ConnectHandlers(); }

frmMain::~frmMain() {
    // The availability handler points at this window.
    DropTrayHandler();
    if (IsLoaded()) Unload();
}

QString frmMain::QuickStartAddress() { return makersettings::MakerHost() + QStringLiteral("/Opalrun_Quickstart.html"); }
QString frmMain::WhyFreeAddress() { return makersettings::MakerSecondHost() + QStringLiteral("/WhyFree.html"); }
QString frmMain::VersionFileAddress() {
    return makersettings::MakerHost() + QStringLiteral("/versions/Opalrun_current.txt");
}
QString frmMain::DetailsFileAddress() {
    return makersettings::MakerHost() + QStringLiteral("/versions/Opalrun_details.txt");
}

// --- Design ---------------------------------------------------------------------------

void frmMain::Design() {
    SetCaption(QStringLiteral("Opalrun"));
    SetIcon(forms::ProgramIcon());
    SetBorderStyle(forms::vbSizable);
    SetMaxButton(false);
    Move(60, 636, 3060, 1740);
    // The layout rule's own limits, so that dragging the border cannot leave the window
    // at a size the rule then has to take back: a fixed width, a least height.
    SetSizeLimits(kWidth, kMinHeight, kWidth);
    DesignControls();
    DesignMenus();
    new MoveWatch(Window(), [this] {
        if (Visible() && Top() < forms::MonitorOf(Window()).workTop) FitOnScreen();
    });
    // A monitor that went, or a panel that took its strip meanwhile: the shown window
    // comes back inside what is left.
    forms::WatchMonitors(Window(), [this] {
        if (IsLoaded() && Visible() && WindowState() != forms::vbMinimized) FitOnScreen();
    });
}

void frmMain::DesignControls() {
    List1.Move(48, 48, 2172, 1392);
    List1.SetSorted(true);
    List1.SetToolTipText(QStringLiteral("Double-click a task to run it."));

    const auto button = [](forms::CommandButton& b, double top, const char* caption) {
        b.Move(2304, top, 684, 300);
        b.SetCaption(QString::fromLatin1(caption));
    };
    button(cmdRun, 48, "Run");
    cmdRun.SetToolTipText(QStringLiteral("Runs the selected task(s)."));
    button(cmdEdit, 384, "Edit");
    button(cmdDelete, 720, "Delete");
    button(cmdHide, 1344, "Hide");

    Frame1.Move(576, 240, 780, 3180);
    Frame1.SetCaption(QString());
    for (int i = 0; i < kDrives; ++i) {
        cmdDrive.Load(i);
        cmdDrive[i].Move(48 + 240 * (i % 3), 144 + 336 * (i / 3), 204, 300);
    }

    TrayIcon.Move(2400, 240, 432, 432);
    TrayIcon.SetBorderStyle(0);
    TrayIcon.SetAutoSize(true);
    TrayIcon.SetPicture(forms::ProgramIconImage(32));
    TrayIcon.SetVisible(false);
}

void frmMain::DesignMenus() {
    mnuFile.SetCaption(QStringLiteral("File"));
    mnuRescan.SetCaption(QStringLiteral("Rescan"));
    pbarQuit.SetCaption(QStringLiteral("-"));
    mnuEnd.SetCaption(QStringLiteral("Quit"));
    mnuHelp.SetCaption(QStringLiteral("Help"));
    mnuAbout.SetCaption(QStringLiteral("About"));
    mnuQuickStart.SetCaption(QStringLiteral("Quick start guide"));
    mnuCheckForUpdate.SetCaption(QStringLiteral("Check for Update"));
    pb1.SetCaption(QStringLiteral("-"));
    mnuWhyFree.SetCaption(QStringLiteral("Why free?"));

    mnuTray.SetCaption(QStringLiteral("Tray"));
    mnuTray.SetVisible(false);
    mnuQuit.SetCaption(QStringLiteral("Quit"));
    pbar1.SetCaption(QStringLiteral("-"));
    // Task entries show the file names they come from, "&" included, one for each task
    // file however many there are.
    mnuFolder.SetLiteralCaptions(true);
    mnuFolder.SetLongIndexes(true);
    mnuFolder.Load(0);
    mnuFolder[0].SetCaption(QStringLiteral("Task"));
    pbar2.SetCaption(QStringLiteral("-"));
    mnuShow.SetCaption(QStringLiteral("Show Main"));
    mnuDismiss.SetCaption(QStringLiteral("Dismiss Menu"));
}

void frmMain::ConnectHandlers() {
    cmdRun.OnClick = [this] { cmdRun_Click(); };
    List1.OnDblClick = [this] { cmdRun_Click(); };
    cmdEdit.OnClick = [this] { cmdEdit_Click(); };
    cmdDelete.OnClick = [this] { cmdDelete_Click(); };
    cmdHide.OnClick = [this] { cmdHide_Click(); };
    cmdDrive.OnClick = [this](int index) { cmdDrive_Click(index); };
    TrayIcon.OnMouseMove = [this](int button, int shift, float x, float y) { TrayIcon_MouseMove(button, shift, x, y); };

    mnuRescan.OnClick = [this] { ScanTasks(); };
    mnuEnd.OnClick = [this] { mnuEnd_Click(); };
    mnuAbout.OnClick = [this] { mnuAbout_Click(); };
    mnuQuickStart.OnClick = [this] { modFW::WWW().WebSiteVisit(hWnd(), QuickStartAddress()); };
    mnuCheckForUpdate.OnClick = [this] { checkforupdate(false); };
    mnuWhyFree.OnClick = [this] { modFW::WWW().WebSiteVisit(hWnd(), WhyFreeAddress()); };

    mnuQuit.OnClick = [this] { mnuQuit_Click(); };
    mnuFolder.OnClick = [this](int index) { mnuFolder_Click(index); };
    mnuShow.OnClick = [this] { mnuShow_Click(); };
    mnuDismiss.OnClick = [] {};
}

// --- Layout ---------------------------------------------------------------------------

void frmMain::Form_Resize() { Layout(); }

// A window placed before its first show gets the manager's frame only once shown, and
// the manager may keep the inner place, which puts the title bar above the screen: the
// window comes down once its frame is known (when it is active, or has moved).
void frmMain::Form_Activate() { FitOnScreen(); }

void frmMain::Layout() {
    // Setting the size below resizes the window again; the outer call finishes the job.
    if (inLayout_) return;
    inLayout_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inLayout_};

    if (WindowState() == forms::vbMinimized) return;
    SetWidth(kWidth);
    // A height stored on a bigger screen, or at a smaller scale, would put the title bar
    // and the menus above the screen: the window fits the available area (the least
    // height still comes first).
    FitHeightInto(forms::MonitorOf(Window()));
    if (Height() < kMinHeight) SetHeight(kMinHeight);
    // The frame arrives after the window shows, and with it the size the window keeps.
    FitOnScreen();
    cSharedGraphicsAPI& metrics = modFW::GraphicsAPI();
    List1.SetHeight(Height() - metrics.WindowMenuHeight(*this) - metrics.WindowTitleHeight(*this) - 200);
    // The list keeps whole rows, so its height reads back what it took.
    cmdHide.SetTop(List1.Top() + List1.Height() - cmdHide.Height());

    const double deleteBottom = cmdDelete.Top() + cmdDelete.Height();
    if (cmdHide.Top() - deleteBottom > Frame1.Height()) {
        Frame1.SetTop(deleteBottom);
        Frame1.SetVisible(true);
        Frame1.SetLeft(cmdDelete.Left() - (Frame1.Width() - cmdDelete.Width()) / 2);
    } else {
        Frame1.SetVisible(false);
    }
}

frmMain::Place frmMain::PlaceInside(const forms::MonitorArea& area, double left, double top) {
    return {std::max(area.workLeft, std::min(left, area.workLeft + area.workWidth - Width())),
            std::max(area.workTop, std::min(top, area.workTop + area.workHeight - Height()))};
}

void frmMain::FitHeightInto(const forms::MonitorArea& area) {
    if (Height() > area.workHeight) SetHeight(std::max(kMinHeight, area.workHeight));
}

void frmMain::FitOnScreen() {
    const forms::MonitorArea area = forms::MonitorOf(Window());
    // The panels may have taken more of the screen since the last resize.
    FitHeightInto(area);
    const double left = Left(), top = Top();
    const Place place = PlaceInside(area, left, top);
    if (place.left != left || place.top != top) Move(place.left, place.top);
}

void frmMain::ShowOnScreen() {
    FitOnScreen();
    Show();
    SetWindowState(forms::vbNormal);
}

// --- Drive buttons and Hide -------------------------------------------------------------

void frmMain::UpdateDriveButtons() {
    // One reading of the mount table answers all 26 letters.
    const win32::DriveTableSnapshot drives;
    for (int i = 0; i < kDrives; ++i) {
        const QString letter(QChar(u'A' + i));
        cmdDrive[i].SetCaption(letter);
        const int32_t type = modFW::FileSubs().DriveTypeOf(letter);
        cmdDrive[i].SetEnabled(type != 0 && type != 1);
    }
}

void frmMain::cmdDrive_Click(int Index) {
    HideMain();
    forms::DoEvents();
    modFW::FileSubs().RunFile(QString(QChar(u'A' + Index)) + QStringLiteral(":\\"), QString());
}

void frmMain::cmdHide_Click() {
    HideMain();
    forms::DoEvents();
}

void frmMain::HideMain() {
    if (!TrayInUse() && Visible()) SetWindowState(forms::vbMinimized);
    else Hide();
}

// --- Help menu --------------------------------------------------------------------------

void frmMain::mnuAbout_Click() {
    auto about = std::make_unique<fSHAREDAbout>();
    about->Show(forms::vbModal);
    about->Unload();
}

void frmMain::checkforupdate(bool SuppressForm) {
    const QString proc = QStringLiteral("checkforupdate");
    TrapStep(proc, kModule, [&] {
        if (!Updater) Updater = CreateUpdater();
    });
    TrapStep(proc, kModule, [&] {
        if (!Updater) rt::Raise(91);
        Updater->CheckForUpdate(SuppressForm, VersionFileAddress(), DetailsFileAddress(), kUpdatePackage);
    });
}

void frmMain::showandcheck() {
    const QString proc = QStringLiteral("showandcheck");
    TrapStep(proc, kModule, [&] {
        if (!Updater) Updater = CreateUpdater();
    });
    TrapStep(proc, kModule, [&] {
        if (!Updater) rt::Raise(91);
        Updater->ShowandCheck(VersionFileAddress(), DetailsFileAddress(), kUpdatePackage);
    });
}
