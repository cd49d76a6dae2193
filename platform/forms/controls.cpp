/*
 * Gives every form control its common properties and handler dispatch, and ties each WidgetControl
 * to a Qt widget that exists only while the form is loaded. Attach and Detach build and drop the
 * widget. A shared token made by BeginLife lets event filters and handler callers notice when a
 * running handler unloaded the control. Widget events pass through an EventWatcher into
 * HandleWidgetEvent, which raises mouse, focus, key and input-method handlers through RunGuarded,
 * using the array's shared handler when the element has none. Geometry is stored in twips, turned
 * into pixels, fitted by the kind and grown for the font's text, with the fit deferred until the
 * window shows or a position is read. ControlArrayBase keeps elements in an index-ordered map and
 * loads the form and any pending elements before each use.
 */
#include "platform/forms/controls.h"

#include "platform/forms/eventguard.h"
#include "platform/forms/form.h"
#include "platform/forms/internal.h"
#include "platform/forms/keys.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPalette>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace forms {

namespace internal {

// Gives the index of an indexed property, raising 450 when the caller passed none.
int RequireIndex(const std::optional<int>& index) {
    if (!index) rt::Raise(450);
    return *index;
}

// Drops each single ampersand and turns a doubled one into one literal ampersand: "&Save && Exit"
// becomes "Save & Exit". A lone ampersand at the end is dropped, because there is no following
// character to pair with it.
QString WithoutAccessKeys(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) {
            shown += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            // Skips the second ampersand of the pair, so it is not read again as a marker of its
            // own.
            ++i;
        }
    }
    return shown;
}

}  // namespace internal

using namespace internal;

namespace {

// Passes the widget's mouse and focus events to its control while the control lives.
class EventWatcher : public QObject {
public:
    // The watcher is a QObject child of the widget, so Qt deletes it together with the widget. The
    // token is the control's life token at the time the watcher was made.
    EventWatcher(std::weak_ptr<char> token, QWidget* parent,
                 std::function<bool(QObject*, QEvent*)> handle)
        : QObject(parent), token_(std::move(token)), handle_(std::move(handle)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once that life has ended (Detach or RecreateWidget), events go to the widget unfiltered,
        // and the handler, which holds the control's this pointer, is never called.
        if (token_.expired()) return false;
        return handle_(watched, event);
    }

private:
    std::weak_ptr<char> token_;
    std::function<bool(QObject*, QEvent*)> handle_;
};

// Maps the single button of a press or release to the mask values. Any other button gives 0.
int ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return vbLeftButton;
    case Qt::RightButton: return vbRightButton;
    case Qt::MiddleButton: return vbMiddleButton;
    default: return 0;
    }
}

// For MouseMove, this is the mask of every button held: left and right together give 3.
int ButtonsOf(Qt::MouseButtons buttons) {
    int result = 0;
    if (buttons & Qt::LeftButton) result |= vbLeftButton;
    if (buttons & Qt::RightButton) result |= vbRightButton;
    if (buttons & Qt::MiddleButton) result |= vbMiddleButton;
    return result;
}

// Shift with Ctrl gives 3, and Alt alone gives 4.
int ShiftOf(Qt::KeyboardModifiers modifiers) {
    int result = 0;
    if (modifiers & Qt::ShiftModifier) result |= vbShiftMask;
    if (modifiers & Qt::ControlModifier) result |= vbCtrlMask;
    if (modifiers & Qt::AltModifier) result |= vbAltMask;
    return result;
}

// Double clicks count here, so they reach the switch in HandleWidgetEvent and raise MouseDown
// there.
bool IsMouseEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

}  // namespace

