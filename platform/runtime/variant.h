#pragma once
// The run time's variant value: empty, null, numbers, currency, date, Boolean, text
// or an object reference, and knows which.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace rt {

// Base of everything a variant can hold by reference (collections, records, forms).
class Object {
public:
    virtual ~Object() = default;
};
using ObjectRef = std::shared_ptr<Object>;

// 64-bit fixed point with four decimals: the value times 10,000.
struct Currency {
    int64_t scaled = 0;
    static Currency FromDouble(double v);  // half to even at the fourth decimal, overflow 6
    double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

// Date value: days since 30 December 1899 plus the fraction of the day.
struct Date {
    double serial = 0.0;
    friend bool operator==(Date a, Date b) { return a.serial == b.serial; }
};

enum VbVarType {
    vbEmpty = 0,
    vbNull = 1,
    vbInteger = 2,
    vbLong = 3,
    vbSingle = 4,
    vbDouble = 5,
    vbCurrency = 6,
    vbDate = 7,
    vbString = 8,
    vbObject = 9,
    vbBoolean = 11,
};

struct Null {};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(Null) : v_(Null{}) {}
    Variant(int16_t i) : v_(i) {}
    Variant(int32_t l) : v_(l) {}
    Variant(float f) : v_(f) {}
    Variant(double d) : v_(d) {}
    Variant(Currency c) : v_(c) {}
    Variant(Date d) : v_(d) {}
    Variant(bool b) : v_(b) {}
    Variant(const QString& s) : v_(s) {}
    Variant(const char* s) : v_(QString::fromUtf8(s)) {}
    Variant(ObjectRef o) : v_(std::move(o)) {}

    static Variant Integer(int16_t i) { return Variant(i); }
    static Variant Long(int32_t l) { return Variant(l); }

    VbVarType VarType() const;
    bool IsEmpty() const { return VarType() == vbEmpty; }
    bool IsNull() const { return VarType() == vbNull; }
    bool IsObject() const { return VarType() == vbObject; }
    bool IsString() const { return VarType() == vbString; }
    // A number, a Boolean, a date, empty, or text that reads as a number.
    bool IsNumeric() const;

    // Conversions as the run time does them; they raise 13 (type mismatch) or 6 (overflow).
    QString CStr() const;       // Empty gives "", Booleans "True"/"False", Null raises 94
    double CDbl() const;
    float CSng() const;
    int16_t CInt() const;       // halves to even
    int32_t CLng() const;       // halves to even
    bool CBool() const;         // numbers: non-zero; text "True"/"False" or a number
    Currency CCur() const;
    Date CDate() const;
    ObjectRef Obj() const;      // raises 13 when not an object

    template <class T>
    std::shared_ptr<T> As() const { return std::dynamic_pointer_cast<T>(Obj()); }

    // Numeric compare for numbers, Booleans and Empty (as 0); text against a number
    // compares numerically when it reads as one, else raises 13; two texts compare
    // by UTF-16 code unit. A comparison with Null gives no value (nullopt).
    static std::optional<int> Compare(const Variant& a, const Variant& b);

    friend bool operator==(const Variant& a, const Variant& b);  // Null compares false

private:
    std::variant<std::monostate, Null, int16_t, int32_t, float, double, Currency, Date, bool, QString, ObjectRef> v_;
};

// Whole numbers from fractions: nearest, halves to even.
double RoundHalfEven(double v);

// The run time's text form of a number as CStr gives it (Single 7 digits, Double 15).
QString NumberToText(double v, int significantDigits = 15);

// The form Print # writes: a number with a blank before it unless negative and a
// blank after it (" 2376 ", "-1 "); texts as they are; Booleans "#TRUE#"-less as "True".
QString PrintForm(const Variant& v);

// Locale-aware conversions are installed by the locale facility at start-up; until
// then (and after an empty function restores them) the locale-free defaults apply.
// Date to text for CStr and Print #: default "YYYY-MM-DD HH:MM:SS" (the date alone at
// midnight, the time alone on day 0).
using DateToTextFn = std::function<QString(Date)>;
void SetDateToText(DateToTextFn fn);
QString DefaultDateToText(Date d);
// Text to date for CDate: default reads "YYYY-MM-DD[ HH:MM[:SS]]"; nullopt raises 13.
using TextToDateFn = std::function<std::optional<Date>(const QString&)>;
void SetTextToDate(TextToDateFn fn);
std::optional<Date> DefaultTextToDate(const QString& text);
// Text to currency for CCur: default reads a locale-free number; nullopt raises 13.
using TextToCurrencyFn = std::function<std::optional<Currency>(const QString&)>;
void SetTextToCurrency(TextToCurrencyFn fn);
// The conversions installed now (empty when the default applies).
DateToTextFn CurrentDateToText();
TextToDateFn CurrentTextToDate();
TextToCurrencyFn CurrentTextToCurrency();

// The whole text read as a number ("." decimal mark, blanks around it allowed, "&H"
// and "&O" forms); nullopt when it does not read as one. Used by IsNumeric, the
// comparisons and CDbl of text.
std::optional<double> TextToNumber(const QString& text);

}  // namespace rt
