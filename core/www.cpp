/*
 * Opens addresses through the shell's open action with the busy mouse pointer shown around the
 * call, and turns free search text into a book-store search address. SeekOnAmazon cleans the text
 * in stages and hands the finished address to WebSiteVisit. Each stage is its own trapped step, so
 * a stage that raises is logged under cWWW and the later stages go on with the text as it stands.
 * One cSharedWWW is kept in the slot that modFW::WWW reaches.
 */
#include "core/www.h"

#include "core/delay.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/win32/drives.h"
#include "platform/win32/shell.h"

#include <QStringList>

namespace {

const QString kModule = QStringLiteral("cWWW");

const QString kSearchPath = QStringLiteral("/gp/search?ie=UTF8&keywords=");
const QString kSearchTail = QStringLiteral("&index=books&linkCode=ur2&camp=1789&creative=9325");

// Punctuation that search words do not need, and the word "by" (inside words too).
void blankOutNoise(QString& text) {
    for (const QChar c : {QChar('['), QChar(']'), QChar('-'), QChar(','), QChar('"')}) text.replace(c, QChar(' '));
    // The replacement works on plain text, not whole words: "Abby Road" becomes "Ab  Road", and
    // the next step collapses its double blank.
    text.replace(QStringLiteral("by"), QStringLiteral(" "));
}

// Each pass halves every run of blanks, so four blanks become two and then one, and the loop ends
// when no pair is left.
void collapseBlanks(QString& text) {
    while (text.contains(QStringLiteral("  "))) text.replace(QStringLiteral("  "), QStringLiteral(" "));
}

// Blanks only (code 32); other white space stays.
QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QChar(' ')) ++first;
    while (last > first && text[last - 1] == QChar(' ')) --last;
    return text.mid(first, last - first);
}

bool holdsDigit(const QString& word) {
    for (const QChar c : word)
        if (c >= QChar('0') && c <= QChar('9')) return true;
    return false;
}

// Empties the short words and the words with a digit; the blanks between stay.
void emptyWeakWords(QString& text) {
    // Splitting on single blanks gives empty words where blanks were doubled, and those count as
    // short. For example, "war and peace 1869" gives "", "", "peace", "" and is joined as "  peace
    // ", which the caller collapses to " peace ".
    QStringList words = text.split(QChar(' '));
    for (QString& word : words)
        if (word.size() <= 3 || holdsDigit(word)) word.clear();
    text = words.join(QChar(' '));
}

}  // namespace

void cSharedWWW::WebSiteVisit(win32::HWND hWnd, const QString& address) {
    const QString proc = QStringLiteral("WebSiteVisit");
    TrapStep(proc, kModule, [] { modFW::Subs().BusyBGmouse(); });
    TrapStep(proc, kModule, [&] {
        // The working folder is the drive table's C:, the root folder.
        win32::ShellExecuteA(0, QStringLiteral("open"), address, std::nullopt, win32::DriveRoot(QChar('C')),
                             win32::SW_SHOWNORMAL);
    });
    // This is a separate step, so the pointer is restored even when the shell call raises.
    TrapStep(proc, kModule, [] { modFW::Subs().NormalMouse(); });
}

void cSharedWWW::SeekOnAmazon(const QString& SearchString, bool IsNotISBN, const QString& AssociatesID) {
    const QString proc = QStringLiteral("SeekOnAmazon");
    QString text = SearchString;
    QString address;
    TrapStep(proc, kModule, [&] { blankOutNoise(text); });
    TrapStep(proc, kModule, [&] {
        collapseBlanks(text);
        text = trimBlanks(text);
    });
    // ISBN text skips this step, because its digits would empty every word.
    if (IsNotISBN) TrapStep(proc, kModule, [&] { emptyWeakWords(text); });
    TrapStep(proc, kModule, [&] { collapseBlanks(text); });
    TrapStep(proc, kModule, [&] { text.replace(QChar(' '), QStringLiteral("%20")); });
    TrapStep(proc, kModule, [&] {
        address = makersettings::BookStoreHost() + kSearchPath + text + QStringLiteral("&tag=") + AssociatesID +
                  kSearchTail;
    });
    TrapStep(proc, kModule, [&] { WebSiteVisit(0, address); });
}

namespace {
std::unique_ptr<cSharedWWW> wwwSlot;
}

cSharedWWW& modFW::WWW() { return Instance(wwwSlot); }