[[noreturn]] void RaiseNoElement(int index) {
    // The index is part of the text, e.g. "Control array element '7' doesn't exist".
    rt::Raise(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
}

// ---------------------------------------------------------------------------------
// Control

Control::Control(Form& form, QString name, ArraySlot slot) : form_(form), name_(std::move(name)), slot_(slot) {
    // An element of a control array is not registered with the form on its own; its array
    // registers itself in its constructor.
    if (!slot_.array) form_.Register(this);
}

Control::~Control() {
    if (!slot_.array) form_.Unregister(this);
}

// Every property accessor starts here, so reading or writing any setting of an unloaded form loads
// it first.
void Control::EnsureLoaded() { form_.Load(); }

bool Control::FormDesigning() const { return form_.designing_; }

QString Control::Tag() {
    EnsureLoaded();
    return tag_;
}

void Control::SetTag(const QString& tag) {
    EnsureLoaded();
    tag_ = tag;
}

rt::Variant Control::Get(const QString& property, std::optional<int> index) {
    EnsureLoaded();
    rt::Variant value;
    // The lowered name goes down the chain of overrides from the most derived kind to Control.
    // Control is the last table to answer false.
    if (!GetProperty(property.toLower(), index, value)) rt::Raise(438);
    return value;
}

void Control::Set(const QString& property, const rt::Variant& value, std::optional<int> index) {
    EnsureLoaded();
    if (!SetProperty(property.toLower(), index, value)) rt::Raise(438);
}

bool Control::GetProperty(const QString& name, std::optional<int>, rt::Variant& value) {
    if (name == QLatin1String("name")) value = Text(name_);
    else if (name == QLatin1String("index")) {
        // Index is a property only of array elements. A plain control raises 343 instead of
        // answering false, so it never reaches 438.
        if (!slot_.array) rt::Raise(343, QStringLiteral("Object not an array"));
        value = Long(slot_.index);
    } else if (name == QLatin1String("tag")) value = Text(tag_);
    else return false;
    return true;
}

bool Control::SetProperty(const QString& name, std::optional<int>, const rt::Variant& value) {
    // Any variant is turned into text for Tag.
    if (name == QLatin1String("tag")) tag_ = value.CStr();
    else if (name == QLatin1String("name") || name == QLatin1String("index")) rt::Raise(383, QStringLiteral("Property is read-only"));
    else return false;
    return true;
}

// Only the tag is copied at this level; WidgetControl::CopyFrom adds the widget settings.
void Control::CopyFrom(Control& lowest) { tag_ = lowest.tag_; }

void Control::BeginLife(bool keepTag) {
    // A new shared object is made each time. Weak copies taken during an earlier life therefore
    // stay expired, even after the control attaches again.
    live_ = std::make_shared<char>(0);
    // RecreateWidget passes true so a replaced widget keeps the tag. A fresh load clears it.
    if (!keepTag) tag_.clear();
}

// Resetting the last strong owner expires every weak copy. This is how filters and key handling
// learn that the control has gone.
void Control::EndLife() { live_.reset(); }

QString Control::Where(const char* event) const {
    return form_.Name() + QLatin1Char('.') + name_ + QLatin1Char('_') + QLatin1String(event);
}

void Control::Fire(const char* event, const std::function<void()>& own,
                   std::function<void(int)> ControlArrayBase::*shared) {
    std::function<void()> call;
    // The control's own handler wins. Otherwise the array's shared handler runs with this
    // element's index, and with neither handler nothing runs.
    if (own) {
        call = own;
    } else if (slot_.array && slot_.array->*shared) {
        // The array's function is captured by value, so the call still holds a callable of its own
        // while it runs.
        call = [fn = slot_.array->*shared, index = slot_.index] { fn(index); };
    }
    // The handler may unload the form and with it this control: nothing here runs after it.
    if (call) RunGuarded(Where(event), call);
}

// Makes the same choice as Fire. The button, shift and coordinates are captured by value into a
// call with no arguments for RunGuarded.
void Control::FireMouse(const char* event, const MouseHandler& own,
                        std::function<void(int, int, int, float, float)> ControlArrayBase::*shared, int button,
                        int shift, float x, float y) {
    std::function<void()> call;
    if (own) {
        call = [own, button, shift, x, y] { own(button, shift, x, y); };
    } else if (slot_.array && slot_.array->*shared) {
        call = [fn = slot_.array->*shared, index = slot_.index, button, shift, x, y] { fn(index, button, shift, x, y); };
    }
    if (call) RunGuarded(Where(event), call);
}

// ---------------------------------------------------------------------------------
// WidgetControl

WidgetControl::WidgetControl(Container& container, QString name, ArraySlot slot)
    : Control(container.OwnerForm(), std::move(name), slot), container_(container) {}

WidgetControl::~WidgetControl() {
    // Attached is true only between BeginLife and EndLife, so a control whose form already
    // unloaded is not detached a second time.
    if (Attached()) Detach();
}

QWidget* WidgetControl::Widget() {
    EnsureLoaded();
    return widget_;
}

void WidgetControl::Attach() {
    // Every setting returns to its default before the widget is built, so each load starts from
    // the design, not from values set during the last load.
    BeginLife();
    left_ = top_ = 0;
    width_ = 1215;
    height_ = 495;
    visible_ = enabled_ = tabStop_ = true;
    tabIndex_ = -1;
    toolTip_.clear();
    font_.reset();
    fore_.reset();
    back_.reset();
    QWidget* parent = container_.ClientWidget();
    widget_ = MakeWidget(parent);
    hwnd_ = NewHwnd(widget_);
    WatchEvents(widget_);
    WidgetMade();
    // The reset settings go onto the new widget only after the kind's WidgetMade hook has run.
    ApplyAll();
}

void WidgetControl::Detach() {
    // The token ends first, so any event the widget still delivers while it hides finds the token
    // expired and is not passed to the control.
    EndLife();
    ReleaseHwnd(hwnd_);
    hwnd_ = 0;
    // The old watcher is a child of the widget and goes with it. Clearing the pointer makes the
    // next WatchEvents build a new watcher.
    watcher_ = nullptr;
    if (widget_) {
        widget_->hide();
        widget_->deleteLater();  // this may run inside one of the widget's own signals
    }
    widget_ = nullptr;
}

// Unlike Detach followed by Attach, this keeps the settings and the tag and applies them to the
// new widget. The focus moves across if the old widget had it.
void WidgetControl::RecreateWidget() {
    QWidget* parent = container_.ClientWidget();
    QWidget* old = widget_;
    const bool hadFocus = old && old->hasFocus();
    ReleaseHwnd(hwnd_);
    EndLife();
    // The new token makes the old widget's watcher and callbacks inert while that widget waits for
    // deletion.
    BeginLife(true);
    watcher_ = nullptr;
    widget_ = MakeWidget(parent);
    hwnd_ = NewHwnd(widget_);
    WatchEvents(widget_);
    WidgetMade();
    if (old) {
        // The new widget takes the old one's place in the stacking order before the old one hides.
        widget_->stackUnder(old);
        old->hide();
        old->deleteLater();
    }
    ApplyAll();
    if (hadFocus) widget_->setFocus();
}

void WidgetControl::WatchEvents(QWidget* widget) {
    // There is one watcher per widget life, made on the first call and parented to the main
    // widget. Later calls (viewports) install the same watcher.
    if (!watcher_) {
        watcher_ = new EventWatcher(LifeToken(), widget_, [this](QObject* watched, QEvent* event) {
            return HandleWidgetEvent(watched, event);
        });
    }
    widget->installEventFilter(watcher_);
    // Mouse tracking makes Qt deliver moves with no button held, so MouseMove also fires on hover.
    widget->setMouseTracking(true);
}

// Returning true keeps the event from the watched widget.
bool WidgetControl::HandleWidgetEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show) {
        // A fit that was deferred while the window was hidden runs when the widget first shows.
        if (watched == widget_) SettleGeometry();
        return false;
    }
    // Key and input-method events are handled only when the main widget receives them. Any other
    // watched widget gets them untouched.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) return watched == widget_ && HandleKey(event);
    if (type == QEvent::InputMethod) return watched == widget_ && HandleInputMethod(event);
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        if (watched != widget_) return false;
        // The widget takes the focus change first (a line edit drops its selection as
        // it loses the focus), so that GotFocus and LostFocus run after the change and
        // a handler that selects text or moves the focus back has the last word.
        const std::weak_ptr<char> token = LifeToken();
        watched->event(event);
        // The event has already been delivered, so true keeps Qt from delivering it a second time,
        // even when no event is raised.
        if (token.expired()) return true;
        if (type == QEvent::FocusIn)
            Fire("GotFocus", OnGotFocus, &ControlArrayBase::OnGotFocus);
        else
            Fire("LostFocus", OnLostFocus, &ControlArrayBase::OnLostFocus);
        return true;
    }
    if (!IsMouseEvent(type)) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* source = qobject_cast<QWidget*>(watched);
    // The event may come from a child such as a text box's viewport: go through the screen.
    const QPoint local = source && source != widget_
                             ? widget_->mapFromGlobal(source->mapToGlobal(mouse->position().toPoint()))
                             : mouse->position().toPoint();
    // Coordinates count from the kind's origin. Pixel (5,5) with origin (2,2) becomes (3,3) before
    // the conversion to twips.
    const QPoint inner = local - MouseOrigin();
    const auto x = static_cast<float>(PixelsToTwipsX(inner.x()));
    const auto y = static_cast<float>(PixelsToTwipsY(inner.y()));
    const int shift = ShiftOf(mouse->modifiers());
    // The token is taken before any handler runs, so the later steps can tell whether the first
    // handler unloaded the control.
    const std::weak_ptr<char> token = LifeToken();
    // This is read before the handlers run, because they may destroy the control.
    const bool consume = ConsumesMouse();
    switch (type) {
    case QEvent::MouseButtonPress:
        FireMouse("MouseDown", OnMouseDown, &ControlArrayBase::OnMouseDown, ButtonOf(mouse->button()), shift, x, y);
        break;
    case QEvent::MouseButtonDblClick:
        // A double click first raises MouseDown, as a press does. DblClick follows only for the
        // left button, only on kinds that ask for it, and only while the control lives.
        FireMouse("MouseDown", OnMouseDown, &ControlArrayBase::OnMouseDown, ButtonOf(mouse->button()), shift, x, y);
        if (!token.expired() && DblClickOnMouse() && mouse->button() == Qt::LeftButton)
            Fire("DblClick", OnDblClick, &ControlArrayBase::OnDblClick);
        break;
    case QEvent::MouseButtonRelease: {
        // Whether the release is inside is decided before MouseUp, whose handler may move the
        // widget. A press dragged off the control and released outside raises no Click.
        const bool inside = widget_ && widget_->rect().contains(local);
        FireMouse("MouseUp", OnMouseUp, &ControlArrayBase::OnMouseUp, ButtonOf(mouse->button()), shift, x, y);
        if (!token.expired() && ClickOnMouseRelease() && inside && mouse->button() == Qt::LeftButton)
            Fire("Click", OnClick, &ControlArrayBase::OnClick);
        break;
    }
    default:
        FireMouse("MouseMove", OnMouseMove, &ControlArrayBase::OnMouseMove, ButtonsOf(mouse->buttons()), shift, x, y);
        break;
    }
    // True hides the event from the widget, and so from the container too, for kinds that consume
    // the mouse.
    return consume;
}

