/*
 * Backs a TextBox control with a QLineEdit, or a QPlainTextEdit when MultiLine is set, and keeps
 * its text in text_ until the user edits the widget. The edited_ flag says which is current: Text
 * answers text_ while it is false and reads the widget once it is true, turning the editor's LF
 * breaks back into CR LF for a multi-line box. Options live in fields, and ApplyOptions copies
 * them onto whichever widget exists; changing MultiLine recreates the widget. Selection positions
 * pass through DisplayPosition and TextPosition, because CR LF counts as two characters in Text
 * but as one in the editor.
 */
#include "platform/forms/textbox.h"

#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace forms {

using namespace internal;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Every line end (CR LF, a lone CR or LF) as the editor's one line break.
QString ToDisplay(const QString& text) {
    QString shown = text;
    // CR LF must go first: replacing lone CRs first would turn each CR LF into two breaks.
    // "a\r\nb\rc" becomes "a\nb\rc", then "a\nb\nc".
    shown.replace(kCrLf, QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

Qt::Alignment AlignmentOf(int alignment) {
    switch (alignment) {
    case vbRightJustify: return Qt::AlignRight;
    case vbCenter: return Qt::AlignHCenter;
    // Any other value, vbLeftJustify included, aligns left.
    default: return Qt::AlignLeft;
    }
}

}  // namespace

TextBox::TextBox(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

void TextBox::Attach() {
    text_.clear();
    designText_.clear();
    edited_ = settingText_ = false;
    multiLine_ = false;
    scrollBars_ = vbSBNone;
    locked_ = false;
    maxLength_ = 0;
    passwordChar_.clear();
    alignment_ = vbLeftJustify;
    // Options return to their defaults before the base Attach, so a control attached again does
    // not keep the last one's settings.
    WidgetControl::Attach();
}

QWidget* TextBox::MakeWidget(QWidget* parent) {
    const rt::Life::Token token = LifeToken();
    auto changed = [this, token] {
        if (token.Gone()) return;
        // Only a change that the code did not make itself marks the widget as holding the current
        // text; Change fires either way.
        if (!settingText_) edited_ = true;
        Fire("Change", OnChange, &ControlArrayBase::OnChange);
    };
    // A new widget takes the text the old one held once the user has edited it, and the stored
    // text otherwise.
    const QString current = edited_ ? Text() : text_;
    QWidget* made = nullptr;
    settingText_ = true;
    if (multiLine_) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(ToDisplay(current));
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, changed);
        made = edit;
    } else {
        auto* edit = new QLineEdit(parent);
        edit->setText(current);
        QObject::connect(edit, &QLineEdit::textChanged, edit, changed);
        made = edit;
    }
    settingText_ = false;
    return made;
}

void TextBox::WidgetMade() {
    // A multi-line box's mouse events arrive at its viewport rather than at the edit, so the
    // viewport is watched as well.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) WatchEvents(edit->viewport());
    ApplyOptions();
}

// A line box draws its line centred inside its frame and clips it there; a multi-line
// box scrolls instead.
WidgetControl::TextRoom TextBox::TextHeightAt(int) {
    auto* line = qobject_cast<QLineEdit*>(widget());
    if (!line) return {};
    const int frame = line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line) : 0;
    const QMargins margins = line->textMargins();
    // With a font height of 14, a frame of 2 and no margins, the room is 14 + 4 = 18 pixels.
    return {QFontMetrics(line->font()).height() + 2 * frame + margins.top() + margins.bottom(), true};
}

void TextBox::ApplyOptions() {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) {
        edit->setReadOnly(locked_);
        // ScrollBars is a bit set: vbBoth carries both bits, so both bars show.
        edit->setHorizontalScrollBarPolicy(scrollBars_ & vbHorizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(scrollBars_ & vbVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Without a horizontal scroll bar the lines wrap at the box's width.
        edit->setLineWrapMode(scrollBars_ & vbHorizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        QTextOption option = edit->document()->defaultTextOption();
        option.setAlignment(AlignmentOf(alignment_));
        edit->document()->setDefaultTextOption(option);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget())) {
        line->setReadOnly(locked_);
        // A MaxLength of 0 sets no limit of its own; the line edit is then given 32767.
        line->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
        // Only whether a password character is set counts here: any one switches to the line
        // edit's own password echo.
        line->setEchoMode(passwordChar_.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
        line->setAlignment(AlignmentOf(alignment_) | Qt::AlignVCenter);
    }
}

QString TextBox::Shown() const {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) return edit->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(widget())) return line->text();
    return {};
}

