/*
 * Exercises the shared settings store reached through modFW::Settings: names matched without
 * regard to case, commas stripped when a setting is stored, Booleans and numbers converted on
 * reading, the zero test of the defaulting read, and the numbered sets kept as NAME_INDEX plus
 * NAME_n entries. Each test starts in a program folder prepared by ProgramFolderTest under an
 * en_US locale. Log checks go through newEntries, which returns only the log.txt lines added since
 * its previous call, so every test first skips whatever setup wrote. SettingsTestAccess gives the
 * sorting tests a way to call SortSettings.
 */
#include "core/settings.h"

#include "core/datesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>

// Lets the sort tests call SortSettings on the shared store directly.
struct SettingsTestAccess {
    static void Sort(cSHAREDSettings& s) { s.SortSettings(); }
};

namespace {

class SettingsTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        testing_support::ProgramFolderTest::SetUp();
        rt::SetLocaleForTests(QStringLiteral("en_US.UTF-8"));
        // The locale facts are learned before the tests count log entries.
        (void)modFW::DateSubs().TrueStr();
        skipEntriesSoFar();
    }
    void TearDown() override {
        testing_support::ProgramFolderTest::TearDown();
        rt::SetLocaleForTests(QString());
    }
    static cSHAREDSettings& store() { return modFW::Settings(); }

    // Queued log entries added since the last call.
    QStringList newEntries() {
        const QStringList lines = testing_support::LoggedActions(path(QStringLiteral("log.txt")));
        const QStringList fresh = lines.mid(seen_);
        seen_ = static_cast<int>(lines.size());
        return fresh;
    }
    void skipEntriesSoFar() { newEntries(); }

    // Setting positions start at 1 and end at SettingsCount, so the list comes out in store order.
    QStringList names() {
        QStringList out;
        for (int i = 1; i <= store().SettingsCount(); ++i) out << store().SettingNameByIndex(i);
        return out;
    }

private:
    int seen_ = 0;
};

using testing_support::ErrorOf;

// The exact log line expected when the defaulting read meets stored text that is not a number.
const QString kMismatch = QStringLiteral("Type mismatch (13) in RetrieveWithDefault of module cSHAREDSettings");

// A second store under another spelling overwrites the value but keeps the first spelling and the
// first position, so the count stays at 3.
TEST_F(SettingsTest, NamesIgnoreCaseAndKeepTheirFirstSpellingAndPlace) {
    store().sSet(QStringLiteral("First"), 1);
    store().sSet(QStringLiteral("WinHeight"), 2000);
    store().sSet(QStringLiteral("Last"), QStringLiteral("x"));
    EXPECT_EQ(store().sGet(QStringLiteral("WINHEIGHT")), rt::Variant(2000));
    store().sSet(QStringLiteral("winheight"), 3000);
    EXPECT_EQ(store().SettingsCount(), 3);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("First"), QStringLiteral("WinHeight"), QStringLiteral("Last")}));
    EXPECT_EQ(store().sGet(QStringLiteral("WinHeight")), rt::Variant(3000));
    EXPECT_TRUE(store().IsSettingPresent(QStringLiteral("wInHeIgHt")));
}

// Storing drops commas from the name, so "A,B" is kept as "AB". Reading and removing use the name
// as given: "A,B" is reported present, but RetrieveSetting falls back to its default of 7, and
// DeleteSettingByName leaves the count at 1. A name made only of commas becomes empty, is refused,
// and AddSetting logs error 5.
TEST_F(SettingsTest, CommasLeaveNamesOnStoringButNotOnReadingOrRemoving) {
    store().sSet(QStringLiteral("A,B"), 1);
    EXPECT_EQ(names(), QStringList{QStringLiteral("AB")});
    EXPECT_TRUE(store().IsSettingPresent(QStringLiteral("A,B")));
    EXPECT_EQ(store().RetrieveSetting(QStringLiteral("A,B"), 7), rt::Variant(7));
    EXPECT_EQ(store().RetrieveSetting(QStringLiteral("ab"), 7), rt::Variant(1));
    store().DeleteSettingByName(QStringLiteral("A,B"));
    EXPECT_EQ(store().SettingsCount(), 1);  // found, not removed
    store().DeleteSettingByName(QStringLiteral("ab"));
    EXPECT_EQ(store().SettingsCount(), 0);
    store().sSet(QStringLiteral(",,,"), 1);  // nothing left to name it by
    EXPECT_EQ(store().SettingsCount(), 0);
    EXPECT_EQ(newEntries(), QStringList{QStringLiteral("Invalid procedure call or argument (5) in AddSetting of module cSHAREDSettings")});
}

