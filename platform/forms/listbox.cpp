/*
 * Implements the ListBox and ComboBox controls on top of Qt widgets, reached by script code
 * through GetProperty and SetProperty by lower-case property name. A ListBox keeps its texts in a
 * ListRows model and its item data in data_, a parallel list that each insert, remove, clear and
 * re-sort updates at the same positions. A Quiet scope raises a counter that keeps the selection
 * signals from firing Click while the code itself changes rows. A ComboBox keeps its texts and
 * item data in the QComboBox itself. Both controls insert in sorted order through the same binary
 * search, and both raise runtime errors 5, 380, 381 and 383 for bad positions, values and
 * read-only properties.
 */
#include "platform/forms/listbox.h"

#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

#include <QComboBox>
#include <QHash>
#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

#include <algorithm>

namespace forms {

using namespace internal;

namespace {

// The count falls again when the scope ends, so nested scopes keep it above zero until the
// outermost one ends.
struct Quiet {
    int& depth;
    explicit Quiet(int& d) : depth(d) { ++depth; }
    ~Quiet() { --depth; }
};

}  // namespace

// The rows of a list box: its texts and nothing else, shared with the list that filled
// them (a fill of thousands of rows copies no text and makes no object per row).
class ListRows : public QAbstractListModel {
public:
    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(texts_.size()); }
    // Both roles return the row's text; a row past the end or an invalid index gives an empty
    // QVariant.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= texts_.size()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole) return texts_[index.row()];
        return {};
    }
    // There is no editable flag, so rows can be chosen but not edited in place.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }

    const QStringList& Texts() const { return texts_; }
    int Count() const { return int(texts_.size()); }
    const QString& Text(int row) const { return texts_[row]; }
    // The begin/end pair lets the view and selection model move their indexes past the new row; a
    // row equal to Count appends.
    void Insert(int row, const QString& text) {
        beginInsertRows({}, row, row);
        texts_.insert(row, text);
        endInsertRows();
    }
    // An empty list returns before beginInsertRows, whose range would otherwise be first..first-1.
    // Example: three rows plus two texts announce rows 3 to 4. Assigning into an empty model takes
    // the caller's list as an implicitly shared copy.
    void Append(const QStringList& texts) {
        if (texts.isEmpty()) return;
        const int first = Count();
        beginInsertRows({}, first, first + int(texts.size()) - 1);
        if (texts_.isEmpty()) texts_ = texts;
        else texts_ += texts;
        endInsertRows();
    }
    // The caller checks the row.
    void Remove(int row) {
        beginRemoveRows({}, row, row);
        texts_.removeAt(row);
        endRemoveRows();
    }
    // A model reset makes attached views forget their selection and current row.
    void Reset(const QStringList& texts) {
        beginResetModel();
        texts_ = texts;
        endResetModel();
    }
    // Only the row's display changes, so the selection and current row stay as they are.
    void SetText(int row, const QString& text) {
        texts_[row] = text;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }

private:
    QStringList texts_;
};

namespace {

// The view of a list box. Qt lets Ctrl+click and Ctrl+Space take the one chosen row
// back in a single-choice list, leaving none chosen; a single-choice list keeps a row
// chosen once one is, so that what acts on "the chosen row" acts on the row the user sees.
class ListBoxView : public QListView {
public:
    using QListView::QListView;

protected:
    // In single-choice mode, any command carrying the Deselect bit becomes NoUpdate, so a
    // Ctrl+click on the chosen row leaves it chosen; other modes keep Qt's command.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
        const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
        if (selectionMode() == SingleSelection && (command & QItemSelectionModel::Deselect))
            return QItemSelectionModel::NoUpdate;
        return command;
    }
};

// The height of one row of a list in this font, measured once per font.
int RowHeight(const QFont& font) {
    // Cached by the font's description string for the life of the program. A throwaway view with
    // one row measures the height, which is at least 1, so FitGeometry never divides by zero.
    static QHash<QString, int> heights;
    const QString key = font.toString();
    auto it = heights.find(key);
    if (it != heights.end()) return *it;
    QListView probe;
    ListRows rows;
    rows.Append({QStringLiteral("Xg")});
    probe.setModel(&rows);
    probe.setFont(font);
    const int height = std::max(probe.sizeHintForRow(0), 1);
    heights.insert(key, height);
    return height;
}

}  // namespace

