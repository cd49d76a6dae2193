#pragma once
// Labels, frames, command buttons, check boxes and option buttons.
#include "platform/forms/controls.h"

class QLabel;
class QGroupBox;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QShortcut;

namespace forms {

// A label shows text; it raises Click and DblClick, so that blue underlined text makes
// a link.
class Label : public WidgetControl {
public:
    Label(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("Label"); }

    QString Caption();
    void SetCaption(const QString& caption);
    int Alignment();  // vbLeftJustify, vbRightJustify, vbCenter
    void SetAlignment(int alignment);
    // Fits the label to its text: the width too, or with WordWrap only the height.
    bool AutoSize();
    void SetAutoSize(bool autoSize);
    bool WordWrap();
    void SetWordWrap(bool wordWrap);
    int BackStyle();  // 0 transparent, 1 opaque
    void SetBackStyle(int style);
    int BorderStyle();  // 0 none, 1 fixed single
    void SetBorderStyle(int style);
    // "&" marks an access key (shown without the "&"); off, the text shows as it is.
    bool UseMnemonic();
    void SetUseMnemonic(bool use);
    // A click as the user makes it (nothing when disabled).
    void PerformClick();

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool ClickOnMouseRelease() const override { return true; }
    bool DblClickOnMouse() const override { return true; }
    bool ConsumesMouse() const override { return true; }
    bool FillsBackground() const override { return backStyle_ == 1; }
    TextRoom TextHeightAt(int width) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QLabel* label();
    void ApplyText();
    void FitToText();

    QString caption_;
    int alignment_ = vbLeftJustify;
    bool autoSize_ = false;
    bool wordWrap_ = false;
    int backStyle_ = 1;
    int borderStyle_ = 0;
    bool mnemonic_ = true;
};

// A frame groups controls; its caption may be empty. Controls inside it are placed
// relative to its top left corner.
class Frame : public WidgetControl, public Container {
public:
    Frame(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("Frame"); }

    QString Caption();
    void SetCaption(const QString& caption);
    int BorderStyle();  // 0 none, 1 fixed single
    void SetBorderStyle(int style);

    Form& OwnerForm() override { return Parent(); }
    QWidget* ClientWidget() override { return Widget(); }

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool ClickOnMouseRelease() const override { return true; }
    bool DblClickOnMouse() const override { return true; }
    bool ConsumesMouse() const override { return true; }
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QGroupBox* box();
    void ApplyCaption();

    QString caption_;
    int borderStyle_ = 1;
};

// A push button. Default: Enter anywhere in the window clicks it; Cancel: Esc does.
class CommandButton : public WidgetControl {
public:
    CommandButton(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("CommandButton"); }

    QString Caption();
    void SetCaption(const QString& caption);
    bool Default();
    void SetDefault(bool isDefault);  // clears it on the form's other buttons
    bool Cancel();
    void SetCancel(bool isCancel);    // clears it on the form's other buttons
    // A click as the user makes it (nothing when disabled); setting Value True does the same.
    void PerformClick();
    void SetValue(bool value);

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    void Refit() override;
    QPushButton* button();
    void ApplyKeys();

    QString caption_;
    bool default_ = false;
    bool cancel_ = false;
    QShortcut* enterKey_ = nullptr;
    QShortcut* returnKey_ = nullptr;
    QShortcut* escapeKey_ = nullptr;
};

constexpr int vbUnchecked = 0;
constexpr int vbChecked = 1;
constexpr int vbGrayed = 2;

// A check box; Click follows every change of Value, also one made in code.
class CheckBox : public WidgetControl {
public:
    CheckBox(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("CheckBox"); }

    QString Caption();
    void SetCaption(const QString& caption);
    int Value();  // vbUnchecked, vbChecked, vbGrayed
    void SetValue(int value);

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    TextRoom TextHeightAt(int width) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QCheckBox* box();
    QString caption_;
};

// Option buttons in one container exclude each other; Click follows each one that
// becomes selected, also in code.
class OptionButton : public WidgetControl {
public:
    OptionButton(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("OptionButton"); }

    QString Caption();
    void SetCaption(const QString& caption);
    bool Value();
    void SetValue(bool value);

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    TextRoom TextHeightAt(int width) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QRadioButton* option();
    QString caption_;
};

}  // namespace forms
