/*
 * Tests cSharedCol's helpers on the runtime's 1-based collections: the in-place sort that drops
 * the keys of moved items, the search that matches the first and last items loosely and the rest
 * exactly, emptying and releasing, key lookups by kind of value, and copies between collections
 * and 1-based string arrays. Most helpers report failures by logging rather than throwing. The
 * fixture counts the queued log entries and reads the last one, so each test can check both that
 * an error was caught and which one it was.
 */
#include "core/collections.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "tests/support/testsupport.h"

#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using rt::CollectionRef;
using rt::Variant;

// One cSharedCol per test, plus helpers that build keyed collections and read values and keys back
// by position 1..Count.
class ColTest : public testing_support::ProgramFolderTest {
protected:
    cSharedCol col;

    // Adds each pair as (value, key) in vector order, so the positions follow the vector.
    static CollectionRef textsWithKeys(const std::vector<std::pair<QString, QString>>& items) {
        CollectionRef c = rt::NewCollection();
        for (const auto& [value, key] : items)
            c->Add(Variant(value), key);
        return c;
    }
    static QStringList texts(const CollectionRef& c) {
        QStringList out;
        // Collections are 1-based: the loop runs 1..Count, and an empty collection gives an empty
        // list.
        for (int i = 1; i <= c->Count(); ++i)
            out << c->Item(i).CStr();
        return out;
    }
    static QStringList keys(const CollectionRef& c) {
        QStringList out;
        // KeyOf gives an empty string for an item without a key, which is how a dropped key shows
        // in the expectations below.
        for (int i = 1; i <= c->Count(); ++i)
            out << c->KeyOf(i);
        return out;
    }
    // The number of log entries waiting to be written; the helpers record caught errors there.
    static int queued() { return modFW::Logging().QueuedCount(); }
    // Text of the last queued entry, used to check which error was logged and in which routine.
    static QString lastEntry() { return modFW::Logging().CurrentAction(); }
};

// ---- Sort ----

