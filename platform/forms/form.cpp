#include "platform/forms/form.h"

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/icon.h"
#include "platform/forms/internal.h"
#include "platform/forms/menus.h"
#include "platform/forms/shutdown.h"
#include "platform/forms/twips.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <map>

namespace forms {

using namespace internal;

// The Qt window of a form: passes its events to the form while the form owns it.
class FormWindow : public QMainWindow {
public:
    explicit FormWindow(Form* form) : form_(form) {}
    Form* form_;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the form decides, and unloads itself
        if (form_) form_->OnCloseRequested();
    }
    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        if (form_) form_->OnFrameChanged();
        if (form_) form_->OnWindowResized();
    }
    void moveEvent(QMoveEvent* event) override {
        QMainWindow::moveEvent(event);
        if (form_) form_->OnFrameChanged();
    }
    void showEvent(QShowEvent* event) override {
        QMainWindow::showEvent(event);
        if (form_) form_->OnFrameChanged();
    }
    void changeEvent(QEvent* event) override {
        QMainWindow::changeEvent(event);
        if (!form_) return;
        if (event->type() == QEvent::WindowStateChange) form_->OnWindowResized();
        else if (event->type() == QEvent::ActivationChange) form_->OnActivationChanged(isActiveWindow());
    }
};

namespace {

std::vector<Form*>& LoadedForms() {
    static std::vector<Form*> forms;
    return forms;
}

QEventLoop*& RunLoop() {
    static QEventLoop* loop = nullptr;
    return loop;
}

ModalSeam& TheModalSeam() {
    static ModalSeam seam;
    return seam;
}

int modalDepth = 0;
bool runActive = false;

constexpr double kDefaultPointSize = 8.25;

std::map<int, QPointer<QWidget>>& Hwnds() {
    static std::map<int, QPointer<QWidget>> table;
    return table;
}

void EndProgramWhenNoFormIsLoaded() {
    if (LoadedForms().empty() && RunLoop()) RunLoop()->quit();
}

int TitleBarPixels() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

// A title bar from the manager is what makes the top margin of a frame thicker than the
// bottom one.
bool HasTitleBar(const QMargins& frame) { return frame.top() > frame.bottom(); }

void ConnectSessionEnd() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager& manager) {
        if (!internal::EndSession() && manager.allowsInteraction()) manager.cancel();
    });
}

}  // namespace

namespace internal {

int NewHwnd(QWidget* widget) {
    static int next = 0x10000;
    next += 4;
    Hwnds()[next] = widget;
    return next;
}

void ReleaseHwnd(int hwnd) { Hwnds().erase(hwnd); }

}  // namespace internal

QWidget* WidgetFromHwnd(int hwnd) {
    auto it = Hwnds().find(hwnd);
    return it == Hwnds().end() ? nullptr : it->second.data();
}

int HwndOfWidget(const QWidget* widget) {
    for (const auto& [hwnd, w] : Hwnds())
        if (w.data() == widget) return hwnd;
    return 0;
}

Form* FormFromHwnd(int hwnd) {
    for (Form* form : LoadedForms())
        if (form->IsLoaded() && form->hWnd() == hwnd) return form;
    return nullptr;
}

std::vector<Form*> Forms() { return LoadedForms(); }

void SetModalSeam(ModalSeam seam) { TheModalSeam() = std::move(seam); }

int ModalDepth() { return modalDepth; }

// ---------------------------------------------------------------------------------
// Form: members and loading

Form::Form(QString name) : name_(std::move(name)) {}

Form::~Form() {
    if (window_) DestroyWindow();
}

void Form::Register(Control* control) { members_.push_back({control, nullptr}); }

void Form::Register(ControlArrayBase* array) { members_.push_back({nullptr, array}); }

void Form::Unregister(const void* member) {
    auto gone = [member](const Member& m) { return m.control == member || m.array == member; };
    members_.erase(std::remove_if(members_.begin(), members_.end(), gone), members_.end());
    topMenus_.erase(std::remove_if(topMenus_.begin(), topMenus_.end(), gone), topMenus_.end());
}

void Form::RegisterTopMenu(Menu* menu) { topMenus_.push_back({menu, nullptr}); }

void Form::RegisterTopMenu(MenuArray* array) { topMenus_.push_back({nullptr, array}); }

void Form::ResetState() {
    caption_ = name_;
    tag_.clear();
    icon_ = ProgramIcon();
    borderStyle_ = vbSizable;
    controlBox_ = minButton_ = maxButton_ = true;
    startUpPosition_ = vbStartUpManual;
    limits_ = SizeLimits{};
    showInTaskbar_ = true;
    topMost_ = false;
    font_.reset();
    back_.reset();
    fore_.reset();
    clientTwips_.reset();
    shownSinceLoad_ = positionSetInCode_ = resizeArmed_ = false;
    reportedSize_ = QSize();
    reportedState_ = activeState_ = -1;
    knownFrame_.reset();
    placePixels_.reset();
}