// Case-insensitive, so "apple" and "Apple" compare equal.
int SortedCompare(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }

namespace {
// After the last row that does not sort after the item; rowText(i) gives row i.
template <class RowText>
int SortedPosition(qsizetype count, const QString& item, RowText rowText) {
    // Binary search for the first row that sorts after the item; the rows must already be in
    // SortedCompare order. Example: rows "a","c","c","e" and item "C": the middle row 2 compares
    // equal, so low becomes 3; row 3 ("e") sorts after, so high becomes 3; the result is 3, after
    // the last "c".
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (SortedCompare(item, rowText(middle)) < 0) high = middle;
        else low = middle + 1;
    }
    return static_cast<int>(low);
}
}  // namespace

// The same search over a plain list, which SetSorted uses while it builds the new order.
int SortedInsertPosition(const QStringList& items, const QString& item) {
    return SortedPosition(items.size(), item, [&](qsizetype i) { return items[i]; });
}

// ---------------------------------------------------------------------------------
// ListBox

ListBox::ListBox(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

// The cast holds because MakeWidget makes a ListBoxView.
QListView* ListBox::list() { return static_cast<QListView*>(widget()); }

// Depends on rows_ from MakeWidget; no range check is done here.
QModelIndex ListBox::RowIndex(int row) { return rows_->index(row); }

// Puts the control's own settings and item data back to their defaults before the base Attach
// runs.
void ListBox::Attach() {
    sorted_ = false;
    integral_ = true;
    multiSelect_ = 0;
    newIndex_ = -1;
    quiet_ = 0;
    data_.clear();
    WidgetControl::Attach();
}

// The model is parented to the view, so it is destroyed with the widget. Each handler checks the
// life token first, so a signal that arrives after the control is gone does nothing; Click fires
// only while no Quiet scope is open.
QWidget* ListBox::MakeWidget(QWidget* parent) {
    auto* list = new ListBoxView(parent);
    rows_ = new ListRows;
    rows_->setParent(list);
    list->setModel(rows_);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height, which lets the view skip measuring each row.
    list->setUniformItemSizes(true);
    const rt::Life::Token token = LifeToken();
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list, [this, token] {
        if (!token.Gone() && quiet_ == 0) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    QObject::connect(list, &QAbstractItemView::doubleClicked, list, [this, token](const QModelIndex& index) {
        if (!token.Gone() && index.isValid()) Fire("DblClick", OnDblClick, &ControlArrayBase::OnDblClick);
    });
    return list;
}

// Mouse events over the rows arrive at the viewport, not at the list itself.
void ListBox::WidgetMade() { WatchEvents(list()->viewport()); }

// Trims the height to whole rows plus the frame. Example: a wanted height of 100 with a 1-pixel
// frame and 17-pixel rows gives (100 - 2) / 17 = 5 rows and a height of 87; the result is never
// less than one row.
QRect ListBox::FitGeometry(const QRect& wanted) {
    if (!integral_) return wanted;
    const int frame = 2 * list()->frameWidth();
    const int row = RowHeight(list()->font());
    const int rows = std::max((wanted.height() - frame) / row, 1);
    return QRect(wanted.topLeft(), QSize(wanted.width(), rows * row + frame));
}

QStringList ListBox::Items() { return rows_->Texts(); }

// Raises the caller's error number for any row outside 0 to Count - 1.
void ListBox::RequireRow(int index, int error) {
    if (index < 0 || index >= rows_->Count()) rt::Raise(error);
}

// An explicit index may equal Count, which appends, and it overrides sorting. Without one, a
// sorted list finds the position by binary search. The row is inserted under Quiet so no Click
// fires, data_ gets a 0 at the same position, and NewIndex records where the row went.
void ListBox::AddItem(const QString& item, std::optional<int> index) {
    EnsureLoaded();
    int position = rows_->Count();
    if (index) {
        if (*index < 0 || *index > rows_->Count()) rt::Raise(5);
        position = *index;
    } else if (sorted_) {
        const ListRows* rows = rows_;
        position = SortedPosition(rows->Count(), item, [rows](qsizetype i) { return rows->Text(int(i)); });
    }
    Quiet quiet(quiet_);
    rows_->Insert(position, item);
    data_.insert(position, 0);
    newIndex_ = position;
}

// Data shorter than the items is padded with 0 and any surplus is ignored; NewIndex becomes the
// last row added. An empty list changes nothing, not even NewIndex.
void ListBox::AppendItems(const QStringList& items, const QList<int>& data) {
    EnsureLoaded();
    if (items.isEmpty()) return;
    const int first = rows_->Count();
    Quiet quiet(quiet_);
    rows_->Append(items);
    data_.reserve(data_.size() + items.size());
    for (qsizetype i = 0; i < items.size(); ++i) data_.append(i < data.size() ? data[i] : 0);
    newIndex_ = first + int(items.size()) - 1;
}

// Whether the row was chosen is read before the row and its index disappear; in single-choice
// mode, removing the chosen row leaves no row chosen or current.
void ListBox::RemoveItem(int index) {
    EnsureLoaded();
    RequireRow(index, 5);
    Quiet quiet(quiet_);
    QItemSelectionModel* selection = list()->selectionModel();
    const bool wasSelected = selection->isSelected(RowIndex(index));
    rows_->Remove(index);
    data_.removeAt(index);
    if (wasSelected && multiSelect_ == 0) {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

// The selection is cleared before the reset, and NewIndex goes back to -1.
void ListBox::Clear() {
    EnsureLoaded();
    Quiet quiet(quiet_);
    list()->selectionModel()->clear();
    rows_->Reset({});
    data_.clear();
    newIndex_ = -1;
}

// Out of range gives an empty string rather than an error, unlike SetList, which raises 381.
QString ListBox::List(int index) {
    EnsureLoaded();
    if (index < 0 || index >= rows_->Count()) return {};
    return rows_->Text(index);
}

void ListBox::SetList(int index, const QString& item) {
    EnsureLoaded();
    RequireRow(index, 381);
    rows_->SetText(index, item);
}

int ListBox::ListCount() {
    EnsureLoaded();
    return rows_->Count();
}

// In the multi-choice modes, the current row counts as the ListIndex even when it is not selected.
int ListBox::ListIndex() {
    EnsureLoaded();
    const QModelIndex current = list()->currentIndex();
    if (!current.isValid()) return -1;
    // The focus row without a selection (Qt sets one when the list gets the focus)
    // is no choice.
    if (multiSelect_ == 0 && !list()->selectionModel()->isSelected(current)) return -1;
    return current.row();
}

// Accepts -1 to Count - 1, or raises 380; setting the present value does nothing and fires no
// Click. For -1, clearing the selection lies outside Quiet, so a chosen row going away still fires
// Click; only moving the current row is quiet. Choosing a row is not quiet, so Click fires through
// selectionChanged.
void ListBox::SetListIndex(int index) {
    EnsureLoaded();
    if (index < -1 || index >= rows_->Count()) rt::Raise(380);
    if (index == ListIndex()) return;
    QItemSelectionModel* selection = list()->selectionModel();
    if (index == -1) {
        selection->clearSelection();
        Quiet quiet(quiet_);
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // As a list widget sets its current row: the one row chosen, or added to the chosen.
    selection->setCurrentIndex(RowIndex(index), multiSelect_ == 0 ? QItemSelectionModel::ClearAndSelect
                                                                  : QItemSelectionModel::SelectCurrent);
}

// Uses ListIndex, so it follows the same rule for a focus row without a selection.
QString ListBox::Text() {
    const int index = ListIndex();
    return index < 0 ? QString() : rows_->Text(index);
}

bool ListBox::Selected(int index) {
    EnsureLoaded();
    RequireRow(index, 381);
    return list()->selectionModel()->isSelected(RowIndex(index));
}

// In the multi-choice modes, a row is selected or deselected without moving the current row. In
// single-choice mode, the call goes through SetListIndex, and deselecting a row that is not the
// chosen one does nothing.
void ListBox::SetSelected(int index, bool selected) {
    EnsureLoaded();
    RequireRow(index, 381);
    if (multiSelect_ != 0)
        list()->selectionModel()->select(RowIndex(index),
                                         selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    else if (selected) SetListIndex(index);
    else if (ListIndex() == index) SetListIndex(-1);
}

// The model has one column, so each selected row gives one index.
int ListBox::SelCount() {
    EnsureLoaded();
    return static_cast<int>(list()->selectionModel()->selectedIndexes().size());
}

int ListBox::ItemData(int index) {
    EnsureLoaded();
    RequireRow(index, 381);
    return data_[index];
}

void ListBox::SetItemData(int index, int data) {
    EnsureLoaded();
    RequireRow(index, 381);
    data_[index] = data;
}

int ListBox::NewIndex() {
    EnsureLoaded();
    return newIndex_;
}

// Reads the row under a point just inside the top-left corner of the view; an empty list gives 0.
int ListBox::TopIndex() {
    EnsureLoaded();
    const QModelIndex top = list()->indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void ListBox::SetTopIndex(int index) {
    EnsureLoaded();
    RequireRow(index, 380);
    list()->scrollTo(RowIndex(index), QAbstractItemView::PositionAtTop);
}

bool ListBox::Sorted() {
    EnsureLoaded();
    return sorted_;
}

// Turning sorting off keeps the present order. Turning it on rebuilds the order by inserting each
// row after its equals, so equal rows keep their order, and each row's data travels with it at the
// same position. The selection is cleared under Quiet, so no Click fires.
void ListBox::SetSorted(bool sorted) {
    EnsureLoaded();
    sorted_ = sorted;
    if (!sorted || rows_->Count() < 2) return;
    // Each row keeps its item data as it moves.
    QStringList items;
    QList<int> data;
    const QStringList unsorted = Items();
    for (qsizetype i = 0; i < unsorted.size(); ++i) {
        const int position = SortedInsertPosition(items, unsorted[i]);
        items.insert(position, unsorted[i]);
        data.insert(position, data_.value(i));
    }
    Quiet quiet(quiet_);
    list()->selectionModel()->clear();
    rows_->Reset(items);
    data_ = data;
}

int ListBox::MultiSelect() {
    EnsureLoaded();
    return multiSelect_;
}

// 0 is one choice, 1 lets each click toggle a row, and 2 extends the choice with Shift and Ctrl;
// any other mode raises 380.
void ListBox::SetMultiSelect(int mode) {
    EnsureLoaded();
    if (mode < 0 || mode > 2) rt::Raise(380);
    multiSelect_ = mode;
    list()->setSelectionMode(mode == 0   ? QAbstractItemView::SingleSelection
                             : mode == 1 ? QAbstractItemView::MultiSelection
                                         : QAbstractItemView::ExtendedSelection);
}

bool ListBox::IntegralHeight() {
    EnsureLoaded();
    return integral_;
}

// Applying the geometry again makes FitGeometry use the new setting at once.
void ListBox::SetIntegralHeight(bool integral) {
    EnsureLoaded();
    integral_ = integral;
    ApplyGeometry();
}

// Copies settings only, not rows; SetMultiSelect is used so that the widget's selection mode
// changes too.
void ListBox::CopyFrom(Control& lowest) {
    auto& other = static_cast<ListBox&>(lowest);
    sorted_ = other.sorted_;
    integral_ = other.integral_;
    SetMultiSelect(other.multiSelect_);
    WidgetControl::CopyFrom(lowest);
}

// An indexed property read without an index raises through RequireIndex; a name not listed here
// goes to WidgetControl.
bool ListBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("list")) value = forms::internal::Text(List(RequireIndex(index)));
    else if (name == QLatin1String("listcount")) value = Long(ListCount());
    else if (name == QLatin1String("listindex")) value = Long(ListIndex());
    else if (name == QLatin1String("text")) value = forms::internal::Text(Text());
    else if (name == QLatin1String("selected")) value = Bool(Selected(RequireIndex(index)));
    else if (name == QLatin1String("selcount")) value = Long(SelCount());
    else if (name == QLatin1String("itemdata")) value = Long(ItemData(RequireIndex(index)));
    else if (name == QLatin1String("newindex")) value = Long(newIndex_);
    else if (name == QLatin1String("topindex")) value = Long(TopIndex());
    else if (name == QLatin1String("sorted")) value = Bool(sorted_);
    else if (name == QLatin1String("multiselect")) value = Long(multiSelect_);
    else if (name == QLatin1String("integralheight")) value = Bool(integral_);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

// Reads of count, text, selection count and NewIndex exist, but writing them raises 383.
bool ListBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("list")) SetList(RequireIndex(index), value.CStr());
    else if (name == QLatin1String("listindex")) SetListIndex(value.CLng());
    else if (name == QLatin1String("selected")) SetSelected(RequireIndex(index), value.CBool());
    else if (name == QLatin1String("itemdata")) SetItemData(RequireIndex(index), value.CLng());
    else if (name == QLatin1String("topindex")) SetTopIndex(value.CLng());
    else if (name == QLatin1String("sorted")) SetSorted(value.CBool());
    else if (name == QLatin1String("multiselect")) SetMultiSelect(value.CInt());
    else if (name == QLatin1String("integralheight")) SetIntegralHeight(value.CBool());
    else if (name == QLatin1String("listcount") || name == QLatin1String("text") || name == QLatin1String("selcount") ||
             name == QLatin1String("newindex"))
        rt::Raise(383, QStringLiteral("Property is read-only"));
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

// ---------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox(Container& container, QString name, ArraySlot slot) : WidgetControl(container, std::move(name), slot) {}

QComboBox* ComboBox::combo() { return static_cast<QComboBox*>(widget()); }

// Puts the style, sorting and NewIndex back to their defaults before the base Attach runs.
void ComboBox::Attach() {
    sorted_ = false;
    style_ = vbComboDropdown;
    newIndex_ = -1;
    quiet_ = 0;
    WidgetControl::Attach();
}

// Only the dropdown-list style is not editable. NoInsert keeps Enter from adding the typed text as
// an item. Change fires only on textEdited, which comes from the user typing, so SetText fires
// Change itself.
QWidget* ComboBox::MakeWidget(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(style_ != vbComboDropdownList);
    combo->setInsertPolicy(QComboBox::NoInsert);
    const rt::Life::Token token = LifeToken();
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this, token] {
        if (!token.Gone() && quiet_ == 0) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    if (QLineEdit* edit = combo->lineEdit()) {
        QObject::connect(edit, &QLineEdit::textEdited, combo, [this, token] {
            if (!token.Gone()) Fire("Change", OnChange, &ControlArrayBase::OnChange);
        });
    }
    return combo;
}

QStringList ComboBox::Items() {
    QStringList items;
    for (int i = 0; i < combo()->count(); ++i) items << combo()->itemText(i);
    return items;
}

// Follows the same position rules and errors as ListBox::AddItem. The current index and text are
// saved first, so that after an insert into an empty box nothing is chosen and an editable box
// keeps its typed text.
void ComboBox::AddItem(const QString& item, std::optional<int> index) {
    EnsureLoaded();
    int position = combo()->count();
    if (index) {
        if (*index < 0 || *index > combo()->count()) rt::Raise(5);
        position = *index;
    } else if (sorted_) {
        QComboBox* box = combo();
        position = SortedPosition(box->count(), item, [box](qsizetype i) { return box->itemText(int(i)); });
    }
    Quiet quiet(quiet_);
    const int before = combo()->currentIndex();
    const QString text = combo()->currentText();
    combo()->insertItem(position, item);
    // Qt selects the first item added to an empty combo box; the list has no choice yet.
    if (before < 0) {
        combo()->setCurrentIndex(-1);
        if (combo()->isEditable()) combo()->setEditText(text);
    }
    newIndex_ = position;
}

// Removal is quiet, so a change of the current index fires no Click, and NewIndex is left as it
// was.
void ComboBox::RemoveItem(int index) {
    EnsureLoaded();
    if (index < 0 || index >= combo()->count()) rt::Raise(5);
    Quiet quiet(quiet_);
    combo()->removeItem(index);
}

// The edit text is emptied too, so an editable box shows nothing afterwards.
void ComboBox::Clear() {
    EnsureLoaded();
    Quiet quiet(quiet_);
    combo()->clear();
    if (combo()->isEditable()) combo()->setEditText(QString());
    newIndex_ = -1;
}

QString ComboBox::List(int index) {
    EnsureLoaded();
    if (index < 0 || index >= combo()->count()) return {};
    return combo()->itemText(index);
}

void ComboBox::SetList(int index, const QString& item) {
    EnsureLoaded();
    if (index < 0 || index >= combo()->count()) rt::Raise(381);
    combo()->setItemText(index, item);
}

int ComboBox::ListCount() {
    EnsureLoaded();
    return combo()->count();
}

int ComboBox::ListIndex() {
    EnsureLoaded();
    return combo()->currentIndex();
}

// Not quiet, so Click fires through currentIndexChanged when the index changes.
void ComboBox::SetListIndex(int index) {
    EnsureLoaded();
    if (index < -1 || index >= combo()->count()) rt::Raise(380);
    combo()->setCurrentIndex(index);
}

QString ComboBox::Text() {
    EnsureLoaded();
    return combo()->currentText();
}

// A box that is not editable accepts only the exact text of an item, which it chooses, and raises
// 383 otherwise. An editable box does nothing for unchanged text and otherwise fires Change.
void ComboBox::SetText(const QString& text) {
    EnsureLoaded();
    if (!combo()->isEditable()) {
        const int row = combo()->findText(text, Qt::MatchExactly);
        if (row < 0) rt::Raise(383, QStringLiteral("'Text' property is read-only"));
        combo()->setCurrentIndex(row);
        return;
    }
    if (text == combo()->currentText()) return;
    combo()->setEditText(text);
    Fire("Change", OnChange, &ControlArrayBase::OnChange);
}

// A row without data reads as 0.
int ComboBox::ItemData(int index) {
    EnsureLoaded();
    if (index < 0 || index >= combo()->count()) rt::Raise(381);
    return combo()->itemData(index).toInt();
}

void ComboBox::SetItemData(int index, int data) {
    EnsureLoaded();
    if (index < 0 || index >= combo()->count()) rt::Raise(381);
    combo()->setItemData(index, data);
}

int ComboBox::NewIndex() {
    EnsureLoaded();
    return newIndex_;
}

bool ComboBox::Sorted() {
    EnsureLoaded();
    return sorted_;
}

// Only later AddItem calls follow the setting; the present rows are not re-sorted.
void ComboBox::SetSorted(bool sorted) {
    EnsureLoaded();
    sorted_ = sorted;
}

int ComboBox::Style() {
    EnsureLoaded();
    return style_;
}

// The editable state is set when the widget is made, so a new style needs a new widget. The texts
// and current index are read first, then put into the new widget under Quiet so no Click fires.
void ComboBox::SetStyle(int style) {
    EnsureLoaded();
    if (style < vbComboDropdown || style > vbComboDropdownList) rt::Raise(380);
    if (style == style_) return;
    const QStringList items = Items();
    const int index = combo()->currentIndex();
    style_ = style;
    RecreateWidget();
    Quiet quiet(quiet_);
    combo()->addItems(items);
    combo()->setCurrentIndex(index);
}

// SetStyle makes a new widget only when the style differs.
void ComboBox::CopyFrom(Control& lowest) {
    auto& other = static_cast<ComboBox&>(lowest);
    sorted_ = other.sorted_;
    SetStyle(other.style_);
    WidgetControl::CopyFrom(lowest);
}

bool ComboBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("list")) value = forms::internal::Text(List(RequireIndex(index)));
    else if (name == QLatin1String("listcount")) value = Long(ListCount());
    else if (name == QLatin1String("listindex")) value = Long(ListIndex());
    else if (name == QLatin1String("text")) value = forms::internal::Text(Text());
    else if (name == QLatin1String("itemdata")) value = Long(ItemData(RequireIndex(index)));
    else if (name == QLatin1String("newindex")) value = Long(newIndex_);
    else if (name == QLatin1String("sorted")) value = Bool(sorted_);
    else if (name == QLatin1String("style")) value = Long(style_);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

// Writing Text goes through SetText, so it follows its rules for non-editable boxes.
bool ComboBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("list")) SetList(RequireIndex(index), value.CStr());
    else if (name == QLatin1String("listindex")) SetListIndex(value.CLng());
    else if (name == QLatin1String("text")) SetText(value.CStr());
    else if (name == QLatin1String("itemdata")) SetItemData(RequireIndex(index), value.CLng());
    else if (name == QLatin1String("sorted")) SetSorted(value.CBool());
    else if (name == QLatin1String("style")) SetStyle(value.CInt());
    else if (name == QLatin1String("listcount") || name == QLatin1String("newindex"))
        rt::Raise(383, QStringLiteral("Property is read-only"));
    else return WidgetControl::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