TEST_F(ColTest, SortOrdersAscendingByThePlatformsComparison) {
    struct Case { std::vector<Variant> in; QStringList out; };
    // Uppercase sorts before lowercase, Integers sort by value, digit-only texts compare as text
    // ("10" before "2"), mixed numeric types compare by value, and a text meeting a number
    // compares as a number. The empty case shows that zero items sort without error.
    const std::vector<Case> cases = {
        {{"b", "A", "a", "B"}, {"A", "B", "a", "b"}},
        {{int32_t(3), int32_t(10), int32_t(2)}, {"2", "3", "10"}},
        {{"3", "10", "2"}, {"10", "2", "3"}},
        {{2.5, int16_t(-1), int32_t(2)}, {"-1", "2", "2.5"}},
        {{"10", int32_t(9)}, {"9", "10"}},  // text that reads as a number compares numerically
        {{"z", "y", "x", "w", "v"}, {"v", "w", "x", "y", "z"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.join(",").toStdString());
        CollectionRef items = rt::NewCollection();
        for (const auto& v : c.in)
            items->Add(v);
        // texts() reads the items back through CStr, so the numeric cases are compared in their
        // text form ("2.5", "-1").
        col.SortSimpleCollection_DeletesKeys(items);
        EXPECT_EQ(texts(items), c.out);
    }
    // None of the cases logs anything, since every pair of values here can be compared.
    EXPECT_EQ(queued(), 0);
}

TEST_F(ColTest, SortDropsTheKeysOfMovedItemsOnly) {
    // Each case gives the values after sorting and, per position, the key the item still carries,
    // or "" where the key was dropped.
    struct Case { std::vector<std::pair<QString, QString>> in; QStringList values, keys; };
    const std::vector<Case> cases = {
        // "c" travels forward; "a" and "b" never move.
        {{{"c", "kc"}, {"a", "ka"}, {"b", "kb"}}, {"a", "b", "c"}, {"ka", "kb", ""}},
        // "c" moves forward, then "a" moves back; "b" stays put.
        {{{"b", "kb"}, {"c", "kc"}, {"a", "ka"}}, {"a", "b", "c"}, {"", "kb", ""}},
        {{{"a", "ka"}, {"b", "kb"}, {"c", "kc"}}, {"a", "b", "c"}, {"ka", "kb", "kc"}},
        {{{"only", "k"}}, {"only"}, {"k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.join(",").toStdString());
        CollectionRef items = textsWithKeys(c.in);
        col.SortSimpleCollection_DeletesKeys(items);
        EXPECT_EQ(texts(items), c.values);
        EXPECT_EQ(keys(items), c.keys);
        // Every key that survives must still reach its own value, so a kept key cannot point at a
        // moved neighbour.
        for (int i = 1; i <= items->Count(); ++i) {
            if (!c.keys[i - 1].isEmpty()) {
                EXPECT_EQ(items->Item(c.keys[i - 1]).CStr(), c.values[i - 1]);
            }
        }
    }
    // A dropped key is gone from the collection altogether, not only absent from KeyOf.
    CollectionRef moved = textsWithKeys({{"c", "kc"}, {"a", "ka"}, {"b", "kb"}});
    col.SortSimpleCollection_DeletesKeys(moved);
    EXPECT_FALSE(moved->Contains("kc"));
}

TEST_F(ColTest, SortIsStableForItemsThatCompareEqual) {
    // 1 as a Double and as an Integer are equal but tell apart by their type.
    CollectionRef items = rt::NewCollection();
    items->Add(Variant(int32_t(2)));
    items->Add(Variant(1.0));
    items->Add(Variant(int16_t(1)));
    items->Add(Variant(int32_t(0)));
    // The Double 1 was added before the Integer 1 and must stay before it. Their texts are equal,
    // so VarType tells them apart.
    col.SortSimpleCollection_DeletesKeys(items);
    ASSERT_EQ(items->Count(), 4);
    EXPECT_EQ(texts(items), QStringList({"0", "1", "1", "2"}));
    EXPECT_EQ(items->Item(2).VarType(), rt::vbDouble);
    EXPECT_EQ(items->Item(3).VarType(), rt::vbInteger);
}

TEST_F(ColTest, SortMatchesAStableSortOnRandomTexts) {
    // The fixed seed makes the run repeatable. Six characters in three-letter texts give many
    // duplicates, so the check covers order and stability at once, and the platform's comparison
    // must order these characters as QString's operator< does.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> letter(0, 5);
    std::vector<QString> values;
    CollectionRef items = rt::NewCollection();
    for (int i = 0; i < 300; ++i) {
        QString v;
        for (int n = 0; n < 3; ++n)
            v += QChar("aAbBc-"[letter(gen)]);
        values.push_back(v);
        items->Add(Variant(v), "k" + QString::number(i));
    }
    col.SortSimpleCollection_DeletesKeys(items);
    std::stable_sort(values.begin(), values.end());
    ASSERT_EQ(items->Count(), 300);
    // Keys are not checked by position, because which keys survive depends on which items moved;
    // only that a surviving key still finds its own item.
    for (int i = 1; i <= 300; ++i) {
        EXPECT_EQ(items->Item(i).CStr(), values[static_cast<size_t>(i - 1)]);
        const QString key = items->KeyOf(i);
        if (!key.isEmpty()) {
            EXPECT_EQ(items->Item(key).CStr(), items->Item(i).CStr());
        }
    }
}

TEST_F(ColTest, SortOfMoreThan32767ItemsCompletes) {
    // Nearly sorted, so few items move: 1..40000 with two neighbours swapped and the
    // last but one out of place by three.
    CollectionRef items = rt::NewCollection();
    std::vector<int32_t> values;
    for (int32_t i = 1; i <= 40000; ++i)
        values.push_back(i);
    // Swaps the values 20001 and 20002 at indexes 20000 and 20001.
    std::swap(values[20000], values[20001]);
    // Rotates indexes 39995..39998 so they hold 39999, 39996, 39997, 39998; 39999 thus sits three
    // places early and 40000 stays last.
    std::rotate(values.end() - 5, values.end() - 2, values.end() - 1);
    for (int32_t v : values)
        items->Add(Variant(v), "k" + QString::number(v));
    // More items than the largest 16-bit signed value, so positions past that range must be
    // handled through the whole sort.
    col.SortSimpleCollection_DeletesKeys(items);
    ASSERT_EQ(items->Count(), 40000);
    for (int i = 1; i <= 40000; ++i)
        ASSERT_EQ(items->Item(i).CLng(), i) << "at " << i;
    EXPECT_EQ(queued(), 0);
    // The values 1 and 40000 never move, so their keys must remain.
    EXPECT_TRUE(items->Contains("k1"));
    EXPECT_TRUE(items->Contains("k40000"));
}

TEST_F(ColTest, SortLogsItemsThatCannotBeComparedAndStillEnds) {
    // The text "abc" meets an Integer, and their comparison fails.
    CollectionRef items = textsWithKeys({{"abc", "k1"}});
    items->Add(Variant(int32_t(3)), "k2");
    col.SortSimpleCollection_DeletesKeys(items);
    // Each failed test counts as held: "abc" is moved forward, then back again.
    EXPECT_EQ(texts(items), QStringList({"abc", "3"}));
    EXPECT_EQ(keys(items), QStringList({"", "k2"}));
    EXPECT_EQ(queued(), 2);
    EXPECT_EQ(lastEntry(), rt::ErrorDescription(13) + " (13) in SortSimpleCollection of module cSHAREDCol");
}

TEST_F(ColTest, SortOfAMissingCollectionIsLoggedAndLeftMissing) {
    // A null reference: the sort logs error 91 and leaves the reference null instead of creating a
    // collection.
    CollectionRef none;
    col.SortSimpleCollection_DeletesKeys(none);
    EXPECT_FALSE(none);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(lastEntry(), rt::ErrorDescription(91) + " (91) in SortSimpleCollection of module cSHAREDCol");
}

// ---- SeekItemInCol ----

TEST_F(ColTest, SeekMatchesFirstAndLastLooselyAndTheRestExactly) {
    // The items, the text sought, and the expected 1-based position, or -1 for no match.
    struct Case { QStringList items; QString find; int32_t at; };
    const QStringList three = {"Alpha", "Beta", "Gamma"};
    const QStringList five = {"Alpha", "Beta", "Delta", "Gamma", "Omega"};
    const std::vector<Case> cases = {
        {three, "alpha ", 1},
        {three, "gamma", 3},
        {three, " GAMMA" + QString(QChar(0)) + "junk", 3},
        {three, "Beta", 2},
        {three, "beta", -1},
        {three, "Delta", -1},
        {five, "Beta", 2},
        {five, "Delta", 3},
        {five, "Gamma", 4},
        {five, " Delta", -1},
        {five, "Zeta", -1},
        {five, "", -1},
        {{"Only"}, "only", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.items.join(",") + " / " + c.find).toStdString());
        CollectionRef items = rt::NewCollection();
        for (const auto& s : c.items)
            items->Add(Variant(s));
        EXPECT_EQ(col.SeekItemInCol(items, c.find, false), c.at);
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(ColTest, SeekOnMissingOrEmptyCollectionGivesMinusOne) {
    // A null collection gives -1 with or without the sort flag. An empty collection does the same,
    // even for the empty text.
    EXPECT_EQ(col.SeekItemInCol(nullptr, "x", false), -1);
    EXPECT_EQ(col.SeekItemInCol(nullptr, "x", true), -1);
    EXPECT_EQ(col.SeekItemInCol(rt::NewCollection(), "x", true), -1);
    EXPECT_EQ(col.SeekItemInCol(rt::NewCollection(), "", false), -1);
}

TEST_F(ColTest, SeekCanSortTheCallersCollectionFirst) {
    CollectionRef items = textsWithKeys({{"d", "kd"}, {"b", "kb"}, {"a", "ka"}, {"c", "kc"}, {"e", "ke"}});
    // Unsorted, the search misses. With the flag set it sorts the caller's collection first, so
    // the caller then sees the sorted order and has lost the keys of moved items.
    EXPECT_EQ(col.SeekItemInCol(items, "b", false), -1);  // unsorted: the search misses
    EXPECT_EQ(col.SeekItemInCol(items, "b", true), 2);
    EXPECT_EQ(texts(items), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(items->Contains("kd"));
}

TEST_F(ColTest, SeekTreatsItemsThatCannotBeReadAsTextAsNoMatch) {
    // Reading a Null item as text fails with error 94; the search logs it and counts the item as
    // no match.
    const QString nullEntry = rt::ErrorDescription(94) + " (94) in SeekItemInCol of module cSHAREDCol";
    struct Case { int nullAt; QString find; int32_t at; int logged; };
    const std::vector<Case> cases = {
        {1, "b", 2, 1},    // first unreadable: logged, the search goes on
        {1, "x", -1, 1},
        {3, "a", 1, 0},    // the first matches before the last is read
        {3, "zzz", -1, 2},  // the last, then again when the search reaches it
        {2, "c", 3, 0},    // the middle item is never read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.find.toStdString());
        // ReleaseAll clears the queued entries, so each case's count starts at zero.
        modFW::ReleaseAll();
        CollectionRef items = rt::NewCollection();
        QStringList values = {"a", "b", "c"};
        for (int i = 1; i <= 3; ++i)
            items->Add(i == c.nullAt ? Variant(rt::Null{}) : Variant(values[i - 1]));
        EXPECT_EQ(col.SeekItemInCol(items, c.find, false), c.at);
        EXPECT_EQ(queued(), c.logged);
        if (c.logged) {
            EXPECT_EQ(lastEntry(), nullEntry);
        }
    }
    // An unreadable item met by the search between first and last ends it.
    modFW::ReleaseAll();
    CollectionRef items = rt::NewCollection();
    items->Add(Variant("a"));
    items->Add(Variant(rt::Null{}));
    items->Add(Variant("c"));
    items->Add(Variant("d"));
    // "b" would lie between "a" and "c", but the Null at position 2 ends the search first, giving
    // -1 with one entry.
    EXPECT_EQ(col.SeekItemInCol(items, "b", false), -1);
    EXPECT_EQ(queued(), 1);
}

TEST_F(ColTest, SeekLogsAnObjectAtTheEndsAsNoMatch) {
    // Objects at either end cannot be read as text; each is logged once, and "b" in the middle is
    // still found.
    CollectionRef items = rt::NewCollection();
    items->Add(Variant(rt::ObjectRef(rt::NewCollection())));
    items->Add(Variant("b"));
    items->Add(Variant(rt::ObjectRef(rt::NewCollection())));
    EXPECT_EQ(col.SeekItemInCol(items, "b", false), 2);
    EXPECT_EQ(queued(), 2);
}

// ---- Emptying and releasing ----

TEST_F(ColTest, EmptyCollectionEmptiesTheSameObjectOrCreatesOne) {
    CollectionRef none;
    // A null reference is given a new, empty collection.
    col.EmptyCollection(none);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0);

    CollectionRef items = textsWithKeys({{"a", "ka"}, {"b", "kb"}});
    // A second holder of the same object shows that EmptyCollection clears the object in place
    // rather than pointing the reference at a new one.
    CollectionRef otherHolder = items;
    col.EmptyCollection(items);
    EXPECT_EQ(items.get(), otherHolder.get());
    EXPECT_EQ(otherHolder->Count(), 0);
    EXPECT_FALSE(otherHolder->Contains("ka"));
    // Adding under "ka" again would fail as a duplicate key if the old keys had stayed.
    items->Add(Variant("a"), "ka");  // its keys are free again
}

TEST_F(ColTest, EraseCollectionEmptiesThenClearsTheReference) {
    CollectionRef none;
    // A null reference is left null without error.
    col.EraseCollection(none);
    EXPECT_FALSE(none);

    CollectionRef items = textsWithKeys({{"a", "ka"}});
    // The shared object is emptied first, so other holders see it empty; only then is the caller's
    // reference nulled.
    CollectionRef otherHolder = items;
    col.EraseCollection(items);
    EXPECT_FALSE(items);
    EXPECT_EQ(otherHolder->Count(), 0);
}

// ---- Key tests ----

TEST_F(ColTest, KeyUsedTellsTextsFromObjects) {
    CollectionRef items = rt::NewCollection();
    // One value of each kind, each under its own key. The cases below show that keys compare
    // without regard to case ("WORD", "obj").
    items->Add(Variant("w1"), "Word");
    items->Add(Variant(rt::ObjectRef(rt::NewCollection())), "Obj");
    items->Add(Variant(rt::Null{}), "Nul");
    items->Add(Variant(int32_t(3)), "Num");
    items->Add(Variant(), "Emp");
    struct Case { QString key; bool usedS, usedO; };
    // KeyUsedS is true for any value that reads as text, numbers and Empty included. KeyUsedO is
    // true only for an object. A Null counts as neither, and so do a missing key and the empty
    // key.
    const std::vector<Case> cases = {
        {"WORD", true, false}, {"word", true, false}, {"obj", false, true}, {"Nul", false, false},
        {"Num", true, false},  {"Emp", true, false},  {"missing", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(col.KeyUsedS(items, c.key), c.usedS);
        EXPECT_EQ(col.KeyUsedO(items, c.key), c.usedO);
    }
    // A null collection answers false to both, and no case logs anything.
    EXPECT_FALSE(col.KeyUsedS(nullptr, "Word"));
    EXPECT_FALSE(col.KeyUsedO(nullptr, "Obj"));
    EXPECT_EQ(queued(), 0);
}

// ---- Copies to and from arrays ----

TEST_F(ColTest, CopyCollectionToStringArrayFillsPositionsOneToCount) {
    // An empty collection gives false and leaves the array as it was.
    cSharedCol::StringArray arr = {"keep", "me"};
    EXPECT_FALSE(col.CopyCollectionToStringArray(rt::NewCollection(), arr));
    EXPECT_EQ(arr, cSharedCol::StringArray({"keep", "me"}));

    CollectionRef items = rt::NewCollection();
    items->Add(Variant("a"), "ka");
    items->Add(Variant(int32_t(3)));
    items->Add(Variant(true));
    items->Add(Variant());
    // The array is replaced by Count+1 elements (5 here). Element 0 stays empty, and positions
    // 1..Count hold each item's text: a Boolean as "True", Empty as "".
    EXPECT_TRUE(col.CopyCollectionToStringArray(items, arr));
    EXPECT_EQ(arr, cSharedCol::StringArray({"", "a", "3", "True", ""}));
}

TEST_F(ColTest, CopyCollectionToStringArrayStopsAtAnItemWithoutText) {
    CollectionRef items = rt::NewCollection();
    items->Add(Variant("a"));
    items->Add(Variant(rt::Null{}));
    items->Add(Variant("c"));
    cSharedCol::StringArray arr;
    // Unlike the logging helpers, this one lets the runtime error out of the call.
    EXPECT_THROW(col.CopyCollectionToStringArray(items, arr), rt::Error);
    // The array was already sized to Count+1 = 4 and filled up to the failing item. "a" is at 1,
    // and position 3, never reached, stays empty.
    ASSERT_EQ(arr.size(), 4u);
    EXPECT_EQ(arr[1], "a");
    EXPECT_EQ(arr[3], "");
    // A null collection throws as well.
    EXPECT_THROW(col.CopyCollectionToStringArray(nullptr, arr), rt::Error);
}

TEST_F(ColTest, CopyStringArrayAddsEachElementUnderItselfAndSkipsDuplicates) {
    CollectionRef target;
    // Element 0 is skipped, and each other element is added with itself as its key. "A" repeats
    // "a"'s key, because keys ignore case, so adding it raises error 457. The error is logged, the
    // copy goes on, and the result is still true.
    EXPECT_TRUE(col.CopyStringArray1BasedToCollection({"zero", "a", "b", "A"}, target));
    ASSERT_TRUE(target);
    EXPECT_EQ(texts(target), QStringList({"a", "b"}));
    EXPECT_EQ(keys(target), QStringList({"a", "b"}));
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(lastEntry(),
              rt::ErrorDescription(457) + "(457) in CopyStringArray1BasedToCollection of module cSHAREDCol");

    // An array with only element 0 gives false but leaves the same collection object, emptied.
    CollectionRef otherHolder = target;
    EXPECT_FALSE(col.CopyStringArray1BasedToCollection({"zero"}, target));
    EXPECT_EQ(target.get(), otherHolder.get());
    EXPECT_EQ(target->Count(), 0);
}

TEST_F(ColTest, CopyStringArrayWithoutDimensionsIsLoggedAndGivesFalse) {
    CollectionRef target = textsWithKeys({{"old", "old"}});
    // An array with no elements at all logs error 9, empties the target of its old item and gives
    // false.
    EXPECT_FALSE(col.CopyStringArray1BasedToCollection({}, target));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Count(), 0);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(lastEntry(),
              rt::ErrorDescription(9) + "(9) in CopyStringArray1BasedToCollection of module cSHAREDCol");
}

TEST_F(ColTest, ArrayRoundTripKeepsOrder) {
    CollectionRef target;
    // Element 0 is dropped on the way in and comes back as an empty slot 0. Each value keeps a key
    // equal to itself, found without regard to case.
    ASSERT_TRUE(col.CopyStringArray1BasedToCollection({"", "x", "y", "z"}, target));
    cSharedCol::StringArray back;
    ASSERT_TRUE(col.CopyCollectionToStringArray(target, back));
    EXPECT_EQ(back, cSharedCol::StringArray({"", "x", "y", "z"}));
    EXPECT_TRUE(col.KeyUsedS(target, "Y"));
}

TEST_F(ColTest, ProgramWideInstanceIsCreatedOnce) {
    // Two calls give the same address, so the program shares one instance.
    EXPECT_EQ(&modFW::Col(), &modFW::Col());
}

}  // namespace