void Form::Load() {
    if (window_) return;
    if (!initialized_) {
        initialized_ = true;
        // Before the application exists: work that needs no window (a run that ends
        // the program) pays neither for it nor for its display connection.
        Form_Initialize();
        if (window_) return;  // it loaded the form itself
    }
    EnsureApplication();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ConnectSessionEnd();
    ResetState();
    CreateWindow();
    designing_ = true;
    try {
        for (const Member& member : std::vector<Member>(members_))
            if (member.control) member.control->Attach();
        UpdateMenuBar();
        Design();
    } catch (...) {
        designing_ = false;
        DestroyWindow();
        throw;
    }
    designing_ = false;
    UpdateMenuBar();
    ApplyTabOrder();
    LoadedForms().push_back(this);
    reportedSize_ = window_->size();
    reportedState_ = WindowState();
    resizeArmed_ = true;
    Form_Load();
}

void Form::CreateWindow() {
    auto* window = new FormWindow(this);
    window_ = window;
    // Window layouts are made in twips for an 8-point face; the desktop's own, often
    // larger, would not fit them.
    QFont font = window->font();
    font.setPointSizeF(kDefaultPointSize);
    window->setFont(font);
    client_ = new QWidget(window);
    window->setCentralWidget(client_);
    window->setWindowTitle(caption_);
    window->setWindowIcon(icon_);
    if (!topMenus_.empty()) window->menuBar();
    hwnd_ = NewHwnd(window);
    SetOuter(TwipsRect{});
}

void Form::DestroyWindow() {
    FormWindow* window = window_;
    resizeArmed_ = false;
    destroying_ = true;
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->array) it->array->DropAll();
        else if (it->control->Attached()) it->control->Detach();
    }
    destroying_ = false;
    ReleaseHwnd(hwnd_);
    hwnd_ = 0;
    window_ = nullptr;
    client_ = nullptr;
    if (window) {
        window->form_ = nullptr;
        window->hide();
        window->deleteLater();  // this may run inside one of the window's own events
    }
    auto& loaded = LoadedForms();
    const bool wasLoaded = std::find(loaded.begin(), loaded.end(), this) != loaded.end();
    loaded.erase(std::remove(loaded.begin(), loaded.end(), this), loaded.end());
    if (modalLoop_) modalLoop_->quit();
    if (wasLoaded) EndProgramWhenNoFormIsLoaded();
}

bool Form::Unload() { return UnloadWithReason(vbFormCode); }

bool Form::UnloadWithReason(int unloadMode) {
    if (!window_ || unloading_) return !window_;
    unloading_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{unloading_};
    int cancel = 0;
    Form_QueryUnload(cancel, unloadMode);
    if (cancel || !window_) return !window_;
    return FinishUnload();
}

bool Form::FinishUnload() {
    int cancel = 0;
    Form_Unload(cancel);
    if (cancel) return false;
    if (window_) DestroyWindow();
    return true;
}

bool UnloadAllForms(int unloadMode) {
    auto stillLoaded = [](Form* form) {
        const auto& loaded = LoadedForms();
        return std::find(loaded.begin(), loaded.end(), form) != loaded.end();
    };
    const std::vector<Form*> forms = LoadedForms();
    for (Form* form : forms) {
        if (!stillLoaded(form) || form->unloading_) continue;
        int cancel = 0;
        form->Form_QueryUnload(cancel, unloadMode);
        if (cancel) return false;
    }
    for (Form* form : forms) {
        if (!stillLoaded(form) || form->unloading_) continue;
        form->unloading_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{form->unloading_};
        if (!form->FinishUnload()) return false;
    }
    return LoadedForms().empty();
}

// ---------------------------------------------------------------------------------
// Display

void Form::Show(int modal, Form* owner) {
    Load();
    if (!window_) return;  // its load handler unloaded it
    if (modal == vbModeless) {
        if (modalDepth > 0 && !modal_) rt::Raise(401);
        if (!modal_ && !window_->isVisible()) window_->setWindowModality(Qt::NonModal);
        ShowWindow(owner);
        return;
    }
    if (window_->isVisible()) rt::Raise(400, QStringLiteral("Form already displayed; can't show modally"));
    ShowModal(owner);
}

void Form::ShowModal(Form* owner) {
    ++modalDepth;
    modal_ = true;
    struct Restore {
        Form& form;
        ~Restore() {
            --modalDepth;
            form.modal_ = false;
            form.modalLoop_ = nullptr;
            if (form.window_ && !form.window_->isVisible()) form.window_->setWindowModality(Qt::NonModal);
        }
    } restore{*this};
    window_->setWindowModality(Qt::ApplicationModal);
    ShowWindow(owner);
    if (TheModalSeam()) {
        const ModalSeam seam = TheModalSeam();
        seam(*this);
        return;
    }
    if (!window_ || !window_->isVisible()) return;
    if (ShutdownRequested()) {
        // The program is going: a modal form shown now is closed at once.
        Hide();
        return;
    }
    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
}

