/*
 * PropertyObject turns a pair of name-keyed getter and setter functions into an object whose
 * property access raises runtime errors: 91 once the life token is gone, 438 for a name neither
 * function takes, 383 for a name only the getter takes. MakePartCollection builds one with only a
 * getter that answers Count and Item(i) from the two functions it is given.
 */
#include "platform/forms/parts.h"

#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

namespace forms {

PropertyObject::PropertyObject(rt::Life::Token life, Getter get, Setter set)
    : life_(std::move(life)), get_(std::move(get)), set_(std::move(set)) {}

rt::Variant PropertyObject::Get(const QString& property, std::optional<int> index) {
    if (life_.Gone()) rt::Raise(91);
    rt::Variant value;
    if (!get_ || !get_(property.toLower(), index, value)) rt::Raise(438);
    return value;
}

void PropertyObject::Set(const QString& property, const rt::Variant& value, std::optional<int> index) {
    if (life_.Gone()) rt::Raise(91);
    const QString name = property.toLower();
    // The setter wins when it takes the name; otherwise the getter is asked, into a throwaway
    // value, only to tell read-only names from unknown ones.
    if (set_ && set_(name, index, value)) return;
    // A name it can read but not write.
    rt::Variant ignored;
    if (get_ && get_(name, index, ignored)) rt::Raise(383, QStringLiteral("Property is read-only"));
    rt::Raise(438);
}

void CheckPartIndex(int index, int count) {
    if (index < 1 || index > count) rt::Raise(35600, QStringLiteral("Index out of bounds"));
}

rt::ObjectRef MakePartCollection(rt::Life::Token life, std::function<int()> count,
                                 std::function<rt::ObjectRef(int index)> item) {
    // With no setter given, setting Count or Item always ends in 383 through Set, and any other
    // name in 438.
    auto get = [count = std::move(count), item = std::move(item)](const QString& name, std::optional<int> index,
                                                                  rt::Variant& value) {
        if (name == QLatin1String("count")) {
            // count() is called on every read, so Count and the bounds check follow the parts the
            // control has now.
            value = internal::Long(count());
        } else if (name == QLatin1String("item")) {
            const int i = internal::RequireIndex(index);
            CheckPartIndex(i, count());
            value = rt::Variant(item(i));
        } else {
            return false;
        }
        return true;
    };
    return std::make_shared<PropertyObject>(std::move(life), std::move(get));
}

}  // namespace forms