void TextBox::Show(const QString& text) {
    settingText_ = true;
    struct Reset {
        bool& flag;
        // The flag is cleared by Reset's destructor, so it is cleared even when setting the text
        // leaves by an exception.
        ~Reset() { flag = false; }
    } reset{settingText_};
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) edit->setPlainText(ToDisplay(text));
    else if (auto* line = qobject_cast<QLineEdit*>(widget())) line->setText(text);
}

QString TextBox::Text() {
    EnsureLoaded();
    // Unedited text comes back exactly as it was set, so "a\rb" stays "a\rb"; only an edited
    // multi-line box turns each LF into CR LF.
    if (!edited_) return text_;
    QString shown = Shown();
    if (multiLine_) shown.replace(QLatin1Char('\n'), kCrLf);
    return shown;
}

void TextBox::SetText(const QString& text) {
    EnsureLoaded();
    // While the form is designed, the text is kept as the design text as well, even when it equals
    // the current text.
    if (FormDesigning()) designText_ = text;
    // Setting the text it already has fires no Change and leaves edited_ as it is.
    if (text == Text()) return;
    text_ = text;
    edited_ = false;
    // edited_ is cleared first; the widget's change signal then comes while settingText_ is set,
    // so it stays clear and Change still fires.
    Show(text);
}

QString TextBox::DesignText() {
    EnsureLoaded();
    return designText_;
}

void TextBox::SetDesignText(const QString& text) {
    EnsureLoaded();
    designText_ = text;
}

bool TextBox::MultiLine() {
    EnsureLoaded();
    return multiLine_;
}

void TextBox::SetMultiLine(bool multiLine) {
    EnsureLoaded();
    if (multiLine == multiLine_) return;
    // The edited text is read from the old widget, in CR LF form, before it is replaced, so
    // switching MultiLine keeps it.
    if (edited_) {
        text_ = Text();
        edited_ = false;
    }
    multiLine_ = multiLine;
    RecreateWidget();
}

int TextBox::ScrollBars() {
    EnsureLoaded();
    return scrollBars_;
}

void TextBox::SetScrollBars(int bars) {
    EnsureLoaded();
    // Error 380 for a value outside vbSBNone to vbBoth.
    if (bars < vbSBNone || bars > vbBoth) rt::Raise(380);
    scrollBars_ = bars;
    ApplyOptions();
}

bool TextBox::Locked() {
    EnsureLoaded();
    return locked_;
}

void TextBox::SetLocked(bool locked) {
    EnsureLoaded();
    locked_ = locked;
    ApplyOptions();
}

int TextBox::MaxLength() {
    EnsureLoaded();
    return maxLength_;
}

void TextBox::SetMaxLength(int length) {
    EnsureLoaded();
    if (length < 0) rt::Raise(380);
    maxLength_ = length;
    ApplyOptions();
}

QString TextBox::PasswordChar() {
    EnsureLoaded();
    return passwordChar_;
}

void TextBox::SetPasswordChar(const QString& character) {
    EnsureLoaded();
    // Only the first character is kept; an empty string turns the mask off.
    passwordChar_ = character.left(1);
    ApplyOptions();
}

int TextBox::Alignment() {
    EnsureLoaded();
    return alignment_;
}

void TextBox::SetAlignment(int alignment) {
    EnsureLoaded();
    if (alignment < vbLeftJustify || alignment > vbCenter) rt::Raise(380);
    alignment_ = alignment;
    ApplyOptions();
}

// CR LF is two characters of Text but one line break in the editor.
int TextBox::DisplayPosition(int textPosition) {
    const QString text = Text();
    if (!multiLine_) return textPosition;
    int shown = 0;
    // Each CR LF pair steps two characters in Text but counts once: in "ab\r\ncd", text position 4
    // (before c) gives display position 3.
    for (int i = 0; i < textPosition && i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        ++shown;
    }
    return shown;
}

int TextBox::TextPosition(int displayPosition) {
    const QString text = Text();
    if (!multiLine_) return displayPosition;
    int i = 0;
    // The reverse walk: display position 3 in "ab\r\ncd" passes a, b and the pair, so it gives
    // text position 4.
    for (int shown = 0; shown < displayPosition && i < text.size(); ++shown) {
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        ++i;
    }
    return i;
}

std::pair<int, int> TextBox::Selection() {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) {
        const QTextCursor cursor = edit->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    // Any widget that is not a plain-text edit is taken to be a line edit.
    auto* line = static_cast<QLineEdit*>(widget());
    if (line->hasSelectedText()) return {line->selectionStart(), line->selectionEnd()};
    // With nothing selected, both ends are the cursor, so SelLength gives 0.
    return {line->cursorPosition(), line->cursorPosition()};
}