void Form::ShowWindow(Form* owner) {
    const bool first = !shownSinceLoad_;
    ApplyWindowFlags();
    if (first) ApplyStartUpPosition(owner);
    if (owner && owner != this && owner->window_) {
        window_->winId();
        owner->window_->winId();
        window_->windowHandle()->setTransientParent(owner->window_->windowHandle());
    }
    // The window type alone leaves a tool window on most panels and task switchers.
    internal::SetOutOfTaskbar(window_, !showInTaskbar_ || !rt::App().TaskVisible);
    window_->show();
    // The offscreen platform has no stacking order (and says so for every raise).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window_->raise();
    window_->activateWindow();
    shownSinceLoad_ = true;
    OnFrameChanged();
    if (first) {
        reportedSize_ = QSize();
        FireResize(false);
    }
}

void Form::Hide() {
    Load();
    window_->hide();
    if (modalLoop_) modalLoop_->quit();
}

bool Form::Visible() {
    Load();
    return window_->isVisible();
}

void Form::SetVisible(bool visible) {
    if (visible) Show();
    else Hide();
}

void Form::ApplyWindowFlags() {
    Qt::WindowFlags flags;
    switch (borderStyle_) {
    case vbBSNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case vbFixedDialog: flags = Qt::Dialog; break;
    case vbFixedToolWindow:
    case vbSizableToolWindow: flags = Qt::Tool; break;
    default: flags = Qt::Window; break;
    }
    if (borderStyle_ != vbBSNone) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (controlBox_) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        const bool boxes = borderStyle_ == vbFixedSingle || borderStyle_ == vbSizable;
        if (boxes && minButton_) flags |= Qt::WindowMinimizeButtonHint;
        // A fixed border keeps its size: a maximize box there would only mislead.
        if (borderStyle_ == vbSizable && maxButton_) flags |= Qt::WindowMaximizeButtonHint;
    }
    // Out of the task bar: a tool window; a borderless one is a splash screen.
    if (!showInTaskbar_ || !rt::App().TaskVisible) {
        const Qt::WindowFlags type = borderStyle_ == vbBSNone ? Qt::SplashScreen : Qt::Tool;
        flags = (flags & ~Qt::WindowType_Mask) | type;
    }
    if (topMost_) flags |= Qt::WindowStaysOnTopHint;
    if (window_->windowFlags() == flags) return;
    const bool visible = window_->isVisible();
    const QMargins reported = ReportedFrameOf(window_);
    const QPoint position = OuterPixels(reported).topLeft();
    const QMargins margins = FrameMargins(reported);
    const QRect inner(position + QPoint(margins.left(), margins.top()), window_->size());
    // Qt makes the native window anew, not framed yet: a place that counts the frame in
    // would then put the inner area where the frame was. A window that has been framed
    // goes back to the inner area it had, and its frame stays the best guess of the new
    // one (the manager frames a tool window as it framed the normal one).
    const bool framed = knownFrame_.has_value();
    window_->setWindowFlags(flags);
    if (framed) window_->setGeometry(inner);
    else window_->move(position);
    placePixels_ = position;
    if (visible) window_->show();
}

void Form::ApplyStartUpPosition(Form* owner) {
    if (positionSetInCode_) return;
    double areaLeft = 0, areaTop = 0, areaWidth = ScreenWidth(), areaHeight = ScreenHeight();
    if (startUpPosition_ == vbStartUpOwner && owner && owner != this && owner->IsLoaded()) {
        areaLeft = owner->Left();
        areaTop = owner->Top();
        areaWidth = owner->Width();
        areaHeight = owner->Height();
    } else if (startUpPosition_ != vbStartUpScreen && startUpPosition_ != vbStartUpOwner) {
        return;
    }
    TwipsRect outer = Outer();
    outer.left = areaLeft + (areaWidth - outer.width) / 2;
    outer.top = areaTop + (areaHeight - outer.height) / 2;
    SetOuter(outer);
}

// ---------------------------------------------------------------------------------
// Geometry

QMargins Form::FrameMargins() const { return FrameMargins(ReportedFrameOf(window_)); }

QMargins Form::FrameMargins(const QMargins& reported) const {
    QMargins margins = reported;
    if (borderStyle_ != vbBSNone) {
        // A shown window with a title bar from the manager has the frame it reports; a
        // hidden one (or one shown a moment ago, not yet framed) the frame it had.
        if (HasTitleBar(margins) && window_->isVisible()) knownFrame_ = margins;
        else if (knownFrame_) return *knownFrame_;
    }
    // No title bar from a window manager (none there, not shown yet, or a platform that
    // draws only a border): count the style's, as a window's outer size has one. Its
    // height is taken as it is, however thin: the manager draws in device pixels, so at
    // a high scale factor its title bar is only a few device-independent pixels.
    if (borderStyle_ != vbBSNone && !HasTitleBar(margins)) margins.setTop(margins.top() + TitleBarPixels());
    return margins;
}

