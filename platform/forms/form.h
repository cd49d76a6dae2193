#pragma once
// Forms: one C++ class per window. A form class declares its controls as members,
// sets their design-time properties in Design() and overrides the event handlers it
// needs:
//
//   class frmHello : public forms::Form {
//   public:
//       frmHello() : Form("frmHello") { cmdOK.OnClick = [this] { cmdOK_Click(); }; }
//       forms::CommandButton cmdOK{*this, "cmdOK"};
//   protected:
//       void Design() override {
//           SetCaption("Hello");
//           SetClientSize(3000, 1200);
//           cmdOK.Move(900, 360, 1200, 420);
//           cmdOK.SetCaption("OK");
//       }
//       void Form_Load() override {}
//   private:
//       void cmdOK_Click() { Unload(); }
//   };
//
// The form object outlives its window: Show, or touching any property or control,
// loads the form (creating its Qt window, running Design and then Form_Load); Unload
// drops the window; touching the form again loads it anew, hidden.
#include "platform/forms/controls.h"
#include "platform/forms/screen.h"
#include "platform/runtime/variant.h"

#include <QIcon>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QEventLoop;
class QMainWindow;
class QWidget;
class QWindow;

namespace forms {

class FormWindow;
class Menu;
class MenuArray;
namespace internal {
void EndModalForms();
}

// Show
constexpr int vbModeless = 0;
constexpr int vbModal = 1;

// Reasons of Form_QueryUnload.
constexpr int vbFormControlMenu = 0;  // the close box, its system menu or Alt+F4
constexpr int vbFormCode = 1;         // Unload in code
constexpr int vbAppWindows = 2;       // the session ends
constexpr int vbAppTaskManager = 3;   // SIGTERM, SIGHUP or SIGINT

// WindowState
constexpr int vbNormal = 0;
constexpr int vbMinimized = 1;
constexpr int vbMaximized = 2;

// BorderStyle
constexpr int vbBSNone = 0;
constexpr int vbFixedSingle = 1;
constexpr int vbSizable = 2;
constexpr int vbFixedDialog = 3;
constexpr int vbFixedToolWindow = 4;
constexpr int vbSizableToolWindow = 5;

// StartUpPosition
constexpr int vbStartUpManual = 0;
constexpr int vbStartUpOwner = 1;
constexpr int vbStartUpScreen = 2;
constexpr int vbStartUpWindowsDefault = 3;

class Form : public Container, public rt::Object {
public:
    explicit Form(QString name);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const QString& Name() const { return name_; }

    // Loading and display.
    void Load();
    bool IsLoaded() const { return window_ != nullptr; }
    // Modeless while a modal form is displayed raises 401; modal on a visible form
    // raises 400. A modal Show returns when the form is hidden or unloaded.
    void Show(int modal = vbModeless, Form* owner = nullptr);
    void Hide();
    // Unload in code (QueryUnload reason 1); false when a handler cancelled.
    bool Unload();
    bool UnloadWithReason(int unloadMode);

    // Properties; each loads the form.
    QString Caption();
    void SetCaption(const QString& caption);
    bool Visible();
    void SetVisible(bool visible);
    bool Enabled();
    void SetEnabled(bool enabled);
    QIcon Icon();
    void SetIcon(const QIcon& icon);
    int WindowState();
    void SetWindowState(int state);
    QString Tag();
    void SetTag(const QString& tag);

    // The outer frame in twips (title bar and borders included).
    double Left();
    double Top();
    double Width();
    double Height();
    void SetLeft(double twips);
    void SetTop(double twips);
    void SetWidth(double twips);
    void SetHeight(double twips);
    void Move(double left, std::optional<double> top = std::nullopt, std::optional<double> width = std::nullopt,
              std::optional<double> height = std::nullopt);
    // The inner area below the menu bar, in twips.
    double ScaleWidth();
    double ScaleHeight();
    void SetClientSize(double width, double height);

    // Limits of the outer frame in twips (0: no limit), for a sizable border. The window
    // manager is told them, so that dragging the border gives only sizes within them;
    // a size set in code is kept within them too. A fixed border has its own size.
    void SetSizeLimits(double minWidth, double minHeight, double maxWidth = 0, double maxHeight = 0);
    // The limits as the window now has them: the outer frame in pixels (QWIDGETSIZE_MAX
    // for no upper limit).
    QSize MinimumPixels();
    QSize MaximumPixels();

