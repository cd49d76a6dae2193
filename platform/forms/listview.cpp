/*
 * Keeps each column header's text and twips width in headers_ and mirrors them onto the
 * QTreeWidget's header. Changing one header's text or width touches only that section, while
 * adding, clearing and copying rebuild every column through ApplyHeaders. The public accessors
 * call EnsureLoaded first and, for one header, check its 1-based index with CheckPartIndex. By
 * name, ColumnHeaders yields a collection whose header objects read and write through those same
 * accessors.
 */
#include "platform/forms/listview.h"

#include "platform/forms/internal.h"
#include "platform/forms/parts.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace forms {

using namespace internal;

ListView::ListView(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

QTreeWidget* ListView::tree() { return static_cast<QTreeWidget*>(widget()); }

void ListView::Attach() {
    // Headers start empty at every attach, before the base attach runs.
    headers_.clear();
    WidgetControl::Attach();
}

QWidget* ListView::MakeWidget(QWidget* parent) {
    auto* view = new QTreeWidget(parent);
    view->setRootIsDecorated(false);
    // No columns until a header is added, and the last section does not stretch, so each column
    // keeps the width it was given.
    view->setColumnCount(0);
    view->header()->setStretchLastSection(false);
    return view;
}

void ListView::ApplyHeaders() {
    QTreeWidget* view = tree();
    // The column count follows headers_, so columns past the list's end go; then every header's
    // text and width are set again.
    view->setColumnCount(static_cast<int>(headers_.size()));
    QTreeWidgetItem* header = view->headerItem();
    for (size_t i = 0; i < headers_.size(); ++i) {
        const int column = static_cast<int>(i);
        header->setText(column, headers_[i].text);
        view->header()->resizeSection(column, TwipsToPixelsX(headers_[i].width));
    }
}

int ListView::AddColumnHeader(const QString& text, double width) {
    EnsureLoaded();
    // A negative width raises 380 before anything is stored.
    if (width < 0) rt::Raise(380);
    headers_.push_back({text, width});
    ApplyHeaders();
    // The index counts from 1: with two headers, the next add returns 3.
    return static_cast<int>(headers_.size());
}

int ListView::ColumnHeaderCount() {
    EnsureLoaded();
    return static_cast<int>(headers_.size());
}

QString ListView::ColumnHeaderText(int index) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(headers_.size()));
    // Index 1 is headers_[0].
    return headers_[index - 1].text;
}

void ListView::SetColumnHeaderText(int index, const QString& text) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(headers_.size()));
    headers_[index - 1].text = text;
    tree()->headerItem()->setText(index - 1, text);
}

double ListView::ColumnHeaderWidth(int index) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(headers_.size()));
    return headers_[index - 1].width;
}

void ListView::SetColumnHeaderWidth(int index, double width) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(headers_.size()));
    if (width < 0) rt::Raise(380);
    headers_[index - 1].width = width;
    tree()->header()->resizeSection(index - 1, TwipsToPixelsX(width));
}

void ListView::ClearColumnHeaders() {
    EnsureLoaded();
    headers_.clear();
    ApplyHeaders();
}

void ListView::CopyFrom(Control& lowest) {
    // Headers are copied and shown before the base copy runs.
    headers_ = static_cast<ListView&>(lowest).headers_;
    ApplyHeaders();
    WidgetControl::CopyFrom(lowest);
}

rt::ObjectRef ListView::HeaderObject(int index) {
    // Each header object keeps only its index and goes through the checked accessors, so after
    // ClearColumnHeaders its reads and writes raise 35600.
    auto get = [this, index](const QString& name, std::optional<int>, rt::Variant& value) {
        if (name == QLatin1String("text")) value = Text(ColumnHeaderText(index));
        else if (name == QLatin1String("width")) value = Single(ColumnHeaderWidth(index));
        else if (name == QLatin1String("index")) value = Long(index);
        else return false;
        return true;
    };
    auto set = [this, index](const QString& name, std::optional<int>, const rt::Variant& value) {
        if (name == QLatin1String("text")) SetColumnHeaderText(index, value.CStr());
        else if (name == QLatin1String("width")) SetColumnHeaderWidth(index, value.CDbl());
        else return false;
        return true;
    };
    return std::make_shared<PropertyObject>(LifeToken(), get, set);
}

bool ListView::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("columnheaders")) {
        // The count and item lambdas read headers_ at each call, so the collection follows later
        // adds and clears.
        value = rt::Variant(MakePartCollection(
            LifeToken(), [this] { return static_cast<int>(headers_.size()); },
            [this](int i) { return HeaderObject(i); }));
        return true;
    }
    return WidgetControl::GetProperty(name, index, value);
}

bool ListView::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    // ColumnHeaders cannot be assigned, though its headers' properties can.
    if (name == QLatin1String("columnheaders")) rt::Raise(383, QStringLiteral("Property is read-only"));
    return WidgetControl::SetProperty(name, index, value);
}

}  // namespace forms
