#include "core/collections.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <cstdint>
#include <exception>

namespace {

const QString kModule = QStringLiteral("cSHAREDCol");
const QString kSortProc = QStringLiteral("SortSimpleCollection");
const QString kSeekProc = QStringLiteral("SeekItemInCol");
const QString kCopyProc = QStringLiteral("CopyStringArray1BasedToCollection");

std::unique_ptr<cSharedCol> g_col;

// The sort's tests: a comparison that fails is logged and counts as held, so the pair
// is exchanged; a comparison with the null value gives no value and does not hold.
bool heldCompare(const rt::Collection& col, int64_t a, int64_t b, bool greater) {
    return TrapHolds(kSortProc, kModule, [&] {
        const auto order = rt::Variant::Compare(col.Item(static_cast<int>(a)), col.Item(static_cast<int>(b)));
        if (!order)
            return false;
        return greater ? *order > 0 : *order < 0;
    });
}

// Item `from` removed and added again without a key directly after position `after`
// (forward) or before position `before` (backward) as the collection then stands.
void moveItem(rt::Collection& col, int64_t from, int after, int before) {
    rt::Variant item;
    TrapStep(kSortProc, kModule, [&] { item = col.Item(static_cast<int>(from)); });
    TrapStep(kSortProc, kModule, [&] { col.Remove(static_cast<int>(from)); });
    TrapStep(kSortProc, kModule, [&] { col.Add(item, QString(), before, after); });
}

// One forward and one backward pass of the shaker sort; false when something moved.
bool shakerRound(rt::Collection& col, int64_t& lo, int64_t& hi) {
    bool sorted = true;
    for (int64_t i = lo; i <= hi - 1; ++i) {
        if (heldCompare(col, i, i + 1, true)) {
            sorted = false;
            moveItem(col, i, static_cast<int>(i), 0);
        }
    }
    ++lo;
    for (int64_t i = hi; i >= lo; --i) {
        if (heldCompare(col, i, i - 1, false)) {
            sorted = false;
            moveItem(col, i, 0, static_cast<int>(i - 1));
        }
    }
    --hi;
    return sorted;
}

}  // namespace

cSharedCol& modFW::Col() { return Instance(g_col); }

cSharedCol::cSharedCol() = default;
cSharedCol::~cSharedCol() = default;

cSharedText& cSharedCol::text() {
    if (!text_)
        text_ = std::make_unique<cSharedText>();
    return *text_;
}

void cSharedCol::SortSimpleCollection_DeletesKeys(rt::CollectionRef& colUnsorted) {
    if (!colUnsorted) {
        LogTrapped(rt::Error(91), kSortProc, kModule);
        return;
    }
    // 64-bit counters: collections of any size are sorted.
    rt::Collection& col = *colUnsorted;
    int64_t lo = 1;
    int64_t hi = col.Count();
    while (!shakerRound(col, lo, hi)) {
    }
}

void cSharedCol::EraseCollection(rt::CollectionRef& aCol) {
    EmptyCollection(aCol);
    aCol.reset();
}

void cSharedCol::EmptyCollection(rt::CollectionRef& aCol) {
    if (!aCol) {
        aCol = rt::NewCollection();
        return;
    }
    // The same object is emptied, so every other holder sees it empty; in one step, so
    // large collections empty in linear time.
    aCol->Clear();
}

bool cSharedCol::KeyUsedO(const rt::CollectionRef& TempColOfObjects, const QString& Key) {
    try {
        return TempColOfObjects && TempColOfObjects->Item(Key).IsObject();
    } catch (...) {
        return false;
    }
}

bool cSharedCol::KeyUsedS(const rt::CollectionRef& TempColOfStrings, const QString& Key) {
    try {
        if (!TempColOfStrings)
            return false;
        const rt::Variant& item = TempColOfStrings->Item(Key);
        if (item.IsObject() || item.IsNull())
            return false;
        (void)item.CStr();
        return true;
    } catch (...) {
        return false;
    }
}

int32_t cSharedCol::SeekItemInCol(const rt::CollectionRef& colItems, const QString& FindString,
                                  bool SortFirst_DeletesKeys) {
    if (!colItems)
        return -1;
    if (SortFirst_DeletesKeys) {
        rt::CollectionRef sortThis = colItems;
        SortSimpleCollection_DeletesKeys(sortThis);
    }
    const rt::Collection& col = *colItems;
    int64_t lo = 1;
    int64_t hi = col.Count();
    if (hi < 1)
        return -1;

    // An item that cannot be read as text is logged and matches nothing.
    auto itemText = [&](int64_t index, QString& out) {
        return TrapStep(kSeekProc, kModule, [&] { out = col.Item(static_cast<int>(index)).CStr(); });
    };
    auto looseMatch = [&](int64_t index) {
        QString item;
        return itemText(index, item) && text().StringsEqual(item, FindString);
    };

    if (looseMatch(1))
        return 1;
    if (looseMatch(hi))
        return static_cast<int32_t>(hi);
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        QString item;
        if (!itemText(mid, item))
            return -1;  // the order past an unreadable item is unknown
        const int order = rt::StrComp(item, FindString, rt::vbBinaryCompare);
        if (order == 0)
            return static_cast<int32_t>(mid);
        if (order > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

bool cSharedCol::CopyCollectionToStringArray(const rt::CollectionRef& sCol, StringArray& sArr) {
    if (!sCol)
        rt::Raise(91);
    const int count = sCol->Count();
    if (count == 0)
        return false;
    sArr.assign(static_cast<size_t>(count) + 1, QString());
    for (int i = 1; i <= count; ++i)
        sArr[static_cast<size_t>(i)] = sCol->Item(i).CStr();
    return true;
}

bool cSharedCol::CopyStringArray1BasedToCollection(const StringArray& sArr, rt::CollectionRef& sCol) {
    EmptyCollection(sCol);
    size_t upper = 0;
    if (sArr.empty())
        LogTrappedUnspaced(rt::Error(9), kCopyProc, kModule);  // an array without dimensions
    else
        upper = sArr.size() - 1;
    if (upper == 0)
        return false;
    for (size_t i = 1; i <= upper; ++i) {
        TrapStep(kCopyProc, kModule, [&] { sCol->Add(sArr[i], sArr[i]); }, LogTrappedUnspaced);
    }
    return true;
}
