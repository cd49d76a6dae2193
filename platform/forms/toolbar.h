#pragma once
// The toolbar: a row of buttons that show their captions, on a QToolBar; a button with
// entries in its ButtonMenus drops down their list beside it.
#include "platform/forms/controls.h"

#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

namespace forms {

// Buttons and the entries of each button's list are counted from 1; outside their
// count the calls raise 35600. A button without a tool tip of its own shows its caption
// as one, as Qt's tool buttons do. By name: Buttons is the collection of buttons (Count,
// Item(i)), each with Caption, ToolTipText, Index and ButtonMenus, the collection of
// its list's entries, each with Text and Index (platform/forms/parts.h).
class Toolbar : public WidgetControl {
public:
    Toolbar(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("Toolbar"); }

    // Adds a button after the others; returns its index.
    int AddButton(const QString& caption, const QString& toolTipText = {});
    int ButtonCount();
    QString ButtonCaption(int index);
    void SetButtonCaption(int index, const QString& caption);
    QString ButtonToolTipText(int index);
    void SetButtonToolTipText(int index, const QString& text);
    // Adds an entry to the list of button `button`; returns the entry's index.
    int AddButtonMenu(int button, const QString& text);
    int ButtonMenuCount(int button);
    QString ButtonMenuText(int button, int entry);
    void SetButtonMenuText(int button, int entry, const QString& text);
    void ClearButtons();

    // A click as the user makes it, on a button or an entry of its list.
    void PerformButtonClick(int index);
    void PerformButtonMenuClick(int button, int entry);

    std::function<void(int Index)> OnButtonClick;
    std::function<void(int Button, int Entry)> OnButtonMenuClick;

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    struct Entry {
        QString text;
        QPointer<QAction> action;
    };
    struct Button {
        QString caption;
        QString toolTip;
        std::vector<Entry> entries;
        QPointer<QAction> action;
        QPointer<QMenu> menu;
    };
    QToolBar* bar();
    Button& ButtonAt(int index);
    Entry& EntryAt(int button, int entry);
    void MakeButton(int index);
    void MakeEntry(int button, int entry);
    void RaiseButtonClick(int index);
    void RaiseButtonMenuClick(int button, int entry);
    rt::ObjectRef ButtonObject(int index);
    rt::ObjectRef EntryObject(int button, int entry);

    std::vector<Button> buttons_;
};

}  // namespace forms
