#pragma once
// The run time's Collection: an ordered list of variant values, indexed from 1, with
// optional unique keys that compare without regard to case.
#include "platform/runtime/variant.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace rt {

class Collection : public Object {
public:
    Collection() = default;
    // A copy holds its own entries: changing one collection never changes the other.
    Collection(const Collection& other);
    Collection& operator=(const Collection& other);
    // A collection moved from is empty.
    Collection(Collection&& other) noexcept;
    Collection& operator=(Collection&& other) noexcept;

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
    // An entry stays where it was made until it is removed, so that a value handed out
    // by reference outlives the adding of others. Entries are made in blocks: adding
    // an item allocates nothing of its own.
    struct Entry {
        Variant value;
        QString key;     // as given
        QString folded;  // the folded key, kept only when folding changes more than A to Z
        uint64_t hash = 0;
    };
    struct KeyForm;

    static KeyForm FormOf(const QString& key);
    static bool SameKey(const Entry& entry, const KeyForm& form);

    Entry* find(const KeyForm& form) const;
    Entry* findKey(const QString& key) const;  // null for "" or a key not held
    Entry* newEntry();
    void release(Entry* entry);
    void index(Entry* entry);
    void unindex(const Entry* entry);
    void growIndex(size_t keys);
    void insertAt(size_t pos, const Variant& item, const QString& key);
    size_t positionOf(const Entry* entry) const;
    void swapStorage(Collection& other) noexcept;

    std::vector<Entry*> items_;                   // in order
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    size_t usedInLastBlock_ = 0;
    size_t lastBlockSize_ = 0;
    std::vector<Entry*> free_;                    // entries of removed items, made again
    // Keyed entries by the hash of their folded key, open addressing with linear
    // probing; empty or a power of two in size, never more than half full. Each slot
    // holds the hash too, so that a probe looks at no entry whose hash differs.
    struct Slot {
        Entry* entry = nullptr;
        uint64_t hash = 0;
    };
    std::vector<Slot> slots_;
    size_t keyed_ = 0;
};

using CollectionRef = std::shared_ptr<Collection>;
inline CollectionRef NewCollection() { return std::make_shared<Collection>(); }

}  // namespace rt