// Returns true to keep the key from the widget. A release raises KeyUp. A press raises KeyDown and
// then KeyPress for the character it types. The form's preview handler comes first each time.
bool WidgetControl::HandleKey(QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A character typed in place of another comes back through here.
    if (internal::ReplayingKey()) return false;
    const std::weak_ptr<char> token = LifeToken();
    // The preview may be null. Every lambda that reads it runs only behind the test in run.
    FormKeys* preview = internal::KeyPreviewOf(Parent());
    const int shift = ShiftOf(key->modifiers());
    const QString formWhere = Parent().Name() + QLatin1String(".Form_");
    ArraySlot slot{Array(), Index()};
    // Runs the form's handler, then the control's own (or its array's); false when the
    // control went away in between.
    auto run = [&](const char* event, auto&& formCall, auto&& controlCall) {
        // Both handlers take code by reference, so a preview handler that sets it to 0 makes the
        // control's handler return at once.
        if (preview && preview->KeyPreview) RunGuarded(formWhere + QLatin1String(event), formCall);
        if (token.expired()) return false;
        RunGuarded(Where(event), controlCall);
        return !token.expired();
    };
    if (event->type() == QEvent::KeyRelease) {
        int code = internal::KeyCodeOf(*key);
        // A key with no code reaches the widget without raising KeyUp.
        if (code == 0) return false;
        const bool alive = run(
            "KeyUp", [&] { if (preview->OnKeyUp) preview->OnKeyUp(code, shift); },
            [&] {
                if (code == 0) return;
                if (OnKeyUp) OnKeyUp(code, shift);
                else if (slot.array && slot.array->OnKeyUp) slot.array->OnKeyUp(slot.index, code, shift);
            });
        // The release is swallowed when the control has gone or a handler set the code to 0.
        return !alive || code == 0;
    }
    int code = internal::KeyCodeOf(*key);
    if (code != 0) {
        const bool alive = run(
            "KeyDown", [&] { if (preview->OnKeyDown) preview->OnKeyDown(code, shift); },
            [&] {
                if (code == 0) return;
                if (OnKeyDown) OnKeyDown(code, shift);
                else if (slot.array && slot.array->OnKeyDown) slot.array->OnKeyDown(slot.index, code, shift);
            });
        // A zeroed KeyDown or a control that has gone swallows the key, and no KeyPress is raised.
        if (!alive || code == 0) return true;
    }
    const int typed = internal::KeyAsciiOf(*key);
    // A KeyAsciiOf of 0 lets the widget have the key without a KeyPress.
    if (typed == 0) return false;
    const std::optional<int> ascii = RaiseKeyPress(typed);
    // nullopt (control gone) or 0 (a handler cancelled) swallows the character.
    if (!ascii || *ascii == 0) return true;
    if (*ascii != typed) {
        // A changed code swallows this key and types the new character. A handler that sets 97 to
        // 65 gets 65 replayed, and ReplayingKey keeps the replay from raising KeyPress again.
        internal::ReplayKey(widget_, *ascii);
        return true;
    }
    // When the code is unchanged, the widget handles the original key itself.
    return false;
}