    int BorderStyle();
    void SetBorderStyle(int style);
    bool ControlBox();
    void SetControlBox(bool box);
    bool MinButton();
    void SetMinButton(bool button);
    bool MaxButton();
    void SetMaxButton(bool button);
    int StartUpPosition();
    void SetStartUpPosition(int position);
    bool ShowInTaskbar();
    void SetShowInTaskbar(bool show);
    // After App.TaskVisible changed: a shown window leaves (or joins) the task bar and the
    // task switcher now; its window type follows at its next show.
    void ApplyTaskVisible();
    bool TopMost();
    void SetTopMost(bool topMost);

    QString FontName();
    void SetFontName(const QString& name);
    double FontSize();
    void SetFontSize(double points);
    bool FontBold();
    void SetFontBold(bool bold);
    int32_t BackColor();
    void SetBackColor(int32_t color);
    int32_t ForeColor();
    void SetForeColor(int32_t color);

    // A stable number for the window while the form stays loaded.
    int hWnd();

    // The window's title bar and borders in pixels: Qt's frame margins once a window
    // manager gives them; without a title bar from it, the style's title bar height.
    int CaptionHeightPixels();
    int BorderWidthPixels();
    // The menu bar's height in pixels (0 when the form shows none).
    int MenuBarHeightPixels();

    // Pops up a menu of this form (visible in the menu bar or not) at the mouse
    // position, or at x, y in twips of the inner area; returns when the menu closes,
    // after the chosen item's Click ran.
    void PopupMenu(Menu& menu, std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt);
    void Refresh();

    // The controls in declaration order (array elements by index, menus included).
    std::vector<Control*> Controls();
    // The controls with a widget of their own, in the same order: what a search for a
    // button, a picture box or the tab order looks at. Menus are none of them, so menu
    // entries that a fill left for later stay unloaded.
    std::vector<WidgetControl*> WidgetControls();
    // Ignoring case; nullptr when there is none.
    Control* FindControl(const QString& name, int index = -1);

    // The form's own properties by name (Caption, FontName, Left, ...); 438 for others.
    rt::Variant Get(const QString& property, std::optional<int> index = std::nullopt);
    void Set(const QString& property, const rt::Variant& value, std::optional<int> index = std::nullopt);

    // The Qt window (loads the form).
    QMainWindow* Window();

    Form& OwnerForm() override { return *this; }
    QWidget* ClientWidget() override;

protected:
    // Sets the design-time properties; runs at every load before Form_Load. Control
    // array elements loaded here are design-time elements.
    virtual void Design() {}
    // Runs once, at the first load, before the window and its controls exist and, for
    // the first form, before the application object: work that needs no window (and
    // may end the program) costs none there. What it shows or draws makes the
    // application itself (message boxes, Load, the pointer), nothing else may.
    virtual void Form_Initialize() {}
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_QueryUnload(int& Cancel, int UnloadMode) {}
    virtual void Form_Unload(int& Cancel) {}
    virtual void Form_Resize() {}

    bool Designing() const { return designing_; }

private:
    friend class FormWindow;
    friend class Control;
    friend class WidgetControl;
    friend class ControlArrayBase;
    friend class Menu;
    friend class MenuArray;
    friend bool UnloadAllForms(int unloadMode);
    friend void internal::EndModalForms();

    struct Member {
        Control* control = nullptr;
        ControlArrayBase* array = nullptr;
    };
    struct TwipsRect {
        double left = 0, top = 0, width = 4800, height = 3600;
    };
    struct SizeLimits {
        double minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };

    void Register(Control* control);
    void Register(ControlArrayBase* array);
    void Unregister(const void* member);
    void RegisterTopMenu(Menu* menu);
    void RegisterTopMenu(MenuArray* array);
    const std::vector<Member>& TopMenus() const { return topMenus_; }
    QMainWindow* LoadedWindow() const;  // nullptr when not loaded; does not load

    void ResetState();
    void CreateWindow();
    void DestroyWindow();
    bool FinishUnload();
    void ShowWindow(Form* owner);
    void ShowModal(Form* owner);
    void ApplyWindowFlags();
    void ApplyStartUpPosition(Form* owner);
    void ApplyFont();
    void ApplyColors();
    void UpdateMenuBar();
    void KeepClientOrOuter();
    void ApplyTabOrder();

