#pragma once
// What the user's locale makes of dates, decimal numbers and Booleans, learned once per
// run by letting the locale write a fixed date and read a fixed number; dates written
// with the patterns learned, and date placeholders expanded in a text.
#include "platform/runtime/variant.h"

#include <QString>
#include <array>
#include <cstdint>

class cSharedDateSubs {
public:
    // Every read and formatting member learns the facts first, once.
    bool TranslateMonthNames();
    QString ShortMonthNames(int16_t Index);  // Index 0..13, else error 9
    QString EnglishMonthNames(int16_t Index);
    QString FullEnglishMonthNames(int16_t Index);
    bool CommaThousandSeparator();
    rt::Date RemoveSeconds(rt::Date DateOfTrade);  // learns nothing
    int16_t SysDateYearField();
    int16_t SysDateMonthField();
    int16_t SysDateDayField();
    QString TrueStr();
    QString FalseStr();
    QString DateFormatString();
    QString FullDateFormatString();
    QString FullDateFormatPlusTimeString();
    QString DateSeparator();
    QString FormatDatePlusTime(rt::Date DateToFormat);
    QString FormatDate(rt::Date DateToFormat);
    QString LocalDateFormat();
    QString ShortFormatDate(rt::Date DateToFormat);
    QString ConvertMyDateVar(QString ConvString);

private:
    void InitDateInfo();
    QString fDateSeparator();
    QString fLocalDateFormatString();
    QString fLocalFullDateFormat();
    void probe();
    static QString slot(const std::array<QString, 14>& names, int16_t index);

    bool initialised_ = false;
    bool translateMonthNames_ = false;
    std::array<QString, 14> shortMonthNames_{};
    std::array<QString, 14> englishMonthNames_{};
    std::array<QString, 14> fullEnglishMonthNames_{};
    bool commaThousandSeparator_ = false;
    QString trueStr_;
    QString falseStr_;
    QString dateFormatString_;
    QString fullDateFormatString_;
    QString fullDateFormatPlusTimeString_;
    QString dateSeparator_;
    int16_t sysDateYearField_ = 0;
    int16_t sysDateMonthField_ = 0;
    int16_t sysDateDayField_ = 0;
};