// Returns the code the handlers left, or nullopt when the control ended during them. The control's
// handler sees any change the preview made, and a 0 from the preview skips it.
std::optional<int> WidgetControl::RaiseKeyPress(int typed) {
    const std::weak_ptr<char> token = LifeToken();
    FormKeys* preview = internal::KeyPreviewOf(Parent());
    ArraySlot slot{Array(), Index()};
    int ascii = typed;
    if (preview && preview->KeyPreview)
        RunGuarded(Parent().Name() + QLatin1String(".Form_KeyPress"), [&] {
            if (preview->OnKeyPress) preview->OnKeyPress(ascii);
        });
    if (token.expired()) return std::nullopt;
    RunGuarded(Where("KeyPress"), [&] {
        if (ascii == 0) return;
        if (OnKeyPress) OnKeyPress(ascii);
        else if (slot.array && slot.array->OnKeyPress) slot.array->OnKeyPress(slot.index, ascii);
    });
    if (token.expired()) return std::nullopt;
    return ascii;
}

// Text an input method commits (a Japanese one types "０４" so) raises KeyPress for each of
// its characters, as typed keys do, and only what the handlers keep is committed.
bool WidgetControl::HandleInputMethod(QEvent* event) {
    auto* input = static_cast<QInputMethodEvent*>(event);
    if (input->commitString().isEmpty()) return false;
    QString kept;
    // The loop works on code points, so characters outside the basic plane stay whole.
    for (const uint point : input->commitString().toUcs4()) {
        const int typed = internal::AsciiOfCharacter(point);
        const char32_t c = point;
        // Characters with no ANSI code are committed as they are, without a KeyPress.
        if (typed == 0) {
            kept += QString::fromUcs4(&c, 1);
            continue;
        }
        const std::optional<int> ascii = RaiseKeyPress(typed);
        // When the control has gone, the whole commit is swallowed.
        if (!ascii) return true;
        if (*ascii == 0) continue;
        // A handler that changed the code commits the character for the new code instead.
        kept += *ascii == typed ? QString::fromUcs4(&c, 1) : internal::CharacterOfAscii(*ascii);
    }
    // The commit is rewritten only when a handler changed something. The event then still goes on
    // to the widget with the kept text.
    if (kept != input->commitString())
        input->setCommitString(kept, input->replacementStart(), input->replacementLength());
    return false;
}