QRect Form::OuterPixels() const { return OuterPixels(ReportedFrameOf(window_)); }

// Qt counts into a window's place the frame it has learnt for the native window, and that
// lags behind the manager: a native window made anew (at a change of kind) has none for a
// while, and Qt's place is then the inner area's, a title bar too low. A window that the
// manager has framed is placed by its inner area in the frame known here instead; until
// the manager has framed its present native window, by the place code gave it, as Qt
// may hold a stale place (0,0) for a moment then.
QRect Form::OuterPixels(const QMargins& reported) const {
    const QMargins margins = FrameMargins(reported);
    QPoint topLeft = window_->pos();
    if (borderStyle_ != vbBSNone && knownFrame_ && window_->testAttribute(Qt::WA_WState_Created)) {
        // Framed before, and its present native window not framed yet.
        const bool awaitingFrame = !HasTitleBar(reported);
        // While the manager takes the window into its frame, Qt reports the inner area at
        // (0,0) for a moment (a place within the frame, not on the screen); that reading
        // stays Qt's own, as a fit on the screen would otherwise make the moment last.
        const QPoint inner = window_->geometry().topLeft();
        if (awaitingFrame && placePixels_) topLeft = *placePixels_;
        else if (!inner.isNull()) topLeft = inner - QPoint(margins.left(), margins.top());
    }
    return QRect(topLeft, window_->size().grownBy(margins));
}

int Form::MenuBarPixels() const {
    QMenuBar* bar = window_->menuWidget() ? window_->menuBar() : nullptr;
    return bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
}

bool Form::FixedSize() const {
    return borderStyle_ == vbBSNone || borderStyle_ == vbFixedSingle || borderStyle_ == vbFixedDialog ||
           borderStyle_ == vbFixedToolWindow;
}

void Form::SetOuter(const TwipsRect& asked) {
    if (asked.width < 0 || asked.height < 0) rt::Raise(380);
    // Within the limits in twips, as Qt would keep the pixels: the size then reads back
    // as the limit itself rather than its rounded pixels.
    TwipsRect twips = asked;
    if (!FixedSize()) {
        const auto within = [](double value, double least, double most) {
            if (most > 0) value = std::min(value, std::max(most, least));
            return std::max(value, least);
        };
        twips.width = within(twips.width, limits_.minWidth, limits_.maxWidth);
        twips.height = within(twips.height, limits_.minHeight, limits_.maxHeight);
    }
    const QMargins margins = FrameMargins();
    const QRect outer(TwipsToPixelsX(twips.left), TwipsToPixelsY(twips.top), TwipsToPixelsX(twips.width),
                      TwipsToPixelsY(twips.height));
    const QSize inner(std::max(outer.width() - margins.left() - margins.right(), 0),
                      std::max(outer.height() - margins.top() - margins.bottom(), 0));
    twips_ = twips;
    twipsPixels_ = outer;
    twipsMargins_ = margins;
    clientTwips_.reset();
    ApplySizeLimits(margins);
    if (knownFrame_ && window_->testAttribute(Qt::WA_WState_Created)) {
        // Qt's move counts the frame it last learnt, none for a native window it has just
        // made anew (a change of window kind): the inner area goes where the frame known
        // here puts it.
        window_->setGeometry(QRect(outer.topLeft() + QPoint(margins.left(), margins.top()), inner));
    } else {
        window_->move(outer.topLeft());
        window_->resize(inner);
    }
    placePixels_ = outer.topLeft();
    if (FixedSize()) window_->setFixedSize(inner);
    FireResize(false);
}

Form::TwipsRect Form::Outer() {
    const QRect now = OuterPixels();
    TwipsRect result;
    result.left = now.x() == twipsPixels_.x() ? twips_.left : PixelsToTwipsX(now.x());
    result.top = now.y() == twipsPixels_.y() ? twips_.top : PixelsToTwipsY(now.y());
    result.width = now.width() == twipsPixels_.width() ? twips_.width : PixelsToTwipsX(now.width());
    result.height = now.height() == twipsPixels_.height() ? twips_.height : PixelsToTwipsY(now.height());
    return result;
}

