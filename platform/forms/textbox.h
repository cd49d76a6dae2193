#pragma once
// Text boxes: one line (QLineEdit) or several (QPlainTextEdit).
#include "platform/forms/controls.h"

namespace forms {

constexpr int vbSBNone = 0;
constexpr int vbHorizontal = 1;
constexpr int vbVertical = 2;
constexpr int vbBoth = 3;

// Text reads back exactly as code set it (line ends included) until the user edits
// it; edited multi-line text reads with CR LF line ends. Change follows every change
// of the text, also one made in code.
class TextBox : public WidgetControl {
public:
    TextBox(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("TextBox"); }

    QString Text();
    void SetText(const QString& text);
    // The text the form's Design step gave the box ("" when it gave none), kept until
    // the form unloads. Code that rewrites the design in place (a window shown in
    // another language) sets it anew; filling the box in code leaves it alone, so
    // Text() == DesignText() tells a box that still shows its design.
    QString DesignText();
    void SetDesignText(const QString& text);
    bool MultiLine();
    void SetMultiLine(bool multiLine);
    int ScrollBars();  // vbSBNone, vbHorizontal, vbVertical, vbBoth (multi-line only)
    void SetScrollBars(int bars);
    // Read-only for the user; code still sets the text.
    bool Locked();
    void SetLocked(bool locked);
    int MaxLength();  // 0: no limit
    void SetMaxLength(int length);
    QString PasswordChar();
    void SetPasswordChar(const QString& character);
    int Alignment();
    void SetAlignment(int alignment);

    // Selection, counted in characters of Text (a CR LF line end counts two).
    int SelStart();
    void SetSelStart(int start);
    int SelLength();
    void SetSelLength(int length);
    QString SelText();
    void SetSelText(const QString& text);

    std::function<void()> OnChange;

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    void WidgetMade() override;
    TextRoom TextHeightAt(int width) override;
    int32_t DefaultForeColor() const override { return vbWindowText; }
    int32_t DefaultBackColor() const override { return vbWindowBackground; }
    bool ClickOnMouseRelease() const override { return true; }
    bool DblClickOnMouse() const override { return true; }
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QString Shown() const;  // the widget's text
    void Show(const QString& text);
    void ApplyOptions();
    void Select(int start, int length);
    std::pair<int, int> Selection();  // display positions
    int DisplayPosition(int textPosition);
    int TextPosition(int displayPosition);

    QString text_;
    QString designText_;
    bool edited_ = false;
    bool settingText_ = false;
    bool multiLine_ = false;
    int scrollBars_ = vbSBNone;
    bool locked_ = false;
    int maxLength_ = 0;
    QString passwordChar_;
    int alignment_ = vbLeftJustify;
};

}  // namespace forms