void WidgetControl::ApplyAll() {
    ApplyGeometry();
    widget_->setVisible(visible_);
    widget_->setEnabled(enabled_);
    SetToolTipOn(widget_, toolTip_);
    if (font_) widget_->setFont(*font_);
    ApplyColors();
    // A widget that never takes the focus stays NoFocus. Any other widget leaves the tab chain but
    // can still take the focus by a click.
    if (!tabStop_) widget_->setFocusPolicy(widget_->focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::ClickFocus);
}

void WidgetControl::SetToolTipOn(QWidget* widget, const QString& text) {
    // Tool tips are plain text, also when they look like markup.
    widget->setToolTip(Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text);
}

void WidgetControl::ApplyGeometry() {
    if (!widget_) return;
    // While the window is hidden, the raw pixels are placed and both fitted_ and shown_ equal
    // them. Reported then gives pixels_, so the getters return the twips asked.
    fitPending_ = !widget_->window()->isVisible();
    if (fitPending_) {
        fitted_ = shown_ = pixels_;
        widget_->setGeometry(pixels_);
    } else {
        Fit();
    }
}

void WidgetControl::SettleGeometry() {
    // The deferred fit runs at most once per ApplyGeometry. Both a Show event and every position
    // getter call this.
    if (!fitPending_ || !widget_) return;
    fitPending_ = false;
    Fit();
}

void WidgetControl::Fit() {
    // The kind fits the pixels, GrowForText enlarges the result for the font, and Refit lets the
    // kind react to the outcome.
    fitted_ = FitGeometry(pixels_);
    shown_ = GrowForText(fitted_);
    widget_->setGeometry(shown_);
    Refit();
}

// The twips a window gives its controls were chosen for fonts that are no taller (or
// wider) than the one in use: a control whose text would be cut takes the pixels it
// lacks from the free room beside it (below, then above; on the right for a line that
// never wraps), and moves nothing else.
QRect WidgetControl::GrowForText(QRect rect) {
    const TextRoom need = TextHeightAt(rect.width());
    QWidget* parent = widget_->parentWidget();
    // Nothing grows when the text fits or the widget has no parent.
    if ((need.height <= rect.height() && need.width <= rect.width()) || !parent) return rect;
    std::vector<QRect> siblings;
    for (QObject* child : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        // Only child widgets count as obstacles; top-level windows parented here are skipped.
        if (sibling && sibling != widget_ && !sibling->isWindow()) siblings.push_back(sibling->geometry());
    }
    if (need.width > rect.width()) {
        int right = parent->width() - rect.x() - rect.width();
        for (const QRect& g : siblings)
            if (g.bottom() >= rect.top() && g.top() <= rect.bottom() && g.left() > rect.right())
                right = std::min(right, g.left() - rect.right() - 1);
        // The widening is at most what the text lacks, and is never negative when a sibling
        // already overlaps.
        rect.setWidth(rect.width() + std::clamp(right, 0, need.width - rect.width()));
    }
    if (need.height <= rect.height()) return rect;
    int below = parent->height() - rect.y() - rect.height();
    int above = rect.y();
    for (const QRect& g : siblings) {
        // Only siblings that share some column limit the room above and below.
        if (g.right() < rect.left() || g.left() > rect.right()) continue;
        if (g.top() > rect.bottom()) below = std::min(below, g.top() - rect.bottom() - 1);
        else if (g.bottom() < rect.top()) above = std::min(above, rect.top() - g.bottom() - 1);
    }
    int extra = need.height - rect.height();
    // Need 20 against height 16, with 3 free below and 5 above: extra is 4, down takes 3 and up
    // takes 1. The rect then starts 1 pixel higher and is 20 tall.
    const int down = std::clamp(below, 0, extra);
    extra -= down;
    const int up = std::clamp(above, 0, extra);
    extra -= up;
    rect.adjust(0, -up, 0, down);
    if (extra > 0 && need.oneLine) {
        // No free room left: a one-line text is centred in its control, so the rows it
        // still lacks come half from each neighbour's margin, inside the container.
        const int more = std::clamp(parent->height() - rect.height(), 0, extra);
        // Container 100 high, rect 20 high at y 40, 4 rows lacking: more is 4, top is 38. The rect
        // becomes 38 to 62, clamped so it stays inside the container.
        const int top = std::clamp(rect.y() - more / 2, 0, parent->height() - rect.height() - more);
        rect = QRect(rect.x(), top, rect.width(), rect.height() + more);
    }
    return rect;
}