// A window manager gives the frame only once the window is shown: keep the outer size
// that code asked for while the window still has the inner size that came from it.
void Form::OnFrameChanged() {
    if (!window_) return;
    const QMargins reported = ReportedFrameOf(window_);
    const QMargins margins = FrameMargins(reported);
    // Framed where code put it: from now on the window is where its frame says.
    const bool framed = window_->isVisible() && knownFrame_ && HasTitleBar(reported) && margins == *knownFrame_;
    if (framed && margins == twipsMargins_ && placePixels_ && OuterPixels(reported).topLeft() == *placePixels_)
        placePixels_.reset();
    if (margins == twipsMargins_) return;
    const QSize expected = twipsPixels_.size().shrunkBy(twipsMargins_);
    twipsMargins_ = margins;
    if (window_->size() != expected) {
        ApplySizeLimits(margins);
        return;
    }
    const QSize inner = twipsPixels_.size().shrunkBy(margins).expandedTo(QSize(0, 0));
    // The limits came from the frame guessed before; they may not hold the size that
    // keeps the outer frame until the new ones are set.
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (placePixels_ && window_->isVisible()) {
        // Place and size in one request: a resize alone goes out with the place Qt holds
        // at this moment, which may be a stale one from the framing.
        window_->setGeometry(QRect(*placePixels_ + QPoint(margins.left(), margins.top()), inner));
    } else {
        window_->resize(inner);
    }
    ApplySizeLimits(margins);
    if (FixedSize()) window_->setFixedSize(inner);
}

// Qt's limits are on the inner size; the form's are on the outer frame, so they move
// with the frame the window manager gives. A fixed border lifts them here, and its
// caller fixes the new size.
void Form::ApplySizeLimits(const QMargins& margins) {
    if (FixedSize()) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    const int frameWidth = margins.left() + margins.right();
    const int frameHeight = margins.top() + margins.bottom();
    const auto inner = [](double twips, int frame, bool horizontal, int none) {
        if (twips <= 0) return none;
        const int pixels = horizontal ? TwipsToPixelsX(twips) : TwipsToPixelsY(twips);
        return std::clamp(pixels - frame, 0, QWIDGETSIZE_MAX);
    };
    const QSize least(inner(limits_.minWidth, frameWidth, true, 0), inner(limits_.minHeight, frameHeight, false, 0));
    const QSize most(inner(limits_.maxWidth, frameWidth, true, QWIDGETSIZE_MAX),
                     inner(limits_.maxHeight, frameHeight, false, QWIDGETSIZE_MAX));
    window_->setMinimumSize(least);
    window_->setMaximumSize(most.expandedTo(least));
}

void Form::SetSizeLimits(double minWidth, double minHeight, double maxWidth, double maxHeight) {
    Load();
    if (minWidth < 0 || minHeight < 0 || maxWidth < 0 || maxHeight < 0) rt::Raise(380);
    limits_ = SizeLimits{minWidth, minHeight, maxWidth, maxHeight};
    ApplySizeLimits(FrameMargins());
    FireResize(false);
}

QSize Form::MinimumPixels() {
    Load();
    return window_->minimumSize().grownBy(FrameMargins());
}

QSize Form::MaximumPixels() {
    Load();
    const QSize most = window_->maximumSize();
    const QMargins frame = FrameMargins();
    return QSize(most.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : most.width() + frame.left() + frame.right(),
                 most.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : most.height() + frame.top() + frame.bottom());
}

void Form::SetClientPixels(const QSize& size) {
    const QMargins margins = FrameMargins();
    const QSize inner(size.width(), size.height() + MenuBarPixels());
    TwipsRect outer = Outer();
    outer.width = PixelsToTwipsX(inner.width() + margins.left() + margins.right());
    outer.height = PixelsToTwipsY(inner.height() + margins.top() + margins.bottom());
    SetOuter(outer);
}

double Form::Left() {
    Load();
    return Outer().left;
}

double Form::Top() {
    Load();
    return Outer().top;
}

double Form::Width() {
    Load();
    return Outer().width;
}

double Form::Height() {
    Load();
    return Outer().height;
}

void Form::SetLeft(double twips) { Move(twips); }

void Form::SetTop(double twips) {
    Load();
    Move(Outer().left, twips);
}

void Form::SetWidth(double twips) {
    Load();
    const TwipsRect outer = Outer();
    Move(outer.left, outer.top, twips);
}

void Form::SetHeight(double twips) {
    Load();
    const TwipsRect outer = Outer();
    Move(outer.left, outer.top, outer.width, twips);
}

void Form::Move(double left, std::optional<double> top, std::optional<double> width, std::optional<double> height) {
    Load();
    const TwipsRect now = Outer();
    if (!designing_ && (left != now.left || (top && *top != now.top))) positionSetInCode_ = true;
    SetOuter(TwipsRect{left, top.value_or(now.top), width.value_or(now.width), height.value_or(now.height)});
}

double Form::ScaleWidth() {
    Load();
    const int pixels = window_->width();
    if (clientTwips_ && pixels == clientPixels_.width()) return clientTwips_->first;
    return PixelsToTwipsX(pixels);
}

double Form::ScaleHeight() {
    Load();
    const int pixels = std::max(window_->height() - MenuBarPixels(), 0);
    if (clientTwips_ && pixels == clientPixels_.height()) return clientTwips_->second;
    return PixelsToTwipsY(pixels);
}

