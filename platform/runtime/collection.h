#pragma once
// The run time's Collection: an ordered list of variant values, indexed from 1, with
// optional unique keys that compare without regard to case.
#include "platform/runtime/variant.h"

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace rt {

class Collection : public Object {
public:
    Collection() = default;
    // A copy holds its own entries: changing one collection never changes the other.
    Collection(const Collection& other);
    Collection& operator=(const Collection& other);
    Collection(Collection&&) noexcept = default;
    Collection& operator=(Collection&&) noexcept = default;

    int Count() const { return static_cast<int>(items_.size()); }

    // Adds Item under Key ("" for none). Before/After name a 1-based position (0: not
    // given). A key already held raises 457; a bad position raises 5.
    void Add(const Variant& item, const QString& key = {}, int before = 0, int after = 0);
    void AddBeforeKey(const Variant& item, const QString& key, const QString& beforeKey);
    void AddAfterKey(const Variant& item, const QString& key, const QString& afterKey);

    const Variant& Item(int index) const;          // raises 9 out of range
    const Variant& Item(const QString& key) const; // raises 5 when the key is missing
    void Remove(int index);                        // raises 9
    void Remove(const QString& key);               // raises 5

    // Reading an item's key, and a presence test that raises nothing (for callers that
    // would otherwise trap error 5).
    QString KeyOf(int index) const;                // "" when it has none; raises 9
    bool Contains(const QString& key) const;
    void Clear();
    // Room for about that many more items, so that filling a large collection does not
    // grow its key index step by step.
    void Reserve(int count);

    // Replace the value at a position, keeping its key (used by helpers that swap items).
    void SetItem(int index, const Variant& item);

    static QString FoldKey(const QString& key);

private:
    struct Entry {
        Variant value;
        QString key;  // as given
    };
    void insertAt(size_t pos, const Variant& item, const QString& key);
    size_t positionOfKey(const QString& folded) const;

    std::vector<std::shared_ptr<Entry>> items_;
    QHash<QString, std::shared_ptr<Entry>> byKey_;  // folded key -> entry
};

using CollectionRef = std::shared_ptr<Collection>;
inline CollectionRef NewCollection() { return std::make_shared<Collection>(); }

}  // namespace rt
