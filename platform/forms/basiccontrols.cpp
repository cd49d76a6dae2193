/*
 * Implements labels, frames, command buttons, check boxes and option buttons as WidgetControls.
 * Each keeps its properties in its own fields and mirrors them onto a Qt widget. Attach resets the
 * fields, and MakeWidget builds the widget from them. The public getters and setters call
 * EnsureLoaded first, and the setters then store the value, push it to the widget and refit the
 * geometry where text size matters. GetProperty and SetProperty match names against lowercase
 * literals and pass any other name to WidgetControl. Qt signal handlers hold a life token and
 * raise Click only while the control is not gone.
 */
#include "platform/forms/basiccontrols.h"

#include "platform/forms/form.h"
#include "platform/forms/internal.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>

#include <climits>

namespace forms {

using namespace internal;

namespace {

// Only the right and center values are recognised, so any other number lays the text out left.
// Every case keeps the text at the top.
Qt::Alignment AlignmentOf(int alignment) {
    switch (alignment) {
    case vbRightJustify: return Qt::AlignRight | Qt::AlignTop;
    case vbCenter: return Qt::AlignHCenter | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
    }
}

// Raises run-time error 380 before the caller stores anything, so an out-of-range value leaves the
// property unchanged.
void RequireRange(int value, int low, int high) {
    if (value < low || value > high) rt::Raise(380);
}

// Breaks a caption at blanks into lines no wider than `room` (a word wider than that
// keeps a line of its own).
QString WrapWords(const QString& caption, const QFontMetrics& metrics, int room) {
    // Each word joins the current line while the joined line still fits. For example, with "Save
    // all files" and room for "Save all" but not the whole caption, the result is "Save
    // all\nfiles". An empty caption yields an empty string.
    QStringList lines;
    QString line;
    for (const QString& word : caption.split(QLatin1Char(' '))) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // Widths are measured without access-key markers, because the button draws the caption
        // without them.
        if (!line.isEmpty() && metrics.horizontalAdvance(WithoutAccessKeys(longer)) > room) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// ---------------------------------------------------------------------------------
// Label

Label::Label(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

// The static_cast relies on MakeWidget having created a QLabel for this control.
QLabel* Label::label() { return static_cast<QLabel*>(widget()); }

// These values match the field initializers, so a label attached again starts from the same
// defaults as a new one.
void Label::Attach() {
    caption_.clear();
    alignment_ = vbLeftJustify;
    autoSize_ = wordWrap_ = false;
    backStyle_ = 1;
    borderStyle_ = 0;
    mnemonic_ = true;
    WidgetControl::Attach();
}

QWidget* Label::MakeWidget(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text keeps a caption that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    // Text always breaks at word boundaries within the label's width.
    label->setWordWrap(true);
    label->setAlignment(AlignmentOf(alignment_));
    label->setFrameShape(borderStyle_ ? QFrame::Box : QFrame::NoFrame);
    // With mnemonics on, the label shows the caption without its access-key markers, and caption_
    // keeps the raw form.
    label->setText(mnemonic_ ? WithoutAccessKeys(caption_) : caption_);
    return label;
}

void Label::ApplyText() {
    label()->setText(mnemonic_ ? WithoutAccessKeys(caption_) : caption_);
    // An auto-sized label is resized to its new text. Otherwise the base class re-lays the current
    // geometry.
    if (autoSize_) FitToText();
    else ApplyGeometry();
}

// Every line the caption wraps into, at the font's line spacing, inside the border.
WidgetControl::TextRoom Label::TextHeightAt(int width) {
    // An empty caption reports a default TextRoom.
    if (label()->text().isEmpty()) return {};
    const QString text = label()->text();
    // The frame is counted on both sides. For example, a frame width of 1 makes 2 pixels, so a
    // 100-pixel label wraps its text in 98 pixels.
    const int frame = 2 * label()->frameWidth();
    const QFontMetrics metrics(label()->font());
    // The width is clamped to at least 1 so a label narrower than its frame still gives a valid
    // rectangle. The INT_MAX height keeps the measured text from being clipped.
    const QRect lines = metrics.boundingRect(QRect(0, 0, std::max(width - frame, 1), INT_MAX),
                                             Qt::TextWordWrap | AlignmentOf(alignment_), text);
    // The second member is true only when the wrapped text fits in one font height. For example,
    // three 15-pixel lines inside a 1-pixel frame give {47, false}.
    return {lines.height() + frame, lines.height() <= metrics.height()};
}

void Label::FitToText() {
    if (!autoSize_) return;
    const QFontMetrics metrics(label()->font());
    const QString text = label()->text();
    const int frame = 2 * label()->frameWidth();
    QSize size;
    // With WordWrap, the current width is kept and only the height follows the wrapped text.
    // Without it, both sizes come from the text laid out with no wrapping.
    if (wordWrap_) {
        const int width = label()->width();
        size = QSize(width, metrics.boundingRect(QRect(0, 0, std::max(width - frame, 1), INT_MAX),
                                                 Qt::TextWordWrap, text).height() + frame);
    } else {
        size = metrics.size(0, text) + QSize(frame, frame);
    }
    // The position stays the same. The pixel size is converted to twips because Move works in
    // twips.
    Move(Left(), Top(), PixelsToTwipsX(size.width()), PixelsToTwipsY(size.height()));
}

QString Label::Caption() {
    EnsureLoaded();
    return caption_;
}

void Label::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    ApplyText();
}

int Label::Alignment() {
    EnsureLoaded();
    return alignment_;
}

void Label::SetAlignment(int alignment) {
    EnsureLoaded();
    // Only 0 to 2 are accepted, which covers the left, right and center values that AlignmentOf
    // maps.
    RequireRange(alignment, 0, 2);
    alignment_ = alignment;
    label()->setAlignment(AlignmentOf(alignment));
}

bool Label::AutoSize() {
    EnsureLoaded();
    return autoSize_;
}

void Label::SetAutoSize(bool autoSize) {
    EnsureLoaded();
    autoSize_ = autoSize;
    FitToText();
}

bool Label::WordWrap() {
    EnsureLoaded();
    return wordWrap_;
}

void Label::SetWordWrap(bool wordWrap) {
    EnsureLoaded();
    wordWrap_ = wordWrap;
    FitToText();
}

int Label::BackStyle() {
    EnsureLoaded();
    return backStyle_;
}

void Label::SetBackStyle(int style) {
    EnsureLoaded();
    RequireRange(style, 0, 1);
    backStyle_ = style;
    // Qt's own fill is switched off, and ApplyColors then paints according to FillsBackground,
    // which reads backStyle_.
    label()->setAutoFillBackground(false);
    ApplyColors();
}

int Label::BorderStyle() {
    EnsureLoaded();
    return borderStyle_;
}

void Label::SetBorderStyle(int style) {
    EnsureLoaded();
    RequireRange(style, 0, 1);
    borderStyle_ = style;
    label()->setFrameShape(style ? QFrame::Box : QFrame::NoFrame);
    // A border changes the frame width, so an auto-sized label is refitted.
    FitToText();
}

bool Label::UseMnemonic() {
    EnsureLoaded();
    return mnemonic_;
}

void Label::SetUseMnemonic(bool use) {
    EnsureLoaded();
    mnemonic_ = use;
    // The shown text changes with the mnemonic setting, so the size may change as well.
    ApplyText();
}

void Label::PerformClick() {
    EnsureLoaded();
    // A disabled label raises no Click.
    if (Enabled()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
}

void Label::CopyFrom(Control& lowest) {
    // The static_cast relies on lowest being a Label, like this control.
    auto& other = static_cast<Label&>(lowest);
    caption_ = other.caption_;
    alignment_ = other.alignment_;
    autoSize_ = other.autoSize_;
    wordWrap_ = other.wordWrap_;
    backStyle_ = other.backStyle_;
    borderStyle_ = other.borderStyle_;
    mnemonic_ = other.mnemonic_;
    label()->setAlignment(AlignmentOf(alignment_));
    label()->setFrameShape(borderStyle_ ? QFrame::Box : QFrame::NoFrame);
    WidgetControl::CopyFrom(lowest);
    // The text is applied after the base copy, so the refit or layout works on the copied
    // geometry.
    ApplyText();
}

bool Label::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    // Each name that is handled here returns true. Any other name is looked up by WidgetControl,
    // and its result is returned.
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("alignment")) value = Long(alignment_);
    else if (name == QLatin1String("autosize")) value = Bool(autoSize_);
    else if (name == QLatin1String("wordwrap")) value = Bool(wordWrap_);
    else if (name == QLatin1String("backstyle")) value = Long(backStyle_);
    else if (name == QLatin1String("borderstyle")) value = Long(borderStyle_);
    else if (name == QLatin1String("usemnemonic")) value = Bool(mnemonic_);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool Label::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("alignment")) SetAlignment(value.CInt());
    else if (name == QLatin1String("autosize")) SetAutoSize(value.CBool());
    else if (name == QLatin1String("wordwrap")) SetWordWrap(value.CBool());
    else if (name == QLatin1String("backstyle")) SetBackStyle(value.CInt());
    else if (name == QLatin1String("borderstyle")) SetBorderStyle(value.CInt());
    else if (name == QLatin1String("usemnemonic")) SetUseMnemonic(value.CBool());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// Frame

Frame::Frame(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

// The static_cast relies on MakeWidget having created a QGroupBox.
QGroupBox* Frame::box() { return static_cast<QGroupBox*>(widget()); }

void Frame::Attach() {
    caption_.clear();
    borderStyle_ = 1;
    WidgetControl::Attach();
}

QWidget* Frame::MakeWidget(QWidget* parent) {
    auto* box = new QGroupBox(parent);
    // A frame only groups controls and never takes the keyboard focus itself.
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

void Frame::ApplyCaption() {
    // With BorderStyle 0 the title is hidden and the box is drawn flat. caption_ keeps the text,
    // so turning the border back on shows the caption again.
    box()->setTitle(borderStyle_ ? caption_ : QString());
    box()->setFlat(borderStyle_ == 0);
}

QString Frame::Caption() {
    EnsureLoaded();
    return caption_;
}

void Frame::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    ApplyCaption();
}

int Frame::BorderStyle() {
    EnsureLoaded();
    return borderStyle_;
}

void Frame::SetBorderStyle(int style) {
    EnsureLoaded();
    RequireRange(style, 0, 1);
    borderStyle_ = style;
    ApplyCaption();
}

void Frame::CopyFrom(Control& lowest) {
    auto& other = static_cast<Frame&>(lowest);
    caption_ = other.caption_;
    borderStyle_ = other.borderStyle_;
    // The caption is applied before the base copy, unlike Label, which applies its text
    // afterwards.
    ApplyCaption();
    WidgetControl::CopyFrom(lowest);
}

bool Frame::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("borderstyle")) value = Long(borderStyle_);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool Frame::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("borderstyle")) SetBorderStyle(value.CInt());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// CommandButton

CommandButton::CommandButton(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

QPushButton* CommandButton::button() { return static_cast<QPushButton*>(widget()); }

void CommandButton::Attach() {
    caption_.clear();
    default_ = cancel_ = false;
    enterKey_ = returnKey_ = escapeKey_ = nullptr;
    WidgetControl::Attach();
}

QWidget* CommandButton::MakeWidget(QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Qt's auto-default would move the default to whichever button has focus. The default is
    // instead set only through ApplyKeys.
    button->setAutoDefault(false);
    const rt::Life::Token token = LifeToken();
    // The lambda captures this, so the token check stops Click from reaching a control that is
    // gone while the widget still exists.
    QObject::connect(button, &QPushButton::clicked, button, [this, token] {
        if (!token.Gone()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    // The keys live with the button, in its window.
    auto makeKey = [button, token](QKeySequence key) {
        // Each key is a window-wide shortcut owned by the button. It starts disabled, and
        // ApplyKeys enables it only for a Default or Cancel button.
        auto* shortcut = new QShortcut(key, button);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        QObject::connect(shortcut, &QShortcut::activated, button, [button, token] {
            // A hidden or disabled button ignores its key. click() then raises Click through the
            // clicked connection.
            if (!token.Gone() && button->isEnabled() && button->isVisible()) button->click();
        });
        return shortcut;
    };
    // Both Return and keypad Enter act as the default key.
    returnKey_ = makeKey(QKeySequence(Qt::Key_Return));
    enterKey_ = makeKey(QKeySequence(Qt::Key_Enter));
    escapeKey_ = makeKey(QKeySequence(Qt::Key_Escape));
    button->setText(caption_);
    return button;
}

// A caption too wide for the button breaks into lines when the button is tall enough.
void CommandButton::Refit() {
    QPushButton* b = button();
    const QFontMetrics metrics(b->font());
    QStyle* style = b->style();
    // The room is the button width less the style's button margin and its frame on both sides.
    const int room = b->width() - style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) -
                     2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    QString text = caption_;
    // The caption wraps only when there is positive room, the button is at least two lines tall
    // and the caption is wider than the room. Otherwise the caption shows on one line.
    if (room > 0 && b->height() >= 2 * metrics.lineSpacing() &&
        metrics.horizontalAdvance(WithoutAccessKeys(caption_)) > room)
        text = WrapWords(caption_, metrics, room);
    // The text is set only when it differs, which avoids a needless update each time the button is
    // refitted.
    if (b->text() != text) b->setText(text);
}

void CommandButton::ApplyKeys() {
    button()->setDefault(default_);
    // ApplyKeys dereferences all three shortcuts, so it must run only after MakeWidget has created
    // them.
    returnKey_->setEnabled(default_);
    enterKey_->setEnabled(default_);
    escapeKey_->setEnabled(cancel_);
}

QString CommandButton::Caption() {
    EnsureLoaded();
    return caption_;
}

void CommandButton::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    button()->setText(caption);
    ApplyGeometry();
}

bool CommandButton::Default() {
    EnsureLoaded();
    return default_;
}

void CommandButton::SetDefault(bool isDefault) {
    EnsureLoaded();
    if (isDefault) {
        // Among the parent's widget controls, only one CommandButton stays Default. Any other
        // button that holds it is cleared and its keys disabled before this one takes it.
        for (WidgetControl* control : Parent().WidgetControls()) {
            auto* other = dynamic_cast<CommandButton*>(control);
            if (other && other != this && other->default_) {
                other->default_ = false;
                other->ApplyKeys();
            }
        }
    }
    // Setting False only clears this button, and no other button becomes Default.
    default_ = isDefault;
    ApplyKeys();
}

bool CommandButton::Cancel() {
    EnsureLoaded();
    return cancel_;
}

void CommandButton::SetCancel(bool isCancel) {
    EnsureLoaded();
    if (isCancel) {
        // The same rule applies to Cancel as to Default: at most one button among the parent's
        // widget controls keeps Esc.
        for (WidgetControl* control : Parent().WidgetControls()) {
            auto* other = dynamic_cast<CommandButton*>(control);
            if (other && other != this && other->cancel_) {
                other->cancel_ = false;
                other->ApplyKeys();
            }
        }
    }
    cancel_ = isCancel;
    ApplyKeys();
}

void CommandButton::PerformClick() {
    EnsureLoaded();
    button()->click();
}

void CommandButton::SetValue(bool value) {
    // Setting False does nothing, and reading Value always returns False.
    if (value) PerformClick();
}

void CommandButton::CopyFrom(Control& lowest) {
    auto& other = static_cast<CommandButton&>(lowest);
    caption_ = other.caption_;
    button()->setText(caption_);
    WidgetControl::CopyFrom(lowest);
}

bool CommandButton::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("default")) value = Bool(default_);
    else if (name == QLatin1String("cancel")) value = Bool(cancel_);
    else if (name == QLatin1String("value")) value = Bool(false);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool CommandButton::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("default")) SetDefault(value.CBool());
    else if (name == QLatin1String("cancel")) SetCancel(value.CBool());
    else if (name == QLatin1String("value")) SetValue(value.CBool());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// CheckBox

CheckBox::CheckBox(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

QCheckBox* CheckBox::box() { return static_cast<QCheckBox*>(widget()); }

void CheckBox::Attach() {
    caption_.clear();
    WidgetControl::Attach();
}

QWidget* CheckBox::MakeWidget(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setText(caption_);
    const rt::Life::Token token = LifeToken();
    // stateChanged fires for changes made by the user and for those made through SetValue, so each
    // change raises Click.
    QObject::connect(box, &QCheckBox::stateChanged, box, [this, token] {
        if (!token.Gone()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    return box;
}

QString CheckBox::Caption() {
    EnsureLoaded();
    return caption_;
}

void CheckBox::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    box()->setText(caption);
    ApplyGeometry();
}

// The box and its caption with the room the style keeps around them for the focus.
WidgetControl::TextRoom CheckBox::TextHeightAt(int) {
    // An empty caption reports a default TextRoom. Otherwise the size hint covers the box, the
    // caption and the style's spacing, and its width goes into the third member.
    if (box()->text().isEmpty()) return {};
    const QSize hint = box()->sizeHint();
    return {hint.height(), true, hint.width()};
}

int CheckBox::Value() {
    EnsureLoaded();
    switch (box()->checkState()) {
    case Qt::Checked: return vbChecked;
    // The partially checked state reads back as vbGrayed.
    case Qt::PartiallyChecked: return vbGrayed;
    default: return vbUnchecked;
    }
}

void CheckBox::SetValue(int value) {
    EnsureLoaded();
    // The range check runs before the widget is touched, so a bad value changes nothing.
    RequireRange(value, 0, 2);
    // Tristate is switched on the first time Grayed is set and is never switched off here.
    if (value == vbGrayed) box()->setTristate(true);
    box()->setCheckState(value == vbChecked ? Qt::Checked : value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

void CheckBox::CopyFrom(Control& lowest) {
    auto& other = static_cast<CheckBox&>(lowest);
    caption_ = other.caption_;
    box()->setText(caption_);
    WidgetControl::CopyFrom(lowest);
}

bool CheckBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("value")) value = Long(Value());
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool CheckBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("value")) SetValue(value.CInt());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// OptionButton

OptionButton::OptionButton(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

QRadioButton* OptionButton::option() { return static_cast<QRadioButton*>(widget()); }

void OptionButton::Attach() {
    caption_.clear();
    WidgetControl::Attach();
}

QWidget* OptionButton::MakeWidget(QWidget* parent) {
    auto* option = new QRadioButton(parent);
    option->setText(caption_);
    const rt::Life::Token token = LifeToken();
    // Click is raised only when a button turns on. The button turned off in the same exclusive
    // group raises nothing, so each change of selection gives a single Click.
    QObject::connect(option, &QRadioButton::toggled, option, [this, token](bool on) {
        if (on && !token.Gone()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    return option;
}

QString OptionButton::Caption() {
    EnsureLoaded();
    return caption_;
}

void OptionButton::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    option()->setText(caption);
    ApplyGeometry();
}

WidgetControl::TextRoom OptionButton::TextHeightAt(int) {
    // The size is measured the same way as for a check box: an empty caption gives the default,
    // and otherwise the size hint supplies the height and the width.
    if (option()->text().isEmpty()) return {};
    const QSize hint = option()->sizeHint();
    return {hint.height(), true, hint.width()};
}

bool OptionButton::Value() {
    EnsureLoaded();
    return option()->isChecked();
}

void OptionButton::SetValue(bool value) {
    EnsureLoaded();
    if (value) {
        option()->setChecked(true);
        return;
    }
    // Exclusive buttons refuse to clear themselves.
    option()->setAutoExclusive(false);
    option()->setChecked(false);
    option()->setAutoExclusive(true);
}

void OptionButton::CopyFrom(Control& lowest) {
    auto& other = static_cast<OptionButton&>(lowest);
    caption_ = other.caption_;
    option()->setText(caption_);
    WidgetControl::CopyFrom(lowest);
}

bool OptionButton::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("value")) value = Bool(Value());
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool OptionButton::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("value")) SetValue(value.CBool());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
