#include "platform/forms/richtextbox.h"

#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace forms {

using namespace internal;

namespace {

// Line ends of the code's text as the editor's paragraph breaks. A line separator inside
// a paragraph would read as a line end too (toPlainText) without being a paragraph, and
// the positions of Text would no longer follow the editor's: the box holds paragraphs only.
QString ToParagraphs(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Typing and pasting keep the box to plain paragraphs: Shift+Enter is an Enter and
// pasted text comes in as plain text.
class ParagraphEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ShiftModifier)) {
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                            event->isAutoRepeat(), static_cast<ushort>(event->count()));
            QTextEdit::keyPressEvent(&plain);
            event->setAccepted(plain.isAccepted());
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (source->hasText()) textCursor().insertText(ToParagraphs(source->text()));
    }
};

}  // namespace

RichTextBox::RichTextBox(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

RichTextBox::~RichTextBox() = default;

void RichTextBox::Attach() {
    editDepth_ = 0;
    editCursor_ = QTextCursor();
    WidgetControl::Attach();
}

void RichTextBox::Detach() {
    editDepth_ = 0;
    editCursor_ = QTextCursor();
    WidgetControl::Detach();
}

QWidget* RichTextBox::MakeWidget(QWidget* parent) {
    auto* made = new ParagraphEdit(parent);
    made->setAcceptRichText(false);
    return made;
}

void RichTextBox::WidgetMade() { WatchEvents(edit()->viewport()); }

QTextEdit* RichTextBox::edit() const { return static_cast<QTextEdit*>(widget()); }

QTextCursor RichTextBox::cursor() const { return editDepth_ > 0 ? editCursor_ : edit()->textCursor(); }

void RichTextBox::setCursor(const QTextCursor& cursor) {
    if (editDepth_ > 0) editCursor_ = cursor;
    else edit()->setTextCursor(cursor);
}

// Every paragraph before a position adds one character to Text (CR LF for one break).
// Blocks are found through the document's tree, so a position costs log n, not a walk.
int RichTextBox::textPosition(int displayPosition) const {
    const QTextDocument* doc = edit()->document();
    const int last = std::max(doc->characterCount() - 1, 0);
    const int d = std::clamp(displayPosition, 0, last);
    return d + doc->findBlock(d).blockNumber();
}

// The last editor position whose Text position is not beyond the one asked: a position
// between the CR and the LF of a line end is the end of that line.
int RichTextBox::displayPosition(int textPosition) const {
    const int last = std::max(edit()->document()->characterCount() - 1, 0);
    int lo = 0;
    int hi = std::min(textPosition, last);
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (this->textPosition(mid) <= textPosition) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

QString RichTextBox::Text() {
    EnsureLoaded();
    QString text = edit()->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void RichTextBox::SetText(const QString& text) {
    EnsureLoaded();
    // New text starts a new history: an edit that is open ends before it and goes on
    // after it, so the document's count of open edits stays balanced.
    if (editDepth_ > 0) editCursor_.endEditBlock();
    edit()->setPlainText(ToParagraphs(text));
    if (editDepth_ > 0) {
        editCursor_ = edit()->textCursor();
        editCursor_.beginEditBlock();
    }
}

int RichTextBox::SelStart() {
    EnsureLoaded();
    return textPosition(cursor().selectionStart());
}

void RichTextBox::SetSelStart(int start) {
    EnsureLoaded();
    if (start < 0) rt::Raise(380);
    QTextCursor c = cursor();
    c.setPosition(displayPosition(start));
    setCursor(c);
}

int RichTextBox::SelLength() {
    EnsureLoaded();
    const QTextCursor c = cursor();
    return textPosition(c.selectionEnd()) - textPosition(c.selectionStart());
}

void RichTextBox::SetSelLength(int length) {
    EnsureLoaded();
    if (length < 0) rt::Raise(380);
    QTextCursor c = cursor();
    const int start = textPosition(c.selectionStart());
    c.setPosition(displayPosition(start));
    c.setPosition(displayPosition(start + length), QTextCursor::KeepAnchor);
    setCursor(c);
}

int32_t RichTextBox::colorOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) return ForeColor();
    return NumberFromColor(format.foreground().color());
}

rt::Variant RichTextBox::SelColor() {
    EnsureLoaded();
    const QTextCursor c = cursor();
    if (!c.hasSelection()) return Long(colorOf(editDepth_ > 0 ? c.charFormat() : edit()->currentCharFormat()));
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    std::optional<int32_t> found;
    for (QTextBlock block = edit()->document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() >= end) break;
            if (fragment.position() + fragment.length() <= start) continue;
            const int32_t color = colorOf(fragment.charFormat());
            if (found && *found != color) return rt::Variant(rt::Null{});
            found = color;
        }
    }
    return Long(found.value_or(ForeColor()));
}

void RichTextBox::SetSelColor(int32_t color) {
    EnsureLoaded();
    QTextCharFormat format;
    format.setForeground(ColorFromNumber(color));
    // Without a selection the cursor keeps the format for what is typed next; inside an
    // edit the box takes it over with the cursor at EndEdit.
    if (editDepth_ > 0) editCursor_.mergeCharFormat(format);
    else edit()->mergeCurrentCharFormat(format);
}

void RichTextBox::BeginEdit() {
    EnsureLoaded();
    if (editDepth_++ > 0) return;
    editCursor_ = edit()->textCursor();
    editCursor_.beginEditBlock();
}

void RichTextBox::EndEdit() {
    EnsureLoaded();
    if (editDepth_ == 0) return;
    if (--editDepth_ > 0) return;
    QTextCursor c = editCursor_;
    editCursor_ = QTextCursor();
    c.endEditBlock();
    edit()->setTextCursor(c);
}

void RichTextBox::CopyFrom(Control& lowest) {
    WidgetControl::CopyFrom(lowest);
    SetText(static_cast<RichTextBox&>(lowest).Text());
}

bool RichTextBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("text")) value = forms::internal::Text(Text());
    else if (name == QLatin1String("selstart")) value = Long(SelStart());
    else if (name == QLatin1String("sellength")) value = Long(SelLength());
    else if (name == QLatin1String("selcolor")) value = SelColor();
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool RichTextBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("text")) SetText(value.CStr());
    else if (name == QLatin1String("selstart")) SetSelStart(value.CLng());
    else if (name == QLatin1String("sellength")) SetSelLength(value.CLng());
    else if (name == QLatin1String("selcolor")) SetSelColor(value.CLng());
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