// True is kept as the 16-bit integer -1 and False as 0, not as Booleans.
TEST_F(SettingsTest, BooleansAreStoredAsNumbers) {
    store().sSet(QStringLiteral("X"), true);
    store().sSet(QStringLiteral("Y"), false);
    const rt::Variant x = store().sGet(QStringLiteral("X"));
    EXPECT_EQ(x.VarType(), rt::vbInteger);
    EXPECT_EQ(x, rt::Variant(int16_t(-1)));
    EXPECT_EQ(store().sGet(QStringLiteral("Y")).VarType(), rt::vbInteger);
    EXPECT_EQ(store().sGet(QStringLiteral("Y")), rt::Variant(int16_t(0)));
}

// Only text that is a True or False word, with blanks trimmed from either end, reads back as a
// Boolean. Digits, tabs, line ends, other words and numbers come back unchanged and keep their own
// type.
TEST_F(SettingsTest, TrueAndFalseWordsReadBackAsBooleans) {
    struct Case {
        rt::Variant stored;
        rt::Variant expected;
    };
    const Case cases[] = {
        {QStringLiteral(" false "), false},
        {QStringLiteral("FALSE"), false},
        {QStringLiteral("True"), true},
        {QStringLiteral("  tRuE"), true},
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("-1"), QStringLiteral("-1")},
        {QStringLiteral("\tTRUE"), QStringLiteral("\tTRUE")},  // only blanks are trimmed
        {QStringLiteral("TRUE\r\n"), QStringLiteral("TRUE\r\n")},
        {QStringLiteral("yes"), QStringLiteral("yes")},
        {rt::Variant(2.5), rt::Variant(2.5)},
    };
    for (const Case& c : cases) {
        store().sSet(QStringLiteral("v"), c.stored);
        const rt::Variant got = store().sGet(QStringLiteral("v"));
        EXPECT_EQ(got.VarType(), c.expected.VarType()) << c.stored.CStr().toStdString();
        EXPECT_EQ(got, c.expected) << c.stored.CStr().toStdString();
    }
}

TEST_F(SettingsTest, AbsentSettingsGiveTheDefault) {
    EXPECT_TRUE(store().sGet(QStringLiteral("missing")).IsEmpty());
    EXPECT_EQ(store().sGet(QStringLiteral("missing"), QStringLiteral("d")), rt::Variant("d"));
    EXPECT_EQ(store().sGetWD(QStringLiteral("missing"), 2376), rt::Variant(2376));
    EXPECT_TRUE(newEntries().isEmpty());
}