void WidgetControl::SetGeometryTwips(double left, double top, double width, double height) {
    // Negative sizes raise 380 before anything is stored.
    if (width < 0 || height < 0) rt::Raise(380);
    // The twips are kept exactly as given, so the getters return them unchanged while the pixel
    // value matches.
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    pixels_ = QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width), TwipsToPixelsY(height));
    ApplyGeometry();
}

// When the widget sits where Fit put it, the growth for text is hidden and the kind's fitted
// rectangle is reported. If the widget was moved since, its actual place is reported.
QRect WidgetControl::Reported() const { return widget_->geometry() == shown_ ? fitted_ : widget_->geometry(); }

double WidgetControl::Left() {
    EnsureLoaded();
    SettleGeometry();
    const QRect at = Reported();
    // When the pixel position is unchanged, the stored twips are returned, so 100 set reads back
    // as 100 and not as its rounding through pixels.
    return at.x() == pixels_.x() ? left_ : PixelsToTwipsX(at.x());
}

double WidgetControl::Top() {
    EnsureLoaded();
    SettleGeometry();
    const QRect at = Reported();
    return at.y() == pixels_.y() ? top_ : PixelsToTwipsY(at.y());
}

double WidgetControl::Width() {
    EnsureLoaded();
    SettleGeometry();
    const QRect at = Reported();
    return at.width() == pixels_.width() ? width_ : PixelsToTwipsX(at.width());
}

double WidgetControl::Height() {
    EnsureLoaded();
    SettleGeometry();
    const QRect at = Reported();
    return at.height() == pixels_.height() ? height_ : PixelsToTwipsY(at.height());
}

void WidgetControl::SetLeft(double twips) { Move(twips); }

void WidgetControl::SetTop(double twips) {
    EnsureLoaded();
    SetGeometryTwips(Left(), twips, Width(), Height());
}

void WidgetControl::SetWidth(double twips) {
    EnsureLoaded();
    SetGeometryTwips(Left(), Top(), twips, Height());
}

void WidgetControl::SetHeight(double twips) {
    EnsureLoaded();
    // Ask for the height itself, not for what a list box made of the last one.
    SetGeometryTwips(Left(), Top(), Width(), twips);
}

void WidgetControl::Move(double left, std::optional<double> top, std::optional<double> width,
                         std::optional<double> height) {
    EnsureLoaded();
    // Only what is not given is read (reading a list box's size fits it to whole rows).
    SetGeometryTwips(left, top ? *top : Top(), width ? *width : Width(), height ? *height : Height());
}

bool WidgetControl::Visible() {
    EnsureLoaded();
    return visible_;
}

void WidgetControl::SetVisible(bool visible) {
    EnsureLoaded();
    visible_ = visible;
    widget_->setVisible(visible);
}

bool WidgetControl::Enabled() {
    EnsureLoaded();
    return enabled_;
}

void WidgetControl::SetEnabled(bool enabled) {
    EnsureLoaded();
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

QString WidgetControl::ToolTipText() {
    EnsureLoaded();
    return toolTip_;
}

void WidgetControl::SetToolTipText(const QString& text) {
    EnsureLoaded();
    toolTip_ = text;
    SetToolTipOn(widget_, text);
}

// An explicit font wins; otherwise the widget's own font is used. Changing any single font
// attribute stores the whole font as the control's own.
QFont WidgetControl::CurrentFont() const { return font_ ? *font_ : widget_->font(); }

QFont WidgetControl::Font() {
    EnsureLoaded();
    return CurrentFont();
}

void WidgetControl::SetFont(const QFont& font) {
    EnsureLoaded();
    font_ = font;
    ApplyFont();
}

void WidgetControl::ApplyFont() {
    // Only SetFont calls this, after storing font_. The geometry is applied again because the
    // text's size changes the fit and the growth.
    widget_->setFont(*font_);
    ApplyGeometry();
}

QString WidgetControl::FontName() { return Font().family(); }

void WidgetControl::SetFontName(const QString& name) {
    QFont font = Font();
    font.setFamily(name);
    SetFont(font);
}

double WidgetControl::FontSize() { return Font().pointSizeF(); }

void WidgetControl::SetFontSize(double points) {
    if (points <= 0) rt::Raise(380);
    QFont font = Font();
    font.setPointSizeF(points);
    SetFont(font);
}

bool WidgetControl::FontBold() { return Font().bold(); }

void WidgetControl::SetFontBold(bool bold) {
    QFont font = Font();
    font.setBold(bold);
    SetFont(font);
}

bool WidgetControl::FontItalic() { return Font().italic(); }

void WidgetControl::SetFontItalic(bool italic) {
    QFont font = Font();
    font.setItalic(italic);
    SetFont(font);
}

bool WidgetControl::FontUnderline() { return Font().underline(); }

void WidgetControl::SetFontUnderline(bool underline) {
    QFont font = Font();
    font.setUnderline(underline);
    SetFont(font);
}

int32_t WidgetControl::ForeColor() {
    EnsureLoaded();
    // Until a colour is set, the kind's default is reported and the widget's palette is left
    // alone.
    return fore_.value_or(DefaultForeColor());
}

void WidgetControl::SetForeColor(int32_t color) {
    EnsureLoaded();
    fore_ = color;
    ApplyColors();
}

int32_t WidgetControl::BackColor() {
    EnsureLoaded();
    return back_.value_or(DefaultBackColor());
}

void WidgetControl::SetBackColor(int32_t color) {
    EnsureLoaded();
    back_ = color;
    ApplyColors();
}

void WidgetControl::ApplyColors() {
    // With neither colour set, the widget keeps the palette it already has.
    if (!fore_ && !back_) return;
    QPalette palette = widget_->palette();
    if (fore_) {
        const QColor color = ColorFromNumber(*fore_);
        // One colour covers the text roles of windows, buttons and edit fields.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, color);
    }
    if (back_) {
        const QColor color = ColorFromNumber(*back_);
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, color);
        widget_->setAutoFillBackground(FillsBackground());
    }
    widget_->setPalette(palette);
}

