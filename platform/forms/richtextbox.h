#pragma once
// The rich-text box: text in several lines whose ranges carry colours of their own
// (QTextEdit). Text reads with CR LF line ends, and the selection counts in characters
// of Text, a CR LF counting two, as in the multi-line text box.
#include "platform/forms/controls.h"

#include <QTextCursor>

class QTextEdit;

namespace forms {

class RichTextBox : public WidgetControl {
public:
    RichTextBox(Container& container, QString name, ArraySlot slot = {});
    ~RichTextBox() override;
    QString TypeName() const override { return QStringLiteral("RichTextBox"); }

    QString Text();
    // Every line end (CR LF, a lone LF or CR) starts a new line; the text takes the
    // box's colour.
    void SetText(const QString& text);

    int SelStart();
    void SetSelStart(int start);  // the selection becomes empty there
    int SelLength();
    void SetSelLength(int length);
    // The colour of the selection as a colour number, Null when its characters differ;
    // with nothing selected, the colour that typing takes there.
    rt::Variant SelColor();
    // Colours the selection; with nothing selected, what is typed there next.
    void SetSelColor(int32_t color);

    // Changes between BeginEdit and EndEdit are one step for undo and are laid out and
    // shown once, at EndEdit; the selection moves in the box at EndEdit too. Pairs nest.
    void BeginEdit();
    void EndEdit();

protected:
    void Attach() override;
    void Detach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    void WidgetMade() override;
    int32_t DefaultForeColor() const override { return vbWindowText; }
    int32_t DefaultBackColor() const override { return vbWindowBackground; }
    bool ClickOnMouseRelease() const override { return true; }
    bool DblClickOnMouse() const override { return true; }
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QTextEdit* edit() const;
    QTextCursor cursor() const;          // the selection now (the edit's own one inside an edit)
    void setCursor(const QTextCursor& cursor);
    int textPosition(int displayPosition) const;
    int displayPosition(int textPosition) const;
    int32_t colorOf(const QTextCharFormat& format);

    int editDepth_ = 0;
    QTextCursor editCursor_;
};

}  // namespace forms
