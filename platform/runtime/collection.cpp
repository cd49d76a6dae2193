#include "platform/runtime/collection.h"

#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

namespace rt {

Collection::Collection(const Collection& other) : Object(other) {
    items_.reserve(other.items_.size());
    for (const auto& e : other.items_) {
        auto copy = std::make_shared<Entry>(*e);
        if (!copy->key.isEmpty()) byKey_.insert(FoldKey(copy->key), copy);
        items_.push_back(std::move(copy));
    }
}

Collection& Collection::operator=(const Collection& other) {
    if (this != &other) {
        Collection copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QString Collection::FoldKey(const QString& key) {
    // Most keys (names of files) are ASCII without capitals, which fold to themselves.
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'A' && u <= u'Z')) return FoldCase(key);
    }
    return key;
}

void Collection::insertAt(size_t pos, const Variant& item, const QString& key) {
    auto entry = std::make_shared<Entry>(Entry{item, key});
    if (!key.isEmpty()) {
        // One lookup: a missing key gets an empty slot, which every keyed entry fills.
        std::shared_ptr<Entry>& slot = byKey_[FoldKey(key)];
        if (slot) Raise(457);
        slot = entry;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

size_t Collection::positionOfKey(const QString& folded) const {
    const auto it = byKey_.constFind(folded);
    if (it == byKey_.constEnd()) Raise(5);
    const Entry* wanted = it.value().get();
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == wanted) return i;
    }
    Raise(5);  // not reached: every keyed entry is in the list
}

void Collection::Add(const Variant& item, const QString& key, int before, int after) {
    if (before != 0 && after != 0) Raise(5);
    const int count = Count();
    if (before != 0) {
        if (before < 1 || before > count) Raise(5);
        insertAt(static_cast<size_t>(before - 1), item, key);
    } else if (after != 0) {
        if (after < 1 || after > count) Raise(5);
        insertAt(static_cast<size_t>(after), item, key);
    } else {
        insertAt(items_.size(), item, key);
    }
}

void Collection::AddBeforeKey(const Variant& item, const QString& key, const QString& beforeKey) {
    insertAt(positionOfKey(FoldKey(beforeKey)), item, key);
}

void Collection::AddAfterKey(const Variant& item, const QString& key, const QString& afterKey) {
    insertAt(positionOfKey(FoldKey(afterKey)) + 1, item, key);
}

const Variant& Collection::Item(int index) const {
    if (index < 1 || index > Count()) Raise(9);
    return items_[static_cast<size_t>(index - 1)]->value;
}

const Variant& Collection::Item(const QString& key) const {
    const auto it = byKey_.constFind(FoldKey(key));
    if (key.isEmpty() || it == byKey_.constEnd()) Raise(5);
    return it.value()->value;
}

void Collection::Remove(int index) {
    if (index < 1 || index > Count()) Raise(9);
    const auto pos = items_.begin() + (index - 1);
    if (!(*pos)->key.isEmpty()) byKey_.remove(FoldKey((*pos)->key));
    items_.erase(pos);
}

void Collection::Remove(const QString& key) {
    if (key.isEmpty()) Raise(5);
    const QString folded = FoldKey(key);
    const size_t pos = positionOfKey(folded);
    byKey_.remove(folded);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
}

QString Collection::KeyOf(int index) const {
    if (index < 1 || index > Count()) Raise(9);
    return items_[static_cast<size_t>(index - 1)]->key;
}

bool Collection::Contains(const QString& key) const {
    return !key.isEmpty() && byKey_.contains(FoldKey(key));
}

void Collection::Clear() {
    items_.clear();
    byKey_.clear();
}

void Collection::Reserve(int count) {
    if (count <= 0) return;
    const size_t wanted = items_.size() + static_cast<size_t>(count);
    items_.reserve(wanted);
    byKey_.reserve(static_cast<qsizetype>(wanted));
}

void Collection::SetItem(int index, const Variant& item) {
    if (index < 1 || index > Count()) Raise(9);
    items_[static_cast<size_t>(index - 1)]->value = item;
}

}  // namespace rt