int WidgetControl::TabIndex() {
    EnsureLoaded();
    return tabIndex_;
}

void WidgetControl::SetTabIndex(int index) {
    EnsureLoaded();
    if (index < 0) rt::Raise(380);
    tabIndex_ = index;
    // Any change asks the form to rebuild the whole tab order.
    Parent().ApplyTabOrder();
}

bool WidgetControl::TabStop() {
    EnsureLoaded();
    return tabStop_;
}

void WidgetControl::SetTabStop(bool stop) {
    EnsureLoaded();
    tabStop_ = stop;
    // A widget that never takes the focus stays so. Otherwise a stop uses StrongFocus, and no stop
    // uses ClickFocus.
    if (widget_->focusPolicy() == Qt::NoFocus) return;
    widget_->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
}

int WidgetControl::hWnd() {
    EnsureLoaded();
    return hwnd_;
}

void WidgetControl::SetFocus() {
    EnsureLoaded();
    if (!widget_->isVisible() || !widget_->isEnabled()) rt::Raise(5);
    widget_->setFocus(Qt::OtherFocusReason);
}

void WidgetControl::Refresh() {
    EnsureLoaded();
    widget_->update();
}

void WidgetControl::ZOrder(int position) {
    EnsureLoaded();
    // Any position other than 0 sends the control to the back.
    if (position == 0) widget_->raise();
    else widget_->lower();
}

// Runs on a new run-time element right after Attach. The element takes the lowest element's
// settings but starts hidden, and its tab index and hWnd stay its own.
void WidgetControl::CopyFrom(Control& lowest) {
    Control::CopyFrom(lowest);
    auto* other = dynamic_cast<WidgetControl*>(&lowest);
    if (!other) return;
    toolTip_ = other->toolTip_;
    font_ = other->font_;
    fore_ = other->fore_;
    back_ = other->back_;
    enabled_ = other->enabled_;
    tabStop_ = other->tabStop_;
    visible_ = false;
    left_ = other->left_;
    top_ = other->top_;
    width_ = other->width_;
    height_ = other->height_;
    pixels_ = other->pixels_;
    // The copied settings go onto the widget that Attach built with defaults.
    ApplyAll();
}

// Geometry and font go through the getters, which settle a deferred fit. "font" is read as the
// font name.
bool WidgetControl::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("left")) value = Single(Left());
    else if (name == QLatin1String("top")) value = Single(Top());
    else if (name == QLatin1String("width")) value = Single(Width());
    else if (name == QLatin1String("height")) value = Single(Height());
    else if (name == QLatin1String("visible")) value = Bool(visible_);
    else if (name == QLatin1String("enabled")) value = Bool(enabled_);
    else if (name == QLatin1String("tooltiptext")) value = Text(toolTip_);
    else if (name == QLatin1String("fontname") || name == QLatin1String("font")) value = Text(FontName());
    else if (name == QLatin1String("fontsize")) value = Single(FontSize());
    else if (name == QLatin1String("fontbold")) value = Bool(FontBold());
    else if (name == QLatin1String("fontitalic")) value = Bool(FontItalic());
    else if (name == QLatin1String("fontunderline")) value = Bool(FontUnderline());
    else if (name == QLatin1String("forecolor")) value = Long(ForeColor());
    else if (name == QLatin1String("backcolor")) value = Long(BackColor());
    else if (name == QLatin1String("tabindex")) value = Long(tabIndex_);
    else if (name == QLatin1String("tabstop")) value = Bool(tabStop_);
    else if (name == QLatin1String("hwnd")) value = Long(hwnd_);
    else return Control::GetProperty(name, index, value);
    return true;
}

