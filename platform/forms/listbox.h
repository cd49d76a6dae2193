#pragma once
// List boxes and combo boxes.
#include "platform/forms/controls.h"

#include <QStringList>

class QComboBox;
class QListView;
class QModelIndex;

namespace forms {

// Where a sorted list puts a new item: after the items that equal it, comparing
// without regard to case by Unicode case folding.
int SortedInsertPosition(const QStringList& items, const QString& item);
// The sorted list's order of two texts: below 0 when `a` sorts before `b`, 0 for texts
// that make equal rows (they differ in case at most).
int SortedCompare(const QString& a, const QString& b);

class ListRows;

// A list of text rows. Sorted lists keep their rows in order as they are added.
// IntegralHeight (on by default) shortens the list to whole rows; Height then reads
// what the list took. Click follows every change of ListIndex, also in code;
// DblClick follows a double-click on a row.
class ListBox : public WidgetControl {
public:
    ListBox(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("ListBox"); }

    // At `index` (0 to ListCount) or, without one, in sorted place or at the end.
    // Raises 5 for an index out of range.
    void AddItem(const QString& item, std::optional<int> index = std::nullopt);
    // Rows at the end in one insert, row i with ItemData data[i] (0 past its end) from
    // the start: filling a long list costs one change of the list, not one per row.
    // NewIndex is the last row added; no Click follows.
    void AppendItems(const QStringList& items, const QList<int>& data);
    void RemoveItem(int index);  // raises 5 for an index out of range
    void Clear();
    QString List(int index);  // "" out of range
    void SetList(int index, const QString& item);  // raises 381 out of range
    int ListCount();
    int ListIndex();  // -1: no row selected
    void SetListIndex(int index);  // raises 380 out of range
    QString Text();  // the selected row, "" when none
    bool Selected(int index);  // raises 381 out of range
    void SetSelected(int index, bool selected);
    int SelCount();
    int ItemData(int index);
    void SetItemData(int index, int data);
    int NewIndex();  // where the last AddItem put its item, -1 before
    int TopIndex();
    void SetTopIndex(int index);

    bool Sorted();
    void SetSorted(bool sorted);
    int MultiSelect();  // 0 none, 1 simple, 2 extended
    void SetMultiSelect(int mode);
    bool IntegralHeight();
    void SetIntegralHeight(bool integral);

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    void WidgetMade() override;
    int32_t DefaultForeColor() const override { return vbWindowText; }
    int32_t DefaultBackColor() const override { return vbWindowBackground; }
    QRect FitGeometry(const QRect& wanted) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QListView* list();
    QModelIndex RowIndex(int row);
    QStringList Items();
    void RequireRow(int index, int error);

    bool sorted_ = false;
    bool integral_ = true;
    int multiSelect_ = 0;
    int newIndex_ = -1;
    int quiet_ = 0;  // no Click while the toolkit itself moves the selection
    // ItemData of each row, beside the widget's rows (which show none of it): a long
    // fill then costs no change of the list per row.
    QList<int> data_;
    ListRows* rows_ = nullptr;  // the rows the view shows, owned by the view
};

constexpr int vbComboDropdown = 0;
constexpr int vbComboSimple = 1;
constexpr int vbComboDropdownList = 2;

// A combo box: an edit field with a list (Style 0 and 1) or a drop-down list only
// (Style 2). Click follows every change of ListIndex; Change every edit of the text.
class ComboBox : public WidgetControl {
public:
    ComboBox(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("ComboBox"); }

    void AddItem(const QString& item, std::optional<int> index = std::nullopt);
    void RemoveItem(int index);
    void Clear();
    QString List(int index);
    void SetList(int index, const QString& item);
    int ListCount();
    int ListIndex();
    void SetListIndex(int index);
    QString Text();
    void SetText(const QString& text);  // Style 2: selects the row with that text, else raises 383
    int ItemData(int index);
    void SetItemData(int index, int data);
    int NewIndex();

    bool Sorted();
    void SetSorted(bool sorted);
    int Style();
    void SetStyle(int style);

    std::function<void()> OnChange;

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    int32_t DefaultForeColor() const override { return vbWindowText; }
    int32_t DefaultBackColor() const override { return vbWindowBackground; }
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    QComboBox* combo();
    QStringList Items();

    bool sorted_ = false;
    int style_ = vbComboDropdown;
    int newIndex_ = -1;
    int quiet_ = 0;
};

}  // namespace forms