void Form::SetClientSize(double width, double height) {
    Load();
    if (width < 0 || height < 0) rt::Raise(380);
    const QSize pixels(TwipsToPixelsX(width), TwipsToPixelsY(height));
    SetClientPixels(pixels);
    clientTwips_ = std::make_pair(width, height);
    clientPixels_ = pixels;
}

int Form::CaptionHeightPixels() {
    Load();
    return FrameMargins().top();
}

int Form::BorderWidthPixels() {
    Load();
    return FrameMargins().left();
}

int Form::MenuBarHeightPixels() {
    Load();
    return MenuBarPixels();
}

void Form::FireResize(bool guarded) {
    if (!resizeArmed_ || !window_) return;
    const QSize size = window_->size();
    const int state = WindowState();
    if (size == reportedSize_ && state == reportedState_) return;
    reportedSize_ = size;
    reportedState_ = state;
    if (guarded) RunGuarded(name_ + QStringLiteral(".Form_Resize"), [this] { Form_Resize(); });
    else Form_Resize();
}

void Form::OnWindowResized() { FireResize(true); }

void Form::OnActivationChanged(bool active) {
    const int state = active ? 1 : 0;
    if (state == activeState_) return;
    activeState_ = state;
    if (active) RunGuarded(name_ + QStringLiteral(".Form_Activate"), [this] { Form_Activate(); });
    else RunGuarded(name_ + QStringLiteral(".Form_Deactivate"), [this] { Form_Deactivate(); });
}

void Form::OnCloseRequested() {
    RunGuarded(name_ + QStringLiteral(".Form_QueryUnload"), [this] { UnloadWithReason(vbFormControlMenu); });
}

// ---------------------------------------------------------------------------------
// Properties

QMainWindow* Form::LoadedWindow() const { return window_; }

QWidget* Form::ClientWidget() {
    Load();
    return client_;
}

QMainWindow* Form::Window() {
    Load();
    return window_;
}

QString Form::Caption() {
    Load();
    return caption_;
}

void Form::SetCaption(const QString& caption) {
    Load();
    caption_ = caption;
    window_->setWindowTitle(caption);
}

bool Form::Enabled() {
    Load();
    return window_->isEnabled();
}

void Form::SetEnabled(bool enabled) {
    Load();
    window_->setEnabled(enabled);
}

QIcon Form::Icon() {
    Load();
    return icon_;
}

void Form::SetIcon(const QIcon& icon) {
    Load();
    icon_ = icon;
    window_->setWindowIcon(icon);
}

int Form::WindowState() {
    Load();
    const Qt::WindowStates state = window_->windowState();
    if (state & Qt::WindowMinimized) return vbMinimized;
    if (state & Qt::WindowMaximized) return vbMaximized;
    return vbNormal;
}

void Form::SetWindowState(int state) {
    Load();
    Qt::WindowStates states = window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == vbMinimized) states |= Qt::WindowMinimized;
    else if (state == vbMaximized) states |= Qt::WindowMaximized;
    else if (state != vbNormal) rt::Raise(380);
    window_->setWindowState(states);
    FireResize(false);
}

QString Form::Tag() {
    Load();
    return tag_;
}

void Form::SetTag(const QString& tag) {
    Load();
    tag_ = tag;
}

int Form::BorderStyle() {
    Load();
    return borderStyle_;
}

void Form::SetBorderStyle(int style) {
    Load();
    if (style < vbBSNone || style > vbSizableToolWindow) rt::Raise(380);
    borderStyle_ = style;
    ApplyWindowFlags();
    KeepClientOrOuter();
}

// While the form is designed, its inner area is what Design asked for; later changes
// of border or menu bar keep the outer frame, as the user sees it.
void Form::KeepClientOrOuter() {
    if (designing_ && clientTwips_) {
        const auto client = *clientTwips_;
        SetClientSize(client.first, client.second);
    } else {
        SetOuter(Outer());
    }
}

bool Form::ControlBox() {
    Load();
    return controlBox_;
}

void Form::SetControlBox(bool box) {
    Load();
    controlBox_ = box;
    ApplyWindowFlags();
}

bool Form::MinButton() {
    Load();
    return minButton_;
}

void Form::SetMinButton(bool button) {
    Load();
    minButton_ = button;
    ApplyWindowFlags();
}

bool Form::MaxButton() {
    Load();
    return maxButton_;
}

void Form::SetMaxButton(bool button) {
    Load();
    maxButton_ = button;
    ApplyWindowFlags();
}

int Form::StartUpPosition() {
    Load();
    return startUpPosition_;
}

void Form::SetStartUpPosition(int position) {
    Load();
    if (position < vbStartUpManual || position > vbStartUpWindowsDefault) rt::Raise(380);
    startUpPosition_ = position;
}

