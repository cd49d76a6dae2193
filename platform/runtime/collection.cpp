#include "platform/runtime/collection.h"

#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>
#include <utility>

namespace rt {

namespace {

constexpr size_t kFirstBlock = 4;
constexpr size_t kLargestBlock = 4096;

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

constexpr uint64_t kLanes = 0x0001000100010001ull;  // one in each of four UTF-16 units
constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ull;   // set in a unit of 0x80 or more

// Four units of plain ASCII with A to Z lowered, all at once: a unit below 0x80 plus
// 0x3F reaches 0x80 from "A" on, plus 0x25 from "Z" + 1 on, and never carries over.
uint64_t LowerFour(uint64_t w) {
    const uint64_t fromA = (w + 0x3F * kLanes) & (0x80 * kLanes);
    const uint64_t pastZ = (w + 0x25 * kLanes) & (0x80 * kLanes);
    return w | ((fromA & ~pastZ) >> 2);
}

uint64_t Mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint64_t Seed() {
    static const uint64_t seed = 0xcbf29ce484222325ull ^ uint64_t(QHashSeed::globalSeed());
    return seed;
}

uint64_t Finish(uint64_t h, qsizetype size) {
    h = Mix(h, uint64_t(size));
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// The hash of a folded key, four units at a time. `lower`: the units are plain ASCII
// not yet folded, and A to Z are lowered on the way (folding leaves none of them, so a
// folded key and its plain ASCII equal hash alike).
uint64_t HashOf(const char16_t* units, qsizetype size, bool lower) {
    uint64_t h = Seed();
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        uint64_t w;
        std::memcpy(&w, units + i, sizeof w);
        h = Mix(h, lower ? LowerFour(w) : w);
    }
    if (i < size) {
        uint64_t w = 0;
        for (qsizetype k = size - 1; k >= i; --k) w = w << 16 | units[k];
        h = Mix(h, lower ? LowerFour(w) : w);
    }
    return Finish(h, size);
}

// Whether every unit is below 0x80.
bool PlainAscii(const char16_t* units, qsizetype size) {
    qsizetype i = 0;
    uint64_t any = 0;
    for (; i + 4 <= size; i += 4) {
        uint64_t w;
        std::memcpy(&w, units + i, sizeof w);
        any |= w;
    }
    for (; i < size; ++i) any |= units[i];
    return (any & kHigh) == 0;
}

const char16_t* UnitsOf(const QString& s) { return reinterpret_cast<const char16_t*>(s.constData()); }

}  // namespace

// A key as it compares: its units with A to Z lowered, which for plain ASCII is the
// folded key; any other key is folded once, here.
struct Collection::KeyForm {
    QString folded;  // null for plain ASCII
    const char16_t* units;
    qsizetype size;
    uint64_t hash;
};

Collection::KeyForm Collection::FormOf(const QString& key) {
    const char16_t* units = UnitsOf(key);
    const qsizetype size = key.size();
    if (PlainAscii(units, size)) return {QString(), units, size, HashOf(units, size, true)};
    KeyForm form{FoldCase(key), nullptr, size, 0};
    form.units = UnitsOf(form.folded);
    form.size = form.folded.size();
    form.hash = HashOf(form.units, form.size, false);
    return form;
}

bool Collection::SameKey(const Entry& entry, const KeyForm& form) {
    const QString& mine = entry.folded.isNull() ? entry.key : entry.folded;
    if (mine.size() != form.size) return false;
    const char16_t* units = UnitsOf(mine);
    for (qsizetype i = 0; i < form.size; ++i)
        if (LowerAscii(units[i]) != LowerAscii(form.units[i])) return false;
    return true;
}

QString Collection::FoldKey(const QString& key) {
    // Most keys (names of files) are ASCII without capitals, which fold to themselves.
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'A' && u <= u'Z')) return FoldCase(key);
    }
    return key;
}

Collection::Collection(const Collection& other) : Object(other) {
    items_.reserve(other.items_.size());
    growIndex(other.keyed_);
    for (const Entry* from : other.items_) {
        Entry* entry = newEntry();
        *entry = *from;
        if (!entry->key.isEmpty()) index(entry);
        items_.push_back(entry);
    }
}