// sGetWD returns the default when the stored value counts as zero: numeric zero, zero as text,
// False, or empty. Text that is no number ("" or "abc") also gives the default but logs kMismatch.
// Any other value comes back as sGet would give it, so "1,0" is read as 10 and is returned
// unchanged.
TEST_F(SettingsTest, ZeroTestOfTheDefaultingRead) {
    struct Case {
        rt::Variant stored;
        bool givesDefault;
        bool logsMismatch;
    };
    const Case cases[] = {
        {int16_t(0), true, false},
        {0.0, true, false},
        {QStringLiteral(" 0 "), true, false},
        {QStringLiteral("-0.0"), true, false},
        {QStringLiteral("FALSE"), true, false},  // read back as False
        {false, true, false},                      // stored as 0
        {rt::Variant(), true, false},
        {QStringLiteral(""), true, true},
        {QStringLiteral("abc"), true, true},
        {QStringLiteral("1,0"), false, false},     // the digit-group mark is dropped: 10
        {QStringLiteral(" 2376 "), false, false},
        {int32_t(5), false, false},
        {true, false, false},                      // -1
    };
    for (const Case& c : cases) {
        store().sSet(QStringLiteral("WinHeight"), c.stored);
        const rt::Variant got = store().sGetWD(QStringLiteral("WinHeight"), 2376);
        const rt::Variant expected = c.givesDefault ? rt::Variant(2376) : store().sGet(QStringLiteral("WinHeight"));
        EXPECT_EQ(got, expected) << c.stored.CStr().toStdString();
        EXPECT_EQ(got.VarType(), expected.VarType()) << c.stored.CStr().toStdString();
        EXPECT_EQ(newEntries(), c.logsMismatch ? QStringList{kMismatch} : QStringList{}) << c.stored.CStr().toStdString();
    }
}

// Under de_DE the comma is the decimal mark, so "0,0" is zero and gives the default 9. The dot
// groups digits, so "0.5" reads as 5, which is not zero, and the stored text comes back.
TEST_F(SettingsTest, ZeroTestReadsTheLocalesNumbers) {
    modFW::ReleaseAll();
    rt::SetLocaleForTests(QStringLiteral("de_DE.UTF-8"));
    store().sSet(QStringLiteral("n"), QStringLiteral("0,0"));
    EXPECT_EQ(store().sGetWD(QStringLiteral("n"), 9), rt::Variant(9));
    store().sSet(QStringLiteral("n"), QStringLiteral("0.5"));  // "." groups digits here: 5
    EXPECT_EQ(store().sGetWD(QStringLiteral("n"), 9), rt::Variant("0.5"));
}

// Positions 0, -1 and anything past the count give an empty name without logging anything.
// DeleteSetting at such a position logs error 9 instead.
TEST_F(SettingsTest, PositionsOutsideTheStore) {
    store().sSet(QStringLiteral("a"), 1);
    for (int i : {0, 2, -1}) EXPECT_EQ(store().SettingNameByIndex(i), QString()) << i;
    EXPECT_TRUE(newEntries().isEmpty());
    store().DeleteSetting(2);
    EXPECT_EQ(newEntries(), QStringList{QStringLiteral("Subscript out of range (9) in DeleteSetting of module cSHAREDSettings")});
    store().DeleteSetting(1);
    EXPECT_EQ(store().SettingsCount(), 0);
}

// A NUL, a CR LF, a name of blanks only and a 100000-character name are each stored and found
// again. Lookup still ignores case for the long name, and the NUL stays part of its name.
TEST_F(SettingsTest, OddNamesAndValuesAreKeptAsGiven) {
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const QString crlf = QStringLiteral("line\r\nbreak");
    const QString blanks = QStringLiteral("  ");
    const QString longText(100000, QLatin1Char('x'));
    for (const QString& name : {nul, crlf, blanks, longText}) {
        store().sSet(name, name);
        EXPECT_EQ(store().sGet(name), rt::Variant(name));
    }
    EXPECT_EQ(store().SettingsCount(), 4);
    EXPECT_FALSE(store().IsSettingPresent(QStringLiteral("a")));  // NUL is part of the name
    EXPECT_TRUE(store().IsSettingPresent(longText.toUpper()));
}

TEST_F(SettingsTest, DeleteAllEmptiesTheStore) {
    store().sSet(QStringLiteral("a"), 1);
    store().DeleteAllSettings();
    EXPECT_EQ(store().SettingsCount(), 0);
    EXPECT_FALSE(store().IsSettingPresent(QStringLiteral("a")));
}