bool Form::ShowInTaskbar() {
    Load();
    return showInTaskbar_;
}

void Form::SetShowInTaskbar(bool show) {
    Load();
    showInTaskbar_ = show;
    ApplyWindowFlags();
}

void Form::ApplyTaskVisible() {
    if (window_ && window_->isVisible()) internal::SetOutOfTaskbar(window_, !showInTaskbar_ || !rt::App().TaskVisible);
}

bool Form::TopMost() {
    Load();
    return topMost_;
}

void Form::SetTopMost(bool topMost) {
    Load();
    topMost_ = topMost;
    ApplyWindowFlags();
}

void Form::ApplyFont() {
    if (font_) window_->setFont(*font_);
}

QString Form::FontName() {
    Load();
    return font_ ? font_->family() : window_->font().family();
}

void Form::SetFontName(const QString& name) {
    Load();
    QFont font = font_.value_or(window_->font());
    font.setFamily(name);
    font_ = font;
    ApplyFont();
}

double Form::FontSize() {
    Load();
    return font_.value_or(window_->font()).pointSizeF();
}

void Form::SetFontSize(double points) {
    Load();
    if (points <= 0) rt::Raise(380);
    QFont font = font_.value_or(window_->font());
    font.setPointSizeF(points);
    font_ = font;
    ApplyFont();
}

bool Form::FontBold() {
    Load();
    return font_.value_or(window_->font()).bold();
}

void Form::SetFontBold(bool bold) {
    Load();
    QFont font = font_.value_or(window_->font());
    font.setBold(bold);
    font_ = font;
    ApplyFont();
}

void Form::ApplyColors() {
    QPalette palette = client_->palette();
    if (back_) palette.setColor(QPalette::Window, ColorFromNumber(*back_));
    if (fore_) palette.setColor(QPalette::WindowText, ColorFromNumber(*fore_));
    client_->setAutoFillBackground(back_.has_value());
    client_->setPalette(palette);
}

int32_t Form::BackColor() {
    Load();
    return back_.value_or(vbButtonFace);
}

void Form::SetBackColor(int32_t color) {
    Load();
    back_ = color;
    ApplyColors();
}

int32_t Form::ForeColor() {
    Load();
    return fore_.value_or(vbButtonText);
}

void Form::SetForeColor(int32_t color) {
    Load();
    fore_ = color;
    ApplyColors();
}

int Form::hWnd() {
    Load();
    return hwnd_;
}

void Form::Refresh() {
    Load();
    window_->update();
}

// ---------------------------------------------------------------------------------
// Controls and menus

std::vector<Control*> Form::Controls() {
    Load();
    std::vector<Control*> result;
    for (const Member& member : members_) {
        if (member.control) result.push_back(member.control);
        else
            for (const auto& [index, element] : member.array->elements()) result.push_back(element.get());
    }
    return result;
}

std::vector<WidgetControl*> Form::WidgetControls() {
    Load();
    std::vector<WidgetControl*> result;
    const auto add = [&](Control* control) {
        if (auto* widgetControl = dynamic_cast<WidgetControl*>(control)) result.push_back(widgetControl);
    };
    for (const Member& member : members_) {
        if (member.control) add(member.control);
        else
            for (const auto& [index, element] : member.array->loadedElements()) add(element.get());
    }
    return result;
}

Control* Form::FindControl(const QString& name, int index) {
    for (Control* control : Controls())
        if (control->Name().compare(name, Qt::CaseInsensitive) == 0 && control->Index() == index) return control;
    return nullptr;
}

void Form::UpdateMenuBar() {
    if (!window_ || !window_->menuWidget()) return;
    bool anyVisible = false;
    for (const Member& member : topMenus_) {
        if (member.control) anyVisible |= static_cast<Menu*>(member.control)->VisibleSetting();
        else
            for (const auto& [index, element] : member.array->elements())
                anyVisible |= static_cast<Menu*>(element.get())->VisibleSetting();
    }
    if (window_->menuBar()->isHidden() == !anyVisible) return;
    window_->menuBar()->setVisible(anyVisible);
    KeepClientOrOuter();
}

void Form::PopupMenu(Menu& menu, std::optional<double> x, std::optional<double> y) {
    Load();
    QMenu* popup = menu.Submenu();
    if (!popup) rt::Raise(5);
    if (PopupMenuSeamInstalled()) {
        RunPopupMenuSeam(menu);
        return;
    }
    if (ShutdownRequested()) return;  // the program is going: no menu now
    QPoint at = QCursor::pos();
    if (x || y) {
        const QPoint local(TwipsToPixelsX(x.value_or(0)), TwipsToPixelsY(y.value_or(0)));
        at = client_->mapToGlobal(local);
    }
    popup->exec(at);
}

