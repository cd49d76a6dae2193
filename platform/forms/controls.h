#pragma once
// Controls: the common part of every control of a form, and control arrays.
//
// A control is a member object of its form class. It lives as long as the form object;
// its Qt widget lives only while the form is loaded. Touching any property loads the
// form. Properties set in code last until the form unloads; the next load starts again
// from the form's Design step.
#include "platform/forms/colors.h"
#include "platform/runtime/variant.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QEvent;
class QWidget;

namespace forms {

class Form;
class Control;
class ControlArrayBase;

// Mouse buttons and shift keys of the mouse events.
constexpr int vbLeftButton = 1;
constexpr int vbRightButton = 2;
constexpr int vbMiddleButton = 4;
constexpr int vbShiftMask = 1;
constexpr int vbCtrlMask = 2;
constexpr int vbAltMask = 4;

// Alignment of labels and text boxes.
constexpr int vbLeftJustify = 0;
constexpr int vbRightJustify = 1;
constexpr int vbCenter = 2;

// X and Y are in twips, relative to the control.
using MouseHandler = std::function<void(int Button, int Shift, float X, float Y)>;
using KeyHandler = std::function<void(int& KeyCode, int Shift)>;

// Something controls are placed in: a form, a frame or a picture box.
class Container {
public:
    virtual ~Container() = default;
    virtual Form& OwnerForm() = 0;
    // The widget that holds the children; loads the form.
    virtual QWidget* ClientWidget() = 0;
};

// Where an element of a control array sits.
struct ArraySlot {
    ControlArrayBase* array = nullptr;
    int index = -1;
};

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // "CommandButton", "Label", "Menu", ...
    virtual QString TypeName() const = 0;
    const QString& Name() const { return name_; }
    // The index within its control array, -1 for a control that is not in one.
    int Index() const { return slot_.index; }
    ControlArrayBase* Array() const { return slot_.array; }
    Form& Parent() const { return form_; }

    QString Tag();
    void SetTag(const QString& tag);

    // Access by name at run time: names ignore case; `index` is the index of an
    // indexed property (List(i), Selected(i)). An unknown name raises 438.
    rt::Variant Get(const QString& property, std::optional<int> index = std::nullopt);
    void Set(const QString& property, const rt::Variant& value, std::optional<int> index = std::nullopt);

    // Events common to most kinds; each kind raises those that it has. An element of a
    // control array without a handler of its own calls the array's.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

protected:
    Control(Form& form, QString name, ArraySlot slot);

    // Loads the form when it is not loaded.
    void EnsureLoaded();
    // True while the form's Design step runs (settings made now are the design).
    bool FormDesigning() const;
    bool Attached() const { return live_ != nullptr; }

    // The property table of each kind; names come in lower case. Return false for a
    // name the kind does not have.
    virtual bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value);
    virtual bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value);

    // Life with the form: Attach creates the Qt side when the form (or the element)
    // loads, with the settings back at their defaults; Detach drops it.
    virtual void Attach() = 0;
    virtual void Detach() = 0;
    // A run-time element of an array takes over the settings of the lowest element.
    virtual void CopyFrom(Control& lowest);

    // Starts and ends the token that Qt callbacks check before they call back in.
    void BeginLife(bool keepTag = false);
    void EndLife();
    std::weak_ptr<char> LifeToken() const { return live_; }

    // "frmMain.cmdRun_Click"
    QString Where(const char* event) const;
    // Raises an event through the event boundary.
    void Fire(const char* event, const std::function<void()>& own,
              std::function<void(int)> ControlArrayBase::*shared);
    void FireMouse(const char* event, const MouseHandler& own,
                   std::function<void(int, int, int, float, float)> ControlArrayBase::*shared, int button,
                   int shift, float x, float y);

private:
    friend class Form;
    friend class ControlArrayBase;

    Form& form_;
    QString name_;
    ArraySlot slot_;
    QString tag_;
    std::shared_ptr<char> live_;
};

// A control with a widget of its own: geometry in twips relative to its container,
// visibility, enabled state, tool tip, font and colours.
class WidgetControl : public Control {
public:
    ~WidgetControl() override;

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

    // The control's own setting (a visible control of a hidden form is still Visible).
    bool Visible();
    void SetVisible(bool visible);
    bool Enabled();
    void SetEnabled(bool enabled);
    QString ToolTipText();
    void SetToolTipText(const QString& text);

    QString FontName();
    void SetFontName(const QString& name);
    double FontSize();  // points
    void SetFontSize(double points);
    bool FontBold();
    void SetFontBold(bool bold);
    bool FontItalic();
    void SetFontItalic(bool italic);
    bool FontUnderline();
    void SetFontUnderline(bool underline);
    QFont Font();
    void SetFont(const QFont& font);

