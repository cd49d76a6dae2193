#pragma once
// The list view: rows under column headers (report view), on a QTreeWidget whose
// header shows the headers' texts.
#include "platform/forms/controls.h"

#include <vector>

class QTreeWidget;

namespace forms {

// Column headers are counted from 1; their widths are in twips. By name: ColumnHeaders
// is the collection of headers (Count, Item(i)), each with Text, Width and Index
// (platform/forms/parts.h).
class ListView : public WidgetControl {
public:
    ListView(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("ListView"); }

    // Adds a header after the others; returns its index.
    int AddColumnHeader(const QString& text, double width = 1440);
    int ColumnHeaderCount();
    // Outside 1 to ColumnHeaderCount these raise 35600.
    QString ColumnHeaderText(int index);
    void SetColumnHeaderText(int index, const QString& text);
    double ColumnHeaderWidth(int index);
    void SetColumnHeaderWidth(int index, double width);
    void ClearColumnHeaders();

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    int32_t DefaultForeColor() const override { return vbWindowText; }
    int32_t DefaultBackColor() const override { return vbWindowBackground; }
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    struct Header {
        QString text;
        double width = 1440;
    };
    QTreeWidget* tree();
    void ApplyHeaders();
    rt::ObjectRef HeaderObject(int index);

    std::vector<Header> headers_;
};

}  // namespace forms
