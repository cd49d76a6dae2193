#pragma once
// The parts of a list view, a toolbar and a tab strip, reached by name: the control
// hands out a collection of its parts (ColumnHeaders, Buttons, ButtonMenus, Tabs) as an
// object that gives Count and Item(i), counted from 1, and each part gives its texts.
//
//   auto headers = listView.Get("ColumnHeaders").As<forms::PropertyObject>();
//   for (int i = 1; i <= headers->Get("Count").CLng(); ++i)
//       headers->Get("Item", i).As<forms::PropertyObject>()->Set("Text", "...");
#include "platform/runtime/life.h"
#include "platform/runtime/variant.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace forms {

// An object behind a control's property. Names ignore case; an unknown one raises 438,
// a read-only one set raises 383. It belongs to one load of the control's form: once
// the form has unloaded, every access raises 91.
class PropertyObject : public rt::Object {
public:
    // Given the name in lower case; false for a name the object does not have.
    using Getter = std::function<bool(const QString& name, std::optional<int> index, rt::Variant& value)>;
    using Setter = std::function<bool(const QString& name, std::optional<int> index, const rt::Variant& value)>;

    PropertyObject(rt::Life::Token life, Getter get, Setter set = {});

    rt::Variant Get(const QString& property, std::optional<int> index = std::nullopt);
    void Set(const QString& property, const rt::Variant& value, std::optional<int> index = std::nullopt);

private:
    rt::Life::Token life_;
    Getter get_;
    Setter set_;
};

// A collection of parts: Count, and Item(i) for i from 1 to Count. Count is read-only.
rt::ObjectRef MakePartCollection(rt::Life::Token life, std::function<int()> count,
                                 std::function<rt::ObjectRef(int index)> item);

// Raises 35600 ("Index out of bounds") unless 1 <= index <= count.
void CheckPartIndex(int index, int count);

}  // namespace forms
