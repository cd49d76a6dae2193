#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using rt::Collection;
using rt::Variant;

using testing_support::ErrorOf;

QString Order(const Collection& c) {
    QString s;
    for (int i = 1; i <= c.Count(); ++i) s += c.Item(i).CStr();
    return s;
}

TEST(RuntimeCollection, OneBasedWithKeysThatIgnoreCase) {
    Collection c;
    c.Add("a", "Alpha");
    c.Add("b");
    c.Add("c", QString::fromUtf8("Ärger"));
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1).CStr(), "a");
    EXPECT_EQ(c.Item(3).CStr(), "c");
    EXPECT_EQ(c.Item("ALPHA").CStr(), "a");
    EXPECT_EQ(c.Item(QString::fromUtf8("äRGER")).CStr(), "c");
    EXPECT_EQ(c.KeyOf(1), "Alpha");  // kept as given
    EXPECT_EQ(c.KeyOf(2), "");
    EXPECT_TRUE(c.Contains("alpha"));
    EXPECT_FALSE(c.Contains(""));
    EXPECT_FALSE(c.Contains("beta"));
}

TEST(RuntimeCollection, ErrorNumbers) {
    Collection c;
    c.Add(1, "k");
    c.Add(2);
    EXPECT_EQ(ErrorOf([&] { c.Add(3, "K"); }), 457);
    EXPECT_EQ(c.Count(), 2);  // the refused item is not added
    EXPECT_EQ(ErrorOf([&] { c.Item(0); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Item(3); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Item("missing"); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Item(""); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Remove(3); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.Remove("missing"); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Add(3, "", 3); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Add(3, "", 0, 3); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Add(3, "", 1, 1); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.AddBeforeKey(3, "", "missing"); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.KeyOf(5); }), 9);
    EXPECT_EQ(ErrorOf([&] { c.SetItem(0, 1); }), 9);
}

TEST(RuntimeCollection, BeforeAfterAndRemoveKeepOrderAndKeys) {
    Collection c;
    c.Add("b", "kb");
    c.Add("a", "ka", 1);
    c.Add("d", "kd", 0, 2);
    c.AddBeforeKey("c", "kc", "KD");
    c.AddAfterKey("e", "", "kd");
    EXPECT_EQ(Order(c), "abcde");
    c.Remove("KB");
    EXPECT_EQ(Order(c), "acde");
    EXPECT_FALSE(c.Contains("kb"));
    c.Add("b2", "kb");  // a removed key can be used again
    c.Remove(1);
    EXPECT_FALSE(c.Contains("ka"));
    EXPECT_EQ(Order(c), "cdeb2");
    c.SetItem(1, "C");
    EXPECT_EQ(c.Item("kc").CStr(), "C");
    EXPECT_EQ(c.KeyOf(1), "kc");
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_FALSE(c.Contains("kc"));
}

TEST(RuntimeCollection, CopiesAreIndependent) {
    Collection a;
    a.Add(1, "one");
    Collection b = a;
    b.SetItem(1, 2);
    b.Add(3, "three");
    EXPECT_EQ(a.Item("one").CLng(), 1);
    EXPECT_FALSE(a.Contains("three"));
    EXPECT_EQ(b.Item("one").CLng(), 2);
}

TEST(RuntimeCollection, HoldsObjects) {
    auto inner = rt::NewCollection();
    inner->Add("x");
    Collection outer;
    outer.Add(rt::ObjectRef(inner), "inner");
    EXPECT_EQ(outer.Item("INNER").As<Collection>()->Item(1).CStr(), "x");
}

// The key index against a plain model of folded keys, through growth, removals by key
// and by position (each of which closes a gap in the index), adding again in another
// case, and keys whose folding is not plain ASCII: a Kelvin sign folds to "k", a kept
// byte only to itself.
TEST(RuntimeCollection, KeyIndexThroughGrowthAndRemovals) {
    Collection c;
    std::map<QString, QString> model;  // folded key -> value
    const auto keyOf = [](int i) { return (i % 2 ? QStringLiteral("Task %1") : QStringLiteral("task %1")).arg(i); };
    for (int i = 0; i < 3000; ++i) {
        c.Add(QString::number(i), keyOf(i));
        model[rt::FoldCase(keyOf(i))] = QString::number(i);
    }
    for (int i = 0; i < 3000; i += 3) {
        c.Remove(keyOf(i).toUpper());
        model.erase(rt::FoldCase(keyOf(i)));
    }
    for (int round = 0; round < 200; ++round) {
        const QString key = c.KeyOf(1);
        c.Remove(1);
        model.erase(rt::FoldCase(key));
    }
    for (int i = 0; i < 3000; i += 6) {
        c.Add(QStringLiteral("again"), keyOf(i).toUpper());
        model[rt::FoldCase(keyOf(i))] = QStringLiteral("again");
    }
    EXPECT_EQ(c.Count(), int(model.size()));
    for (int i = 0; i < 3000; ++i) {
        const QString key = keyOf(i);
        const auto it = model.find(rt::FoldCase(key));
        ASSERT_EQ(c.Contains(key.toLower()), it != model.end()) << key.toStdString();
        if (it == model.end()) continue;
        EXPECT_EQ(c.Item(key).CStr(), it->second);
        EXPECT_EQ(ErrorOf([&] { c.Add(0, key.toUpper()); }), 457);
    }

    c.Add(1, "K");
    EXPECT_EQ(ErrorOf([&] { c.Add(2, QString(QChar(0x212A))); }), 457);
    EXPECT_EQ(c.Item(QString(QChar(0x212A))).CLng(), 1);
    const QString kept = QString(QChar(0xDCC9));  // the byte 0xC9 kept as it was
    c.Add(3, "x" + kept);
    EXPECT_FALSE(c.Contains("X" + QString(QChar(0xDCE9))));
    EXPECT_EQ(c.Item("X" + kept).CLng(), 3);
}

// A value handed out by reference outlives the adding and removing of other items, and
// a collection emptied or moved from takes items again.
TEST(RuntimeCollection, ValuesStayPutAndEmptiedCollectionsWorkAgain) {
    Collection c;
    c.Add(QStringLiteral("first"), "one");
    const Variant& first = c.Item("one");
    for (int i = 0; i < 5000; ++i) c.Add(i, QString::number(i));
    for (int i = 0; i < 5000; i += 2) c.Remove(QString::number(i));
    c.Add(first, "copy");  // an item of the collection itself
    EXPECT_EQ(first.CStr(), "first");
    EXPECT_EQ(c.Item("COPY").CStr(), "first");

    Collection moved = std::move(c);
    EXPECT_EQ(c.Count(), 0);  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_FALSE(c.Contains("one"));
    c.Add(1, "one");
    EXPECT_EQ(c.Item("ONE").CLng(), 1);
    EXPECT_EQ(moved.Item("one").CStr(), "first");
    moved.Clear();
    EXPECT_FALSE(moved.Contains("copy"));
    moved.Add(2, "copy");
    EXPECT_EQ(moved.Count(), 1);
}

}  // namespace
