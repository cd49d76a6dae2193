#pragma once
// The tab strip: a row of tabs with captions, on a QTabBar. Click follows the choice of
// another tab, by the user or in code.
#include "platform/forms/controls.h"

#include <vector>

class QTabBar;

namespace forms {

// Tabs are counted from 1; outside their count the calls raise 35600. By name: Tabs is
// the collection of tabs (Count, Item(i)), each with Caption and Index
// (platform/forms/parts.h).
class TabStrip : public WidgetControl {
public:
    TabStrip(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("TabStrip"); }

    // Adds a tab after the others; returns its index. The first tab is the chosen one.
    int AddTab(const QString& caption);
    int TabCount();
    QString TabCaption(int index);
    void SetTabCaption(int index, const QString& caption);
    void ClearTabs();
    // The chosen tab, 0 when there is none.
    int SelectedTab();
    void SetSelectedTab(int index);

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QTabBar* tabs();
    rt::ObjectRef TabObject(int index);

    std::vector<QString> captions_;
    int quiet_ = 0;  // tabs added or removed: no Click for the choice that moves with them
};

}  // namespace forms
