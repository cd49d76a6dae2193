#pragma once
// The library's collection helpers: emptying and releasing a collection, key tests, an
// in-place ascending sort that drops the keys of the items it moves, a search of a
// sorted collection, and copies between a collection and a 1-based array of texts.
#include "platform/runtime/collection.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class cSharedText;

class cSharedCol {
public:
    // A 1-based array of texts: element 0 exists but is never used, so an array "1 to n"
    // (or "0 to n") has size n + 1 and its upper bound is size - 1. An empty vector is an
    // array without dimensions (asking its upper bound fails).
    using StringArray = std::vector<QString>;

    cSharedCol();
    ~cSharedCol();
    cSharedCol(const cSharedCol&) = delete;
    cSharedCol& operator=(const cSharedCol&) = delete;

    // Stable cocktail-shaker sort inside the collection itself; each item it moves is
    // removed and added again without its key. Failures are logged, never raised.
    void SortSimpleCollection_DeletesKeys(rt::CollectionRef& colUnsorted);
    // Empties the collection, then clears the reference.
    void EraseCollection(rt::CollectionRef& aCol);
    // Missing: a new empty collection is stored; otherwise the same object is emptied.
    void EmptyCollection(rt::CollectionRef& aCol);
    // True when an object is stored under Key; every failure gives False.
    bool KeyUsedO(const rt::CollectionRef& TempColOfObjects, const QString& Key);
    // True when an item that converts to text is stored under Key; failures give False.
    bool KeyUsedS(const rt::CollectionRef& TempColOfStrings, const QString& Key);
    // The 1-based position of FindString, or -1. The first and last items match loosely
    // (trimmed, cut at NUL, ignoring case); the others exactly, by binary search.
    int32_t SeekItemInCol(const rt::CollectionRef& colItems, const QString& FindString,
                          bool SortFirst_DeletesKeys);
    // An empty collection gives False and leaves sArr alone; otherwise sArr becomes
    // 1..Count with each item as text. A missing collection or an item that does not
    // convert raises (elements before it are already set).
    bool CopyCollectionToStringArray(const rt::CollectionRef& sCol, StringArray& sArr);
    // Empties (or creates) sCol, then adds elements 1..upper bound, each under itself as
    // key; a duplicate is logged and skipped. False when there was nothing to copy.
    bool CopyStringArray1BasedToCollection(const StringArray& sArr, rt::CollectionRef& sCol);

private:
    cSharedText& text();
    std::unique_ptr<cSharedText> text_;
};