    // The frame and the outer area, from the frame the window system reports now; a
    // caller that needs both asks for the report once and passes it.
    QMargins FrameMargins() const;
    QMargins FrameMargins(const QMargins& reported) const;
    QRect OuterPixels() const;
    QRect OuterPixels(const QMargins& reported) const;
    int MenuBarPixels() const;
    bool FixedSize() const;
    void SetOuter(const TwipsRect& twips);
    void ApplySizeLimits(const QMargins& margins);
    TwipsRect Outer();
    void SetClientPixels(const QSize& size);

    void FireResize(bool guarded);
    void OnWindowResized();
    void OnFrameChanged();
    void OnActivationChanged(bool active);
    void OnCloseRequested();

    QString name_;
    std::vector<Member> members_;
    std::vector<Member> topMenus_;

    FormWindow* window_ = nullptr;
    QWidget* client_ = nullptr;
    QEventLoop* modalLoop_ = nullptr;
    bool initialized_ = false;
    bool designing_ = false;
    bool unloading_ = false;
    bool destroying_ = false;
    bool modal_ = false;
    bool shownSinceLoad_ = false;
    bool positionSetInCode_ = false;
    bool resizeArmed_ = false;
    QSize reportedSize_;
    int reportedState_ = -1;
    int activeState_ = -1;
    int hwnd_ = 0;

    // Settings of the current load.
    QString caption_;
    QString tag_;
    QIcon icon_;
    int borderStyle_ = vbSizable;
    bool controlBox_ = true;
    bool minButton_ = true;
    bool maxButton_ = true;
    int startUpPosition_ = vbStartUpManual;
    bool showInTaskbar_ = true;
    bool topMost_ = false;
    SizeLimits limits_;
    std::optional<QFont> font_;
    std::optional<int32_t> back_;
    std::optional<int32_t> fore_;
    // The frame the window manager gave while the window was shown. Hidden, the window
    // has none (Qt then reports no margins, or stale ones), yet it is the frame that the
    // window comes back with: sizes and places set meanwhile count with it.
    mutable std::optional<QMargins> knownFrame_;
    // Where code last put the frame's top-left, until the window manager has framed the
    // window there: while it frames it, Qt may report a stale place for a moment, and a
    // size that fits the new frame must go out with this place, not with that one.
    std::optional<QPoint> placePixels_;
    TwipsRect twips_;      // the outer frame code asked for
    QRect twipsPixels_;    // what it gave in pixels
    QMargins twipsMargins_;
    std::optional<std::pair<double, double>> clientTwips_;
    QSize clientPixels_;
};

// The loaded forms, in load order.
std::vector<Form*> Forms();

// Starts the program with its start-up form: loads it (its Form_Load runs through the
// event boundary), optionally shows it, and runs the event loop until no form is
// loaded any more. Also installs the handlers of SIGTERM, SIGHUP and SIGINT, and
// carries out their shutdown request whenever its loop returns to it.
int Run(Form& startup, bool showStartup = false);

// Asks every loaded form (Form_QueryUnload with this reason), then unloads them all;
// false when one cancelled. The session end and the termination signals use it.
bool UnloadAllForms(int unloadMode);

// SIGTERM, SIGHUP and SIGINT ask for a shutdown (shutdown.h): Run's loop then unloads
// every form with reason 3, which ends the program normally. Run installs them; tests
// may install and remove them themselves.
void InstallTerminationHandlers();
void RemoveTerminationHandlers();

// Runs in place of the local event loop of a modal Show, with the form shown: a test
// acts on the form and hides or unloads it. The modal display ends when the seam
// returns. An empty function brings the real loop back.
using ModalSeam = std::function<void(Form&)>;
void SetModalSeam(ModalSeam seam);

// How many modal forms are displayed now (message boxes do not count).
int ModalDepth();

// The widget behind a window number of a loaded form or control; nullptr for none.
QWidget* WidgetFromHwnd(int hwnd);
Form* FormFromHwnd(int hwnd);
// The window number of a form's or control's widget; 0 for any other widget.
int HwndOfWidget(const QWidget* widget);

}  // namespace forms