void Form::ApplyTabOrder() {
    if (!window_) return;
    std::vector<std::pair<int, QWidget*>> order;
    int ordinal = 0;
    for (WidgetControl* widgetControl : WidgetControls()) {
        ++ordinal;
        if (!widgetControl->widget() || widgetControl->widget()->focusPolicy() == Qt::NoFocus) continue;
        const int key = widgetControl->tabIndex_ >= 0 ? widgetControl->tabIndex_ : 100000 + ordinal;
        order.emplace_back(key, widgetControl->widget());
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

// ---------------------------------------------------------------------------------
// Properties by name

rt::Variant Form::Get(const QString& property, std::optional<int>) {
    Load();
    const QString name = property.toLower();
    if (name == QLatin1String("caption")) return Text(Caption());
    if (name == QLatin1String("name")) return Text(name_);
    if (name == QLatin1String("tag")) return Text(tag_);
    if (name == QLatin1String("left")) return Single(Left());
    if (name == QLatin1String("top")) return Single(Top());
    if (name == QLatin1String("width")) return Single(Width());
    if (name == QLatin1String("height")) return Single(Height());
    if (name == QLatin1String("scalewidth")) return Single(ScaleWidth());
    if (name == QLatin1String("scaleheight")) return Single(ScaleHeight());
    if (name == QLatin1String("visible")) return Bool(Visible());
    if (name == QLatin1String("enabled")) return Bool(Enabled());
    if (name == QLatin1String("windowstate")) return Long(WindowState());
    if (name == QLatin1String("borderstyle")) return Long(borderStyle_);
    if (name == QLatin1String("fontname") || name == QLatin1String("font")) return Text(FontName());
    if (name == QLatin1String("fontsize")) return Single(FontSize());
    if (name == QLatin1String("fontbold")) return Bool(FontBold());
    if (name == QLatin1String("backcolor")) return Long(BackColor());
    if (name == QLatin1String("forecolor")) return Long(ForeColor());
    if (name == QLatin1String("hwnd")) return Long(hwnd_);
    if (name == QLatin1String("showintaskbar")) return Bool(showInTaskbar_);
    if (name == QLatin1String("startupposition")) return Long(startUpPosition_);
    rt::Raise(438);
}

void Form::Set(const QString& property, const rt::Variant& value, std::optional<int>) {
    Load();
    const QString name = property.toLower();
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("tag")) SetTag(value.CStr());
    else if (name == QLatin1String("left")) SetLeft(value.CDbl());
    else if (name == QLatin1String("top")) SetTop(value.CDbl());
    else if (name == QLatin1String("width")) SetWidth(value.CDbl());
    else if (name == QLatin1String("height")) SetHeight(value.CDbl());
    else if (name == QLatin1String("visible")) SetVisible(value.CBool());
    else if (name == QLatin1String("enabled")) SetEnabled(value.CBool());
    else if (name == QLatin1String("windowstate")) SetWindowState(value.CInt());
    else if (name == QLatin1String("fontname") || name == QLatin1String("font")) SetFontName(value.CStr());
    else if (name == QLatin1String("fontsize")) SetFontSize(value.CDbl());
    else if (name == QLatin1String("fontbold")) SetFontBold(value.CBool());
    else if (name == QLatin1String("backcolor")) SetBackColor(value.CLng());
    else if (name == QLatin1String("forecolor")) SetForeColor(value.CLng());
    else if (name == QLatin1String("name") || name == QLatin1String("hwnd") || name == QLatin1String("scalewidth") ||
             name == QLatin1String("scaleheight") || name == QLatin1String("borderstyle") ||
             name == QLatin1String("showintaskbar") || name == QLatin1String("startupposition"))
        rt::Raise(383, QStringLiteral("Property is read-only"));
    else rt::Raise(438);
}

// ---------------------------------------------------------------------------------
// The program's run

int Run(Form& startup, bool showStartup) {
    // The application comes with the first window (or whatever else asks for it): a
    // start-up form that ends the program in its initialisation never makes one.
    InstallTerminationHandlers();
    runActive = true;
    struct Done {
        ~Done() { runActive = false; }
    } done;
    RunGuarded(startup.Name() + QStringLiteral(".Form_Load"), [&] {
        startup.Load();
        if (showStartup && startup.IsLoaded()) startup.Show();
    });
    for (;;) {
        // A shutdown asked for during the load or inside the loop is carried out here,
        // where no handler, pump or modal display is left on the stack.
        CarryOutShutdown();
        if (LoadedForms().empty()) return 0;
        EnsureApplication();
        QEventLoop loop;
        RunLoop() = &loop;
        loop.exec();
        RunLoop() = nullptr;
    }
}

namespace internal {

bool RunActive() { return runActive; }

void QuitRunLoop() {
    if (RunLoop()) RunLoop()->quit();
}

void EndModalForms() {
    for (Form* form : LoadedForms())
        if (form->modal_ && form->window_) form->Hide();
}

}  // namespace internal

}  // namespace forms