// The first AddToSet stores the Long count S_INDEX before the member S_1, and set names are
// upper-cased. With S_2 already taken, the next member skips to index 3, and the count follows to
// 3.
TEST_F(SettingsTest, AddToSetNumbersMembersAndSkipsTakenIndexes) {
    EXPECT_EQ(store().AddToSet(QStringLiteral("s"), QStringLiteral("a")), 1);
    EXPECT_EQ(store().sGet(QStringLiteral("S_INDEX")), rt::Variant(int32_t(1)));
    EXPECT_EQ(store().sGet(QStringLiteral("S_INDEX")).VarType(), rt::vbLong);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("S_INDEX"), QStringLiteral("S_1")}));
    store().sSet(QStringLiteral("S_2"), QStringLiteral("taken"));
    EXPECT_EQ(store().AddToSet(QStringLiteral("S"), QStringLiteral("b")), 3);
    EXPECT_EQ(store().LastIndexInSet(QStringLiteral("s")), 3);
    EXPECT_EQ(store().sGet(QStringLiteral("S_3")), rt::Variant("b"));
    EXPECT_EQ(store().LastIndexInSet(QStringLiteral("none")), 0);
}

// When S_INDEX holds text that is no number, each set call raises error 13 to its caller. Padded
// digits such as " 2 " still read as 2, so the next member gets index 3. A count of 40000 makes
// ValueInSet and DeleteFromSetByValue fail with error 6.
TEST_F(SettingsTest, SetIndexesThatAreNotNumbersReachTheCaller) {
    store().sSet(QStringLiteral("S_INDEX"), QStringLiteral("abc"));
    EXPECT_EQ(ErrorOf([] { store().AddToSet(QStringLiteral("s"), 1); }), 13);
    EXPECT_EQ(ErrorOf([] { store().LastIndexInSet(QStringLiteral("s")); }), 13);
    EXPECT_EQ(ErrorOf([] { store().ValueInSet(QStringLiteral("s"), 1); }), 13);
    EXPECT_EQ(ErrorOf([] { store().SetCount(QStringLiteral("s")); }), 13);
    store().sSet(QStringLiteral("S_INDEX"), QStringLiteral(" 2 "));  // as loaded from the file
    EXPECT_EQ(store().AddToSet(QStringLiteral("s"), 1), 3);
    store().sSet(QStringLiteral("S_INDEX"), 40000);  // beyond the 16-bit counters
    EXPECT_EQ(ErrorOf([] { store().ValueInSet(QStringLiteral("s"), 1); }), 6);
    EXPECT_EQ(ErrorOf([] { store().DeleteFromSetByValue(QStringLiteral("s"), 1); }), 6);
}

// Values are compared with blanks trimmed and without regard to case, so " B " matches "b". The
// members after the removed one move down one index, and S_INDEX drops by one. A value that is not
// in the set changes nothing.
TEST_F(SettingsTest, DeleteFromSetByValueClosesTheGap) {
    for (const char* v : {"a", "b", "c"}) store().AddToSet(QStringLiteral("S"), v);
    EXPECT_TRUE(store().ValueInSet(QStringLiteral("s"), QStringLiteral(" B ")));
    EXPECT_FALSE(store().ValueInSet(QStringLiteral("s"), QStringLiteral("d")));
    store().DeleteFromSetByValue(QStringLiteral("s"), QStringLiteral(" B "));
    EXPECT_EQ(store().sGet(QStringLiteral("S_1")), rt::Variant("a"));
    EXPECT_EQ(store().sGet(QStringLiteral("S_2")), rt::Variant("c"));
    EXPECT_FALSE(store().IsSettingPresent(QStringLiteral("S_3")));
    EXPECT_EQ(store().sGet(QStringLiteral("S_INDEX")), rt::Variant(int32_t(2)));
    store().DeleteFromSetByValue(QStringLiteral("s"), QStringLiteral("zzz"));
    EXPECT_EQ(store().LastIndexInSet(QStringLiteral("s")), 2);
    store().DeleteFromSetByValue(QStringLiteral("s"), QStringLiteral("c"));  // the last one
    EXPECT_FALSE(store().IsSettingPresent(QStringLiteral("S_2")));
    EXPECT_EQ(store().LastIndexInSet(QStringLiteral("s")), 1);
}