    int32_t ForeColor();
    void SetForeColor(int32_t color);
    int32_t BackColor();
    void SetBackColor(int32_t color);

    int TabIndex();
    void SetTabIndex(int index);
    bool TabStop();
    void SetTabStop(bool stop);

    // A stable number for the control's window while the form stays loaded.
    int hWnd();
    // Raises 5 when the control or its form cannot take the focus.
    void SetFocus();
    void Refresh();
    // 0 brings the control to the front of its container, 1 sends it to the back.
    void ZOrder(int position = 0);

    // The Qt widget (loads the form).
    QWidget* Widget();

    std::function<void()> OnGotFocus;
    std::function<void()> OnLostFocus;
    MouseHandler OnMouseDown;
    MouseHandler OnMouseUp;
    MouseHandler OnMouseMove;
    // Keys of the control that has the focus: KeyDown and KeyUp carry the key code
    // (vbKeyReturn, vbKeyF10, ...; platform/forms/keys.h) and the shift state,
    // KeyPress the character's ANSI code (Enter 13, Esc 27, Backspace 8). A handler
    // that sets the code to 0 keeps the key from the control; one that sets another
    // character code types that character instead. A form's key preview sees each
    // key first.
    KeyHandler OnKeyDown;
    KeyHandler OnKeyUp;
    std::function<void(int& KeyAscii)> OnKeyPress;

protected:
    WidgetControl(Container& container, QString name, ArraySlot slot);

    // Kinds create their widget here, as a child of `parent`, and connect its signals
    // (with LifeToken() checked in every callback).
    virtual QWidget* MakeWidget(QWidget* parent) = 0;
    // Runs after each new widget is in place (scrolling kinds watch their viewport).
    virtual void WidgetMade() {}
    // Runs after the geometry or the font changed.
    virtual void Refit() {}
    virtual int32_t DefaultForeColor() const { return vbButtonText; }
    virtual int32_t DefaultBackColor() const { return vbButtonFace; }
    // The palette roles that the colours set.
    virtual void ApplyColors();
    // The pixel rectangle a kind actually takes for the one asked (list boxes keep
    // whole rows).
    virtual QRect FitGeometry(const QRect& wanted) { return wanted; }
    // The height in pixels that the kind's text needs at this width in the control's
    // font (ascent, descent and the line spacing between lines); 0 when any height
    // does. A control asked for less grows by the difference into the free room
    // around it; `oneLine` kinds may overlap their neighbours by what the room lacks
    // (a pixel or two of an empty margin), a wrapped text takes only free room. Kinds
    // whose one line never wraps also give the width it needs (0: any), taken from the
    // free room on the right.
    struct TextRoom {
        int height = 0;
        bool oneLine = true;
        int width = 0;
    };
    virtual TextRoom TextHeightAt(int /*width*/) { return {}; }
    // Mouse and focus events of the widget (and of the viewport of scrolling kinds).
    // Kinds that raise Click from a mouse release say so here.
    virtual bool ClickOnMouseRelease() const { return false; }
    virtual bool DblClickOnMouse() const { return false; }
    // Kinds whose widget has no use for the mouse keep its events from reaching the
    // container (a click on a label is not a click on its frame).
    virtual bool ConsumesMouse() const { return false; }
    // Where mouse coordinates count from, in widget pixels (inside a border).
    virtual QPoint MouseOrigin() const { return QPoint(0, 0); }
    // Whether a back colour fills the control's background.
    virtual bool FillsBackground() const { return true; }
    // Watches a further widget (a viewport) for mouse and focus events.
    void WatchEvents(QWidget* widget);
    bool HandleWidgetEvent(QObject* watched, QEvent* event);
    static void SetToolTipOn(QWidget* widget, const QString& text);

    // Applies the geometry again (after a font change that changes the row height).
    // FitGeometry and Refit measure text, and the first measure loads the font database,
    // which is dear: in a window not shown yet they wait until the geometry is read or
    // the widget shows, so a program that starts hidden (in the tray) pays for the fonts
    // only when it needs them.
    void ApplyGeometry();
    void SettleGeometry();
    // Replaces the widget by a new one from MakeWidget (a text box that becomes
    // multi-line), keeping the common settings.
    void RecreateWidget();

    void Attach() override;
    void Detach() override;
    void CopyFrom(Control& lowest) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

    QWidget* widget() const { return widget_.data(); }
    Container& container() const { return container_; }

private:
    friend class Form;
    bool HandleKey(QEvent* event);
    bool HandleInputMethod(QEvent* event);
    std::optional<int> RaiseKeyPress(int ascii);
    void ApplyAll();
    void ApplyFont();
    QFont CurrentFont() const;
    void SetGeometryTwips(double left, double top, double width, double height);
    void Fit();  // the geometry asked, as the kind fits it
    QRect GrowForText(QRect rect);
    QRect Reported() const;  // the widget's place, the growth for the text taken out

