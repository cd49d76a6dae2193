#include "dialogs/spell.h"

#include "core/datesubs.h"
#include "core/delay.h"
#include "core/filesubs.h"
#include "core/graphicsapi.h"
#include "core/logging.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "dialogs/dict.h"
#include "platform/forms/msgbox.h"
#include "platform/forms/richtextbox.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/strings.h"
#include "platform/runtime/variant.h"

#include <QStringList>

namespace {

const QString kModule = QStringLiteral("cSpell");

// The lists in the order they are asked; only those after the user's own count for
// DictAvailable.
const std::array<const char*, 7> kListFiles = {
    "Dict/Custom.txt", "Dict/2of12inf.txt", "Dict/5desk.txt", "Dict/2of4brif.txt",
    "Dict/2of12.txt",  "Dict/6of12.txt",    "Dict/3esl.txt",
};

QString programFolderPath(const QString& relative) {
    return modFW::FileSubs().AddSlashIfMissing(rt::App().Path) + relative;
}

bool hasDigit(const QString& text) {
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return true;
    return false;
}

// The run time's numeric test, locale-free forms and the user's own ("1.234,5" in a
// decimal-comma locale) alike. Every number holds a digit, or "&" for the "&H" and "&O"
// forms: words without either are no numbers, which spares most words the reading.
bool IsNumericText(const QString& text) {
    if (!hasDigit(text) && !text.contains(QLatin1Char('&'))) return false;
    return rt::Variant(text).IsNumeric() || rt::ReadLocaleNumber(text).has_value();
}

int fullYear(int year, int digits) {
    if (digits > 2) return year;
    return year < 30 ? 2000 + year : 1900 + year;  // the run time's window for two-digit years
}

// The run time's date test: a reading the run time has installed, the locale-free
// "YYYY-MM-DD", or numbers in the order of the user's short date, with its separator (or
// "/" or "-") between them, the year optional.
bool IsDateText(const QString& text) {
    if (!hasDigit(text)) return false;
    const QString t = text.trimmed();
    if (const rt::TextToDateFn hook = rt::CurrentTextToDate(); hook && hook(t)) return true;
    if (rt::DefaultTextToDate(t)) return true;

    cSharedDateSubs& dates = modFW::DateSubs();
    const QString separator = dates.DateSeparator();
    QStringList parts;
    for (const QString& sep : {separator, QStringLiteral("/"), QStringLiteral("-")}) {
        if (sep.isEmpty() || !t.contains(sep)) continue;
        parts = t.split(sep);
        break;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    std::array<int, 3> values{};
    std::array<int, 3> digits{};
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 4) return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        values[static_cast<size_t>(i)] = p.toInt();
        digits[static_cast<size_t>(i)] = static_cast<int>(p.size());
    }
    // Places 1 to 3 of the short date; without a year the other two keep their order.
    int yearAt = dates.SysDateYearField();
    int monthAt = dates.SysDateMonthField();
    int dayAt = dates.SysDateDayField();
    if (parts.size() == 2) {
        const bool monthFirst = monthAt < dayAt;
        monthAt = monthFirst ? 1 : 2;
        dayAt = monthFirst ? 2 : 1;
        const int year = rt::Year(rt::Today());
        return digits[0] <= 2 && digits[1] <= 2 &&
               rt::IsCalendarDate(year, values[static_cast<size_t>(monthAt - 1)], values[static_cast<size_t>(dayAt - 1)]);
    }
    if (yearAt < 1 || yearAt > 3 || monthAt < 1 || monthAt > 3 || dayAt < 1 || dayAt > 3) return false;
    const auto at = [](int place) { return static_cast<size_t>(place - 1); };
    if (digits[at(monthAt)] > 2 || digits[at(dayAt)] > 2 || digits[at(yearAt)] == 3) return false;
    return rt::IsCalendarDate(fullYear(values[at(yearAt)], digits[at(yearAt)]), values[at(monthAt)], values[at(dayAt)]);
}

// The characters a word may hold, by their codes in the ANSI code page: ASCII letters
// and digits, the blank and the apostrophe (the typographic one, 146, becomes the plain
// one in cleaning), and the small a, e, i, o and u with acute accent and n with tilde.
bool KeptInScene(QChar c) {
    const int code = rt::AnsiCode(c);
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return true;
    switch (code) {
    case 32: case 39: case 225: case 233: case 237: case 241: case 243: case 250: return true;
    default: return false;
    }
}

}  // namespace

cSharedSpell::cSharedSpell() = default;
cSharedSpell::~cSharedSpell() = default;

bool cSharedSpell::InitDict() {
    Initialised = true;
    DictsReady = false;
    if (!modFW::FileSubs().FolderExists(programFolderPath(QStringLiteral("Dict")))) return false;
    for (auto& list : Dicts) list = std::make_unique<cDict>();
    for (size_t i = 0; i < Dicts.size(); ++i) {
        Dicts[i]->LoadDict(programFolderPath(QString::fromLatin1(kListFiles[i])), false);
        modFW::Delay().RegularDoEvents();
    }
    for (size_t i = 1; i < Dicts.size(); ++i) {
        if (Dicts[i]->Available) {
            DictsReady = true;
            break;
        }
    }
    // Said at once, or queued when the log cannot take it: the lists are loaded either way.
    LogEventTrapped(QStringLiteral("Dictionaries initialised"));
    return DictsReady;
}

bool cSharedSpell::DictAvailable() {
    if (!Initialised) InitDict();
    return DictsReady;
}