// With S_INDEX at 3 and only S_1 and S_3 present, SetCount returns 2 and logs a warning that the
// two figures differ. The missing S_2 reads as empty, so searching for "" finds it. AddToSet
// appends at index 4, giving 3 members against an index of 4, which logs the warning again.
TEST_F(SettingsTest, SetsWithGaps) {
    store().sSet(QStringLiteral("S_INDEX"), int32_t(3));
    store().sSet(QStringLiteral("S_1"), QStringLiteral("a"));
    store().sSet(QStringLiteral("S_3"), QStringLiteral("c"));
    skipEntriesSoFar();
    EXPECT_EQ(store().SetCount(QStringLiteral("s")), 2);
    EXPECT_EQ(newEntries(), QStringList{QStringLiteral("WARNING: LastIDX and Setcount not the same with setting 's'")});
    EXPECT_TRUE(store().ValueInSet(QStringLiteral("S"), QStringLiteral("c")));  // the missing member reads as empty
    EXPECT_TRUE(store().ValueInSet(QStringLiteral("S"), QStringLiteral("")));
    store().AddToSet(QStringLiteral("S"), QStringLiteral("d"));
    EXPECT_EQ(store().SetCount(QStringLiteral("S")), 3);
    EXPECT_TRUE(newEntries().last().startsWith(QStringLiteral("WARNING")));
}

// DeleteASet removes S_INDEX and the indexes from 1 up to the count plus ten, here up to S_12.
// S_14 lies beyond that and stays, and so does "other".
TEST_F(SettingsTest, DeleteASetRemovesMembersUpToTenBeyondItsCount) {
    store().AddToSet(QStringLiteral("S"), QStringLiteral("a"));
    store().AddToSet(QStringLiteral("S"), QStringLiteral("b"));
    store().sSet(QStringLiteral("S_12"), QStringLiteral("in reach"));
    store().sSet(QStringLiteral("S_14"), QStringLiteral("out of reach"));
    store().sSet(QStringLiteral("other"), 1);
    store().DeleteASet(QStringLiteral("s"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("S_14"), QStringLiteral("other")}));
}

// The order is by character code, so upper-case names come before "_", and "_" comes before lower
// case: "Zed" sorts ahead of "_x", which sorts ahead of "alpha2". Each value moves with its name.
TEST_F(SettingsTest, SortOrdersByCaseSensitiveNameAndKeepsEachValue) {
    const QStringList given = {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                               QStringLiteral("Zed"), QStringLiteral("B"), QStringLiteral("_x")};
    for (int i = 0; i < given.size(); ++i) store().sSet(given[i], i);
    SettingsTestAccess::Sort(store());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("B"), QStringLiteral("Zed"),
                                    QStringLiteral("_x"), QStringLiteral("alpha2"), QStringLiteral("beta")}));
    for (int i = 0; i < given.size(); ++i) EXPECT_EQ(store().sGet(given[i]), rt::Variant(i)) << given[i].toStdString();
    store().DeleteAllSettings();
    SettingsTestAccess::Sort(store());  // nothing to sort
    EXPECT_TRUE(newEntries().isEmpty());
}

TEST_F(SettingsTest, SortOfAReversedStore) {
    // Names are padded to three digits, so text order matches number order. Storing them from 200
    // down to 1 puts every name in the reverse of its sorted place.
    for (int i = 200; i >= 1; --i) store().sSet(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), i);
    SettingsTestAccess::Sort(store());
    for (int i = 1; i <= 200; ++i) {
        EXPECT_EQ(store().SettingNameByIndex(i), QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(store().sGet(store().SettingNameByIndex(i)), rt::Variant(i));
    }
}

}  // namespace
