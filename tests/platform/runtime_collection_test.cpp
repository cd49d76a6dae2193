#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