Collection& Collection::operator=(const Collection& other) {
    if (this != &other) {
        Collection copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Collection::Collection(Collection&& other) noexcept { swapStorage(other); }

Collection& Collection::operator=(Collection&& other) noexcept {
    if (this != &other) {
        // The old entries go last: a value's end may run code that looks at this collection.
        Collection old(std::move(*this));
        swapStorage(other);
    }
    return *this;
}

// Every member that holds the entries, once: a moved-from collection is an empty one.
void Collection::swapStorage(Collection& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(blocks_, other.blocks_);
    std::swap(usedInLastBlock_, other.usedInLastBlock_);
    std::swap(lastBlockSize_, other.lastBlockSize_);
    std::swap(free_, other.free_);
    std::swap(slots_, other.slots_);
    std::swap(keyed_, other.keyed_);
}

Collection::Entry* Collection::newEntry() {
    if (!free_.empty()) {
        Entry* entry = free_.back();
        free_.pop_back();
        return entry;
    }
    if (blocks_.empty() || usedInLastBlock_ == lastBlockSize_) {
        // Each block as large as all before it: a few blocks for any size.
        lastBlockSize_ = std::clamp(items_.size(), kFirstBlock, kLargestBlock);
        blocks_.push_back(std::make_unique<Entry[]>(lastBlockSize_));
        usedInLastBlock_ = 0;
    }
    return &blocks_.back()[usedInLastBlock_++];
}

void Collection::release(Entry* entry) {
    // What the entry held goes now, not when the collection does.
    *entry = Entry();
    free_.push_back(entry);
}

Collection::Entry* Collection::find(const KeyForm& form) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = form.hash & mask; slots_[i].entry; i = (i + 1) & mask)
        if (slots_[i].hash == form.hash && SameKey(*slots_[i].entry, form)) return slots_[i].entry;
    return nullptr;
}

Collection::Entry* Collection::findKey(const QString& key) const {
    if (key.isEmpty() || keyed_ == 0) return nullptr;
    return find(FormOf(key));
}

void Collection::growIndex(size_t keys) {
    if (keys * 2 <= slots_.size()) return;
    size_t size = 16;
    while (keys * 2 > size) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    const size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (!slot.entry) continue;
        size_t i = slot.hash & mask;
        while (slots_[i].entry) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void Collection::index(Entry* entry) {
    growIndex(keyed_ + 1);
    const size_t mask = slots_.size() - 1;
    size_t i = entry->hash & mask;
    while (slots_[i].entry) i = (i + 1) & mask;
    slots_[i] = {entry, entry->hash};
    ++keyed_;
}

void Collection::unindex(const Entry* entry) {
    const size_t mask = slots_.size() - 1;
    size_t hole = entry->hash & mask;
    while (slots_[hole].entry != entry) hole = (hole + 1) & mask;
    // The entries after the hole that would no longer be found move back into it.
    for (size_t next = (hole + 1) & mask; slots_[next].entry; next = (next + 1) & mask) {
        const size_t home = slots_[next].hash & mask;
        const bool reachable = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (reachable) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot();
    --keyed_;
}

void Collection::insertAt(size_t pos, const Variant& item, const QString& key) {
    KeyForm form{};
    if (!key.isEmpty()) {
        form = FormOf(key);
        if (find(form)) Raise(457);
    }
    // Made before anything moves: the item may be a value of this collection.
    Entry* entry = newEntry();
    entry->value = item;
    if (!key.isEmpty()) {
        entry->key = key;
        entry->folded = std::move(form.folded);
        entry->hash = form.hash;
    }
    try {
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), entry);
    } catch (...) {
        release(entry);
        throw;
    }
    if (!key.isEmpty()) index(entry);
}

size_t Collection::positionOf(const Entry* entry) const {
    const auto it = std::find(items_.begin(), items_.end(), entry);
    if (it == items_.end()) Raise(5);  // not reached: every keyed entry is in the list
    return static_cast<size_t>(it - items_.begin());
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
    const Entry* at = findKey(beforeKey);
    if (!at) Raise(5);
    insertAt(positionOf(at), item, key);
}

void Collection::AddAfterKey(const Variant& item, const QString& key, const QString& afterKey) {
    const Entry* at = findKey(afterKey);
    if (!at) Raise(5);
    insertAt(positionOf(at) + 1, item, key);
}

const Variant& Collection::Item(int index) const {
    if (index < 1 || index > Count()) Raise(9);
    return items_[static_cast<size_t>(index - 1)]->value;
}

const Variant& Collection::Item(const QString& key) const {
    const Entry* entry = findKey(key);
    if (!entry) Raise(5);
    return entry->value;
}

void Collection::Remove(int index) {
    if (index < 1 || index > Count()) Raise(9);
    const auto pos = items_.begin() + (index - 1);
    Entry* entry = *pos;
    if (!entry->key.isEmpty()) unindex(entry);
    items_.erase(pos);
    release(entry);
}

void Collection::Remove(const QString& key) {
    Entry* entry = findKey(key);
    if (!entry) Raise(5);
    const size_t pos = positionOf(entry);
    unindex(entry);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
    release(entry);
}

QString Collection::KeyOf(int index) const {
    if (index < 1 || index > Count()) Raise(9);
    return items_[static_cast<size_t>(index - 1)]->key;
}

bool Collection::Contains(const QString& key) const { return findKey(key) != nullptr; }

void Collection::Clear() {
    // Emptied before the values end, as the move does.
    Collection old(std::move(*this));
}

void Collection::Reserve(int count) {
    if (count <= 0) return;
    const size_t wanted = items_.size() + static_cast<size_t>(count);
    items_.reserve(wanted);
    growIndex(keyed_ + static_cast<size_t>(count));
}

void Collection::SetItem(int index, const Variant& item) {
    if (index < 1 || index > Count()) Raise(9);
    items_[static_cast<size_t>(index - 1)]->value = item;
}

}  // namespace rt