    Container& container_;
    QPointer<QWidget> widget_;
    QObject* watcher_ = nullptr;
    int hwnd_ = 0;

    // Settings of the current load.
    double left_ = 0, top_ = 0, width_ = 1215, height_ = 495;
    QRect pixels_;  // what the twips above gave
    QRect fitted_;  // what the kind made of them (list boxes keep whole rows)
    QRect shown_;   // that, grown where the font's text needs more height
    bool fitPending_ = false;  // FitGeometry and Refit wait for a read or a show
    bool visible_ = true;
    bool enabled_ = true;
    bool tabStop_ = true;
    int tabIndex_ = -1;
    QString toolTip_;
    std::optional<QFont> font_;
    std::optional<int32_t> fore_;
    std::optional<int32_t> back_;
};

// The elements of a control array share a name and differ by index. Elements that the
// form's Design step loads are the design-time ones; an element loaded later takes the
// settings of the lowest element and starts hidden (menu items start as the lowest
// one is).
class ControlArrayBase {
public:
    virtual ~ControlArrayBase();
    ControlArrayBase(const ControlArrayBase&) = delete;
    ControlArrayBase& operator=(const ControlArrayBase&) = delete;

    const QString& Name() const { return name_; }
    Form& Parent() const { return form_; }

    // Raises 360 when the element is loaded already, 340 for an index past the range.
    void Load(int index);
    // Raises 340 when there is no such element.
    void Unload(int index);
    bool Exists(int index);
    int Count();
    int LBound();  // 0 for an empty array
    int UBound();  // -1 for an empty array
    std::vector<int> Indexes();
    // Raises 340 when there is no such element.
    Control& Element(int index);

    std::function<void(int Index)> OnClick;
    std::function<void(int Index)> OnDblClick;
    std::function<void(int Index)> OnChange;
    std::function<void(int Index)> OnGotFocus;
    std::function<void(int Index)> OnLostFocus;
    std::function<void(int Index)> OnTimer;
    std::function<void(int Index, int Button, int Shift, float X, float Y)> OnMouseDown;
    std::function<void(int Index, int Button, int Shift, float X, float Y)> OnMouseUp;
    std::function<void(int Index, int Button, int Shift, float X, float Y)> OnMouseMove;
    std::function<void(int Index, int& KeyCode, int Shift)> OnKeyDown;
    std::function<void(int Index, int& KeyCode, int Shift)> OnKeyUp;
    std::function<void(int Index, int& KeyAscii)> OnKeyPress;

protected:
    ControlArrayBase(Form& form, QString name);
    virtual std::unique_ptr<Control> Make(int index) = 0;
    // Detaches and drops every element (the form unloads, or the array goes).
    void DropAll();
    // A kind may leave the elements of a fill to be loaded when the array is next used
    // (the entries of a menu that nobody has opened yet): every use of the array loads
    // them first, so no caller sees the difference; a dropped array forgets them.
    virtual void LoadPending() {}
    virtual void ForgetPending() {}
    // Indexes run from 0 to this: a 16-bit number, unless a kind lets its array grow
    // further.
    int HighestIndex() const { return highestIndex_; }
    void SetHighestIndex(int highest) { highestIndex_ = highest; }

private:
    friend class Form;
    friend class Menu;
    const std::map<int, std::unique_ptr<Control>>& elements() {
        LoadPending();
        return elements_;
    }
    // Only the elements loaded now (those left for later are menus).
    const std::map<int, std::unique_ptr<Control>>& loadedElements() const { return elements_; }

    Form& form_;
    QString name_;
    std::map<int, std::unique_ptr<Control>> elements_;
    int highestIndex_ = 32767;
};

// cmdDrive(0 .. 25): `ControlArray<CommandButton> cmdDrive{Frame1, "cmdDrive"};`
template <class T, class P = Container>
class ControlArray : public ControlArrayBase {
public:
    ControlArray(P& parent, QString name) : ControlArrayBase(FormOf(parent), std::move(name)), parent_(parent) {}

    T& operator[](int index) { return static_cast<T&>(Element(index)); }

protected:
    std::unique_ptr<Control> Make(int index) override {
        return std::make_unique<T>(parent_, Name(), ArraySlot{this, index});
    }

private:
    static Form& FormOf(Container& container) { return container.OwnerForm(); }
    static Form& FormOf(Control& control) { return control.Parent(); }

    P& parent_;
};

// Raises 340, "Control array element 'n' doesn't exist".
[[noreturn]] void RaiseNoElement(int index);

}  // namespace forms