bool WidgetControl::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    // Each value is converted to the setter's type, and each setter runs its own range checks.
    if (name == QLatin1String("left")) SetLeft(value.CDbl());
    else if (name == QLatin1String("top")) SetTop(value.CDbl());
    else if (name == QLatin1String("width")) SetWidth(value.CDbl());
    else if (name == QLatin1String("height")) SetHeight(value.CDbl());
    else if (name == QLatin1String("visible")) SetVisible(value.CBool());
    else if (name == QLatin1String("enabled")) SetEnabled(value.CBool());
    else if (name == QLatin1String("tooltiptext")) SetToolTipText(value.CStr());
    else if (name == QLatin1String("fontname") || name == QLatin1String("font")) SetFontName(value.CStr());
    else if (name == QLatin1String("fontsize")) SetFontSize(value.CDbl());
    else if (name == QLatin1String("fontbold")) SetFontBold(value.CBool());
    else if (name == QLatin1String("fontitalic")) SetFontItalic(value.CBool());
    else if (name == QLatin1String("fontunderline")) SetFontUnderline(value.CBool());
    else if (name == QLatin1String("forecolor")) SetForeColor(value.CLng());
    else if (name == QLatin1String("backcolor")) SetBackColor(value.CLng());
    else if (name == QLatin1String("tabindex")) SetTabIndex(value.CInt());
    else if (name == QLatin1String("tabstop")) SetTabStop(value.CBool());
    else if (name == QLatin1String("hwnd")) rt::Raise(383, QStringLiteral("Property is read-only"));
    else return Control::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// ControlArrayBase

ControlArrayBase::ControlArrayBase(Form& form, QString name) : form_(form), name_(std::move(name)) {
    // The array registers once for all its elements, which skip registering themselves.
    form_.Register(this);
}

ControlArrayBase::~ControlArrayBase() {
    // The elements are detached before the array leaves the form.
    DropAll();
    form_.Unregister(this);
}

void ControlArrayBase::Load(int index) {
    form_.Load();
    // Pending elements load first, so the duplicate check sees them.
    LoadPending();
    // Valid indexes run from 0 to highestIndex_.
    if (index < 0 || index > highestIndex_) RaiseNoElement(index);
    // One search: the element's place is also where it goes in (arrays fill in order).
    const auto place = elements_.lower_bound(index);
    if (place != elements_.end() && place->first == index) rt::Raise(360);
    // The lowest element is taken before the new one goes in. Loading 0 into an array holding 2
    // and 5 copies from 2.
    Control* lowest = elements_.empty() ? nullptr : elements_.begin()->second.get();
    Control& element = *elements_.emplace_hint(place, index, Make(index))->second;
    try {
        element.Attach();
        // While the form designs, elements keep their defaults, because those settings are the
        // design.
        if (lowest && !form_.Designing()) element.CopyFrom(*lowest);
    } catch (...) {
        // A failed attach or copy leaves no element behind, and the exception goes on to the
        // caller.
        elements_.erase(index);
        throw;
    }
}

void ControlArrayBase::Unload(int index) {
    form_.Load();
    LoadPending();
    auto it = elements_.find(index);
    if (it == elements_.end()) RaiseNoElement(index);
    // The element leaves the map before it detaches, so the array no longer lists it meanwhile.
    // The unique_ptr destroys it as Unload returns.
    std::unique_ptr<Control> element = std::move(it->second);
    elements_.erase(it);
    element->Detach();
}

void ControlArrayBase::DropAll() {
    ForgetPending();
    std::map<int, std::unique_ptr<Control>> elements;
    // The swap leaves the array empty while each element detaches.
    elements.swap(elements_);
    for (auto& [index, element] : elements) element->Detach();
}

bool ControlArrayBase::Exists(int index) {
    form_.Load();
    LoadPending();
    return elements_.count(index) > 0;
}

int ControlArrayBase::Count() {
    form_.Load();
    LoadPending();
    return static_cast<int>(elements_.size());
}

int ControlArrayBase::LBound() {
    form_.Load();
    LoadPending();
    return elements_.empty() ? 0 : elements_.begin()->first;
}

int ControlArrayBase::UBound() {
    form_.Load();
    LoadPending();
    return elements_.empty() ? -1 : elements_.rbegin()->first;
}

std::vector<int> ControlArrayBase::Indexes() {
    form_.Load();
    LoadPending();
    std::vector<int> result;
    for (const auto& [index, element] : elements_) result.push_back(index);
    return result;
}

Control& ControlArrayBase::Element(int index) {
    form_.Load();
    LoadPending();
    auto it = elements_.find(index);
    if (it == elements_.end()) RaiseNoElement(index);
    return *it->second;
}

}  // namespace forms