bool cSharedSpell::WordOK(const QString& typed) {
    const QString proc = QStringLiteral("WordOK");
    const QString Word = WordKey(typed);
    bool result = false;
    TrapStep(proc, kModule, [&] {
        if (!Initialised) InitDict();
    });
    bool numberOrDate = false;
    TrapStep(proc, kModule, [&] { numberOrDate = IsNumericText(Word) || IsDateText(Word); });
    if (numberOrDate) return true;
    // Without the Dict folder there are no lists to ask: the word is simply not found.
    if (!ListsMade()) return false;

    const auto askLists = [&](const QString& word) {
        for (const auto& list : Dicts) {
            bool found = false;
            TrapStep(proc, kModule, [&] { found = list->WordExists(word); });
            if (found) return true;
        }
        return false;
    };
    result = askLists(Word);
    if (!result) {
        TrapStep(proc, kModule, [&] {
            if (rt::InStr(Word, QStringLiteral("'s"), rt::vbTextCompare) > 0)
                result = askLists(rt::Replace(Word, QStringLiteral("'s"), QString(), rt::vbTextCompare));
        });
    }
    return result;
}

void cSharedSpell::AddWordToCustomDict(const QString& Word) {
    // Before the lists exist (no Dict folder, or no check yet) there is no list to add to.
    if (!ListsMade()) return;
    Dicts[0]->AddNewWord(Word);
}

void cSharedSpell::CleanUpScene(QString& StringToClean) {
    TrapStep("CleanUpScene", kModule, [&] {
        if (rt::Trim(StringToClean).isEmpty()) return;
        QChar* c = StringToClean.data();
        for (qsizetype i = 0, n = StringToClean.size(); i < n; ++i) {
            if (c[i] == QChar(0x2019)) c[i] = QLatin1Char('\'');
            else if (!KeptInScene(c[i])) c[i] = QLatin1Char(' ');
        }
    });
}

void cSharedSpell::SaveSelStart(forms::WidgetControl& txtMain) {
    try {
        SavedSelStart = txtMain.Get(QStringLiteral("SelStart")).CLng();
    } catch (...) {
    }
}

void cSharedSpell::RestoreSelStart(forms::WidgetControl& txtMain) {
    try {
        txtMain.Set(QStringLiteral("SelStart"), SavedSelStart);
    } catch (...) {
    }
    try {
        txtMain.SetFocus();
    } catch (...) {
    }
}

void cSharedSpell::SpellCheckRichText(forms::WidgetControl& txtMain, bool Force, int32_t FGColour,
                                      int32_t Spellingcolour) {
    const QString proc = QStringLiteral("SpellCheck");
    bool available = false;
    if (!TrapStep(proc, kModule, [&] { available = DictAvailable(); })) return;
    if (!available) return;

    TrapStep(proc, kModule, [&] { modFW::GraphicsAPI().LockWindowUpdate(txtMain.Get(QStringLiteral("hWnd")).CLng()); });
    // A rich-text box takes every change of the check as one edit: one step for undo and
    // one layout at the end, however many words are marked.
    auto* rich = dynamic_cast<forms::RichTextBox*>(&txtMain);
    if (rich) TrapStep(proc, kModule, [&] { rich->BeginEdit(); });
    SaveSelStart(txtMain);

    QString text;
    TrapStep(proc, kModule, [&] { text = txtMain.Get(QStringLiteral("Text")).CStr(); });
    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelStart"), 0); });
    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelLength"), rt::Len(text)); });
    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelColor"), FGColour); });

    QString scene = text;
    CleanUpScene(scene);
    TrapStep(proc, kModule, [&] {
        // Segments run from one blank to the next; the search for the blank that ends a
        // segment starts one after the segment's start, so a blank in the first place of
        // the text never ends one.
        const int n = rt::Len(scene);
        int position = 1;
        for (;;) {
            const int start = position;
            const int blank = start + 1 <= n ? rt::InStr(start + 1, scene, QStringLiteral(" ")) : 0;
            position = blank;
            const int end = blank > 0 ? blank - 1 : n;  // last character of the segment, 1-based
            int first = start;
            int last = end;
            while (first <= last && scene[first - 1] == QLatin1Char(' ')) ++first;
            while (last >= first && scene[last - 1] == QLatin1Char(' ')) --last;
            while (first <= last && scene[first - 1] == QLatin1Char('\'')) ++first;
            while (last >= first && scene[last - 1] == QLatin1Char('\'')) --last;
            if (first <= last) {
                const QString word = scene.mid(first - 1, last - first + 1);
                if (!WordOK(word)) {
                    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelStart"), first - 1); });
                    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelLength"), rt::Len(word)); });
                    TrapStep(proc, kModule, [&] { txtMain.Set(QStringLiteral("SelColor"), Spellingcolour); });
                }
            }
            if (blank == 0) break;
        }
    });

    RestoreSelStart(txtMain);
    if (rich) TrapStep(proc, kModule, [&] { rich->EndEdit(); });
    TrapStep(proc, kModule, [&] { modFW::GraphicsAPI().LockWindowUpdate(0); });
}

void cSharedSpell::ShowInstructions() {
    if (DictAvailable()) return;
    const QString text = QStringLiteral("To enable spell checking, follow these instructions:") + rt::vbCrLf +
                         QStringLiteral("1) Download the latest 12dicts from ") + makersettings::kWordListHost +
                         QStringLiteral("/wordlist/") + rt::vbCrLf + QStringLiteral("2) Extract to ") +
                         programFolderPath(QStringLiteral("Dict")) + rt::vbCrLf +
                         QStringLiteral("3) Restart this program");
    forms::MsgBox(text, forms::vbOKOnly);
}
