/*
 * Checks rt::Variant's conversions, text forms, comparisons and kinds. Each test builds Variants
 * from C++ values (integers, floats, booleans, text, Null, Currency, Date, ObjectRef) and compares
 * the result of a conversion or of Compare with a fixed value, or, for a call that must raise, the
 * number ErrorOf gives. The fixture near the end clears the installed date and currency text hooks
 * in SetUp and restores them in TearDown, so its tests see the default forms whatever ran before.
 */
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using rt::Variant;

using testing_support::ErrorOf;

// CInt and CLng round exact halves to even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
// Anything off the half rounds to nearest, so 2.5001 gives 3.
TEST(RuntimeVariant, WholeNumbersHalveToEvenAndOverflowRaises6) {
    struct Case {
        double in;
        int expected;
    };
    const std::vector<Case> cases = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Variant(c.in).CInt(), c.expected) << c.in;
        EXPECT_EQ(Variant(c.in).CLng(), c.expected) << c.in;
    }
    // The range is checked after rounding. 32767.4 rounds into range, while 32767.5 rounds to
    // 32768 and raises 6.
    EXPECT_EQ(Variant(32767.4).CInt(), 32767);
    EXPECT_EQ(Variant(-32768.5).CInt(), -32768);  // halves to the even -32768
    EXPECT_EQ(ErrorOf([] { Variant(32767.5).CInt(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant(-32769.0).CInt(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant(2147483647.5).CLng(); }), 6);
    // -2147483648.0 is exactly INT32_MIN and converts. A NaN raises 6 just as an overflow does,
    // and so does a double too large for CSng.
    EXPECT_EQ(Variant(-2147483648.0).CLng(), INT32_MIN);
    EXPECT_EQ(ErrorOf([] { Variant(1e300).CSng(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant(std::nan("")).CLng(); }), 6);
}

TEST(RuntimeVariant, ConversionsFromTextBooleanEmptyAndNull) {
    // Text is parsed as a number and then rounded, so "2.5" gives 2. Surrounding blanks are
    // allowed and "&HFF" reads as hex. True is -1, and Empty gives 0 or an empty string. CBool
    // accepts "true" or "False" in any case, or a number.
    EXPECT_EQ(Variant("2.5").CInt(), 2);
    EXPECT_EQ(Variant(" 42 ").CLng(), 42);
    EXPECT_EQ(Variant("&HFF").CLng(), 255);
    EXPECT_EQ(Variant("1e3").CDbl(), 1000.0);
    EXPECT_EQ(Variant(true).CInt(), -1);
    EXPECT_EQ(Variant(false).CLng(), 0);
    EXPECT_EQ(Variant().CLng(), 0);
    EXPECT_EQ(Variant().CStr(), QString());
    EXPECT_TRUE(Variant("true").CBool());
    EXPECT_FALSE(Variant("False").CBool());
    EXPECT_TRUE(Variant("-1").CBool());
    EXPECT_FALSE(Variant(0.0).CBool());

    // Unlike Val, a conversion needs the whole text to be a number: "12abc" and "" raise 13
    // instead of giving 12 and 0, and a value too large raises 6. Null raises 94 whether it is
    // asked for as text or as a number.
    EXPECT_EQ(ErrorOf([] { Variant("abc").CLng(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant("").CDbl(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant("12abc").CDbl(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant("yes").CBool(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant("1e999").CDbl(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant(rt::Null{}).CStr(); }), 94);
    EXPECT_EQ(ErrorOf([] { Variant(rt::Null{}).CLng(); }), 94);
    EXPECT_EQ(ErrorOf([] { Variant(1).Obj(); }), 13);
}

// CStr adds no padding. PrintForm puts a space before a number that is not negative, where the
// minus sign would go, and a space after every number, but none around booleans or text. Doubles
// show at most 15 significant digits (2/3 gives 0.666666666666667) and floats 7. 1e15 switches to
// exponent form while the 15-digit 123456789012345 stays plain. Currency is stored in
// ten-thousandths, so 22900 shows as 2.29.
TEST(RuntimeVariant, TextFormsOfNumbers) {
    struct Case {
        Variant v;
        QString cstr;
        QString print;
    };
    const std::vector<Case> cases = {
        {Variant(int16_t(2376)), "2376", " 2376 "},
        {Variant(-1), "-1", "-1 "},
        {Variant(0), "0", " 0 "},
        {Variant(2.5), "2.5", " 2.5 "},
        {Variant(1.0 / 3.0), "0.333333333333333", " 0.333333333333333 "},
        {Variant(2.0 / 3.0), "0.666666666666667", " 0.666666666666667 "},
        {Variant(1e15), "1E+15", " 1E+15 "},
        {Variant(123456789012345.0), "123456789012345", " 123456789012345 "},
        {Variant(-1.5e-7), "-1.5E-07", "-1.5E-07 "},
        {Variant(0.0001), "0.0001", " 0.0001 "},
        {Variant(-0.0), "0", " 0 "},
        {Variant(1.0f / 3.0f), "0.3333333", " 0.3333333 "},
        {Variant(0.1f), "0.1", " 0.1 "},
        {Variant(rt::Currency{22900}), "2.29", " 2.29 "},
        {Variant(rt::Currency{-50000}), "-5", "-5 "},
        {Variant(true), "True", "True"},
        {Variant(false), "False", "False"},
        {Variant("text "), "text ", "text "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.CStr(), c.cstr);
        EXPECT_EQ(rt::PrintForm(c.v), c.print);
    }
}

TEST(RuntimeVariant, CurrencyRoundsHalfEvenAtTheFourthDecimal) {
    // FromDouble scales by 10000 and rounds halves to even: 0.00025 is 2.5 units and gives 2,
    // 0.00035 is 3.5 units and gives 4. 1e15 raises 6.
    EXPECT_EQ(rt::Currency::FromDouble(0.00025).scaled, 2);
    EXPECT_EQ(rt::Currency::FromDouble(0.00035).scaled, 4);
    EXPECT_EQ(rt::Currency::FromDouble(-2.29).scaled, -22900);
    EXPECT_EQ(Variant(2.5).CCur().scaled, 25000);
    EXPECT_EQ(ErrorOf([] { rt::Currency::FromDouble(1e15); }), 6);
}

// Each case is checked in both orders, and swapping the arguments must negate the result. Empty
// counts as 0 against a number and as "" against text, True equals -1, Currency 10000 equals 1,
// and Date 2.5 equals the double 2.5.
TEST(RuntimeVariant, CompareNumbersTextsAndNull) {
    using rt::Null;
    struct Case {
        Variant a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {Variant(1), Variant(2.0), -1},
        {Variant(int16_t(3)), Variant(3.0f), 0},
        {Variant(true), Variant(-1), 0},
        {Variant(), Variant(0), 0},
        {Variant(), Variant(-1), 1},
        {Variant("10"), Variant(9), 1},     // text that reads as a number compares numerically
        {Variant("10"), Variant("9"), -1},  // two texts compare by code unit
        {Variant("B"), Variant("a"), -1},
        {Variant("a"), Variant("A"), 1},
        {Variant(), Variant(""), 0},
        {Variant(rt::Currency{10000}), Variant(1), 0},
        {Variant(rt::Date{2.5}), Variant(2.5), 0},
    };
    for (const auto& c : cases) {
        const auto r = Variant::Compare(c.a, c.b);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << c.a.CStr().toStdString() << " vs " << c.b.CStr().toStdString();
        const auto back = Variant::Compare(c.b, c.a);
        EXPECT_EQ(*back, -c.expected);
    }
    // Text that does not read as a number, "" included, raises 13 against a number. Null on either
    // side gives no value instead of raising.
    EXPECT_EQ(ErrorOf([] { Variant::Compare(Variant("abc"), Variant(1)); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant::Compare(Variant(1), Variant("")); }), 13);
    EXPECT_FALSE(Variant::Compare(Variant(Null{}), Variant(1)).has_value());
    EXPECT_FALSE(Variant::Compare(Variant("x"), Variant(Null{})).has_value());
    // == gives false wherever Compare would give no value or would raise, so Null never equals
    // Null.
    EXPECT_FALSE(Variant(Null{}) == Variant(Null{}));
    EXPECT_FALSE(Variant("abc") == Variant(1));  // == answers; it never raises
    EXPECT_TRUE(Variant("1") == Variant(1.0));
}

TEST(RuntimeVariant, KindsAndIsNumeric) {
    EXPECT_EQ(Variant().VarType(), rt::vbEmpty);
    EXPECT_EQ(Variant(rt::Null{}).VarType(), rt::vbNull);
    EXPECT_EQ(Variant(int16_t(1)).VarType(), rt::vbInteger);
    EXPECT_EQ(Variant(1).VarType(), rt::vbLong);
    EXPECT_EQ(Variant(1.0f).VarType(), rt::vbSingle);
    EXPECT_EQ(Variant(1.0).VarType(), rt::vbDouble);
    EXPECT_EQ(Variant(rt::Currency{}).VarType(), rt::vbCurrency);
    EXPECT_EQ(Variant(rt::Date{}).VarType(), rt::vbDate);
    EXPECT_EQ(Variant(true).VarType(), rt::vbBoolean);
    EXPECT_EQ(Variant("").VarType(), rt::vbString);
    EXPECT_EQ(Variant(rt::ObjectRef{}).VarType(), rt::vbObject);

    // IsNumeric accepts blanks, a sign, an exponent and hex text. It rejects empty text, a second
    // decimal point, bad hex digits and Null, and it counts Empty as numeric.
    EXPECT_TRUE(Variant(" 1.5 ").IsNumeric());
    EXPECT_TRUE(Variant("-2E3").IsNumeric());
    EXPECT_TRUE(Variant("&h1f").IsNumeric());
    EXPECT_FALSE(Variant("").IsNumeric());
    EXPECT_FALSE(Variant("1.2.3").IsNumeric());
    EXPECT_FALSE(Variant("&HG").IsNumeric());
    EXPECT_FALSE(Variant(rt::Null{}).IsNumeric());
    EXPECT_TRUE(Variant().IsNumeric());
}

TEST(RuntimeVariant, ObjectsCompareByIdentity) {
    struct Thing : rt::Object {};
    auto a = std::make_shared<Thing>();
    auto b = std::make_shared<Thing>();
    // == compares objects by identity, so two separate Things are unequal. As<Thing> gives back
    // the same shared pointer.
    EXPECT_TRUE(Variant(rt::ObjectRef(a)) == Variant(rt::ObjectRef(a)));
    EXPECT_FALSE(Variant(rt::ObjectRef(a)) == Variant(rt::ObjectRef(b)));
    EXPECT_EQ(Variant(rt::ObjectRef(a)).As<Thing>(), a);
    EXPECT_EQ(ErrorOf([&] { Variant::Compare(Variant(rt::ObjectRef(a)), Variant(1)); }), 13);
}

// The locale facility may have installed its conversions; these tests see the
// locale-free defaults and put back whatever was installed.
class RuntimeVariantConversions : public ::testing::Test {
protected:
    // The current hooks are saved before empty ones are installed.
    void SetUp() override {
        date_ = rt::CurrentDateToText();
        text_ = rt::CurrentTextToDate();
        currency_ = rt::CurrentTextToCurrency();
        rt::SetDateToText({});
        rt::SetTextToDate({});
        rt::SetTextToCurrency({});
    }
    // Putting the saved hooks back keeps later tests working with whatever the locale facility had
    // installed.
    void TearDown() override {
        rt::SetDateToText(date_);
        rt::SetTextToDate(text_);
        rt::SetTextToCurrency(currency_);
    }

private:
    rt::DateToTextFn date_;
    rt::TextToDateFn text_;
    rt::TextToCurrencyFn currency_;
};

TEST_F(RuntimeVariantConversions, DatesAndTheirHooks) {
    // A Date is a count of days whose fraction is the time of day, so .5 is noon and 0.75 is
    // 18:00. A whole value shows only the date, and a value with no whole days shows only the
    // time. For -1.25 the day part is -1 and the .25 still runs forward, which gives 06:00. Once a
    // hook is set, CStr and PrintForm both use it.
    const Variant d(rt::Date{37250.5});  // 2001-12-25 12:00
    EXPECT_EQ(d.CStr(), "2001-12-25 12:00:00");
    EXPECT_EQ(Variant(rt::Date{37250}).CStr(), "2001-12-25");
    EXPECT_EQ(Variant(rt::Date{0.75}).CStr(), "18:00:00");
    EXPECT_EQ(Variant(rt::Date{-1.25}).CStr(), "1899-12-29 06:00:00");
    rt::SetDateToText([](rt::Date) { return QStringLiteral("hooked"); });
    EXPECT_EQ(d.CStr(), "hooked");
    EXPECT_EQ(rt::PrintForm(d), "hooked");

    // The default reading accepts the form CStr writes, and also a plain number. A day that its
    // month does not have, or a word, raises 13, and 3e6 is out of the date range and raises 6.
    // Once a hook is set, it alone decides, so "any" gives day 7.
    EXPECT_EQ(Variant("2001-12-25 12:00").CDate(), rt::Date{37250.5});
    EXPECT_EQ(Variant("37250.5").CDate(), rt::Date{37250.5});
    EXPECT_EQ(ErrorOf([] { Variant("2001-02-30").CDate(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant("soon").CDate(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant(3e6).CDate(); }), 6);
    rt::SetTextToDate([](const QString&) { return std::optional<rt::Date>(rt::Date{7}); });
    EXPECT_EQ(Variant("any").CDate(), rt::Date{7});
}

TEST_F(RuntimeVariantConversions, CurrencyFromText) {
    // By default only a decimal point is read. " -0.00005 " is -0.5 units and halves to 0, and a
    // comma raises 13. Once a hook is set, it alone decides, so "2.29" raises 13 when the hook
    // returns nothing.
    EXPECT_EQ(Variant("2.29").CCur().scaled, 22900);
    EXPECT_EQ(Variant(" -0.00005 ").CCur().scaled, 0);  // halves to even
    EXPECT_EQ(ErrorOf([] { Variant("2,29").CCur(); }), 13);
    rt::SetTextToCurrency([](const QString& t) {
        return t == "2,29" ? std::optional<rt::Currency>(rt::Currency{22900}) : std::nullopt;
    });
    EXPECT_EQ(Variant("2,29").CCur().scaled, 22900);
    EXPECT_EQ(ErrorOf([] { Variant("2.29").CCur(); }), 13);
}

}  // namespace