void TextBox::Select(int start, int length) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget())) {
        QTextCursor cursor = edit->textCursor();
        // characterCount includes the document's closing paragraph separator, so one less is the
        // last position, and both ends are clamped to it.
        const int end = std::max(edit->document()->characterCount() - 1, 0);
        cursor.setPosition(std::min(start, end));
        cursor.setPosition(std::min(start + length, end), QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        return;
    }
    auto* line = static_cast<QLineEdit*>(widget());
    const int size = static_cast<int>(line->text().size());
    // Clamped to the text: with 5 characters, Select(3, 10) selects 2 from position 3, and a start
    // past the end puts the cursor at 5.
    if (length > 0) line->setSelection(std::min(start, size), std::min(length, size - std::min(start, size)));
    else line->setCursorPosition(std::min(start, size));
}

int TextBox::SelStart() {
    EnsureLoaded();
    // The widget's position is turned back into a Text position, where CR LF counts as two.
    return TextPosition(Selection().first);
}

void TextBox::SetSelStart(int start) {
    EnsureLoaded();
    if (start < 0) rt::Raise(380);
    Select(DisplayPosition(start), 0);
}

int TextBox::SelLength() {
    EnsureLoaded();
    const auto [start, end] = Selection();
    // Both ends are converted before subtracting, so a selected line break counts as 2, as it does
    // in Text.
    return TextPosition(end) - TextPosition(start);
}

void TextBox::SetSelLength(int length) {
    EnsureLoaded();
    if (length < 0) rt::Raise(380);
    const int start = SelStart();
    const int displayStart = DisplayPosition(start);
    // The length is measured in Text and converted at both ends: SelStart 1 and SelLength 3 on
    // "ab\r\ncd" select b and the break, 2 editor characters.
    Select(displayStart, DisplayPosition(start + length) - displayStart);
}

QString TextBox::SelText() {
    EnsureLoaded();
    const int start = SelStart();
    // Taken from Text, so a selected break comes back as CR LF.
    return Text().mid(start, SelLength());
}

void TextBox::SetSelText(const QString& text) {
    EnsureLoaded();
    const int start = SelStart();
    const QString whole = Text();
    // The whole text is rebuilt and set, which clears edited_ and fires Change if it differs; the
    // cursor then goes after the inserted text.
    SetText(whole.left(start) + text + whole.mid(start + SelLength()));
    Select(DisplayPosition(start + static_cast<int>(text.size())), 0);
}

void TextBox::CopyFrom(Control& lowest) {
    auto& other = static_cast<TextBox&>(lowest);
    scrollBars_ = other.scrollBars_;
    locked_ = other.locked_;
    maxLength_ = other.maxLength_;
    passwordChar_ = other.passwordChar_;
    alignment_ = other.alignment_;
    // The widget is remade only when the kind of box differs; ApplyOptions then puts the copied
    // options on whichever widget there is.
    if (other.multiLine_ != multiLine_) {
        multiLine_ = other.multiLine_;
        RecreateWidget();
    }
    ApplyOptions();
    WidgetControl::CopyFrom(lowest);
    // During design, SetText has already made the copied text the design text; at other times the
    // design text is copied as it stands.
    SetText(other.Text());
    if (!FormDesigning()) designText_ = other.designText_;
}

bool TextBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("text")) value = forms::internal::Text(Text());
    else if (name == QLatin1String("designtext")) value = forms::internal::Text(DesignText());
    else if (name == QLatin1String("multiline")) value = Bool(multiLine_);
    else if (name == QLatin1String("scrollbars")) value = Long(scrollBars_);
    else if (name == QLatin1String("locked")) value = Bool(locked_);
    else if (name == QLatin1String("maxlength")) value = Long(maxLength_);
    else if (name == QLatin1String("passwordchar")) value = forms::internal::Text(passwordChar_);
    else if (name == QLatin1String("alignment")) value = Long(alignment_);
    else if (name == QLatin1String("selstart")) value = Long(SelStart());
    else if (name == QLatin1String("sellength")) value = Long(SelLength());
    else if (name == QLatin1String("seltext")) value = forms::internal::Text(SelText());
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool TextBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("text")) SetText(value.CStr());
    else if (name == QLatin1String("designtext")) SetDesignText(value.CStr());
    else if (name == QLatin1String("multiline")) SetMultiLine(value.CBool());
    else if (name == QLatin1String("scrollbars")) SetScrollBars(value.CInt());
    else if (name == QLatin1String("locked")) SetLocked(value.CBool());
    else if (name == QLatin1String("maxlength")) SetMaxLength(value.CLng());
    else if (name == QLatin1String("passwordchar")) SetPasswordChar(value.CStr());
    else if (name == QLatin1String("alignment")) SetAlignment(value.CInt());
    else if (name == QLatin1String("selstart")) SetSelStart(value.CLng());
    else if (name == QLatin1String("sellength")) SetSelLength(value.CLng());
    else if (name == QLatin1String("seltext")) SetSelText(value.CStr());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
