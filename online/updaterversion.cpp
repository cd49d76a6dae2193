// The update checker's reading of the version file and of version texts, the rule that
// tells a newer version, and the details text.
#include "online/updater.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "platform/runtime/error.h"
#include "platform/runtime/numbertext.h"
#include "platform/runtime/strings.h"
#include "platform/runtime/variant.h"

#include <cmath>
#include <exception>

namespace {

const QString kModule = QStringLiteral("fSharedUpdater");

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }
bool IsDigit(QChar c, int base) {
    if (base == 16) return rt::numbertext::DigitValue(c) >= 0;
    if (base == 8) return c >= u'0' && c <= u'7';
    return c >= u'0' && c <= u'9';
}

// Where the number at the start of a version part ends: the index after the last
// character that the number reading takes (blanks, tabs and line feeds are passed over
// wherever they stand); -1 when the part holds no number.
qsizetype NumberEnd(const QString& part) {
    const qsizetype n = part.size();
    qsizetype i = 0, end = -1;
    auto skip = [&] {
        while (i < n && IsBlank(part[i])) ++i;
    };
    auto digits = [&](int base) {
        bool any = false;
        for (;;) {
            skip();
            if (i >= n || !IsDigit(part[i], base)) return any;
            ++i;
            end = i;
            any = true;
        }
    };
    skip();
    if (i + 1 < n && part[i] == u'&') {
        const QChar prefix = part[i + 1].toUpper();
        if (prefix != u'H' && prefix != u'O') return -1;
        i += 2;
        return digits(prefix == u'H' ? 16 : 8) ? end : -1;
    }
    if (i < n && (part[i] == u'+' || part[i] == u'-')) ++i;
    bool any = digits(10);
    skip();
    if (i < n && part[i] == u'.') {
        ++i;
        if (any) end = i;
        any = digits(10) || any;
    }
    if (!any) return -1;
    skip();
    if (i < n && (part[i].toUpper() == u'E' || part[i].toUpper() == u'D')) {
        qsizetype j = i + 1;
        while (j < n && IsBlank(part[j])) ++j;
        if (j < n && (part[j] == u'+' || part[j] == u'-')) ++j;
        const qsizetype saved = i, savedEnd = end;
        i = j;
        if (!digits(10)) {
            i = saved;
            end = savedEnd;
        }
    }
    return end;
}

QString TrimTrailingBlanks(QString text) {
    while (!text.isEmpty() && text.back() == u' ') text.chop(1);
    return text;
}

// A number of a version part as a 16-bit value: halves to even; out of range is an
// overflow.
int16_t Whole16(const QString& part) {
    const double value = rt::RoundHalfEven(rt::Val(part));
    if (!(value >= -32768 && value <= 32767)) rt::Raise(6);
    return static_cast<int16_t>(value);
}

}  // namespace

QString UpdateVersion::Printed() const {
    return QString::number(Major) + u'.' + QString::number(Minor) + u'.' + QString::number(Revision) + Letters;
}

QString UpdateVersion::Digits() const {
    return QString::number(Major) + QString::number(Minor) + QString::number(Revision) + Letters;
}

bool UpdateIsNewer(const UpdateVersion& published, const UpdateVersion& current) {
    if (published.Major > current.Major) return true;
    if (published.Major >= current.Major && published.Minor > current.Minor) return true;
    if (published.Major >= current.Major && published.Minor >= current.Minor && published.Revision > current.Revision)
        return true;
    return QString::compare(published.Letters, current.Letters, Qt::CaseSensitive) > 0 &&
           published.Major >= current.Major && published.Minor >= current.Minor &&
           published.Revision == current.Revision;
}

bool IsUpdateVersion(const QString& line) {
    const QStringList parts = line.split(u'.');
    if (parts.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (NumberEnd(parts[i]) < 0) return false;
        try {
            Whole16(parts[i]);
        } catch (const rt::Error&) {
            return false;
        }
    }
    return true;
}

QString UpdateDetailsText(const QString& fetched) {
    if (fetched.isEmpty() || (fetched.contains(QStringLiteral("html"), Qt::CaseInsensitive) &&
                              fetched.contains(QStringLiteral("404"), Qt::CaseInsensitive)))
        return modFW::Lang().GetTranslation(
            QStringLiteral("Unable to read data from server. Please check your internet settings and try again."));
    // Only a line feed without its CR gains one: a file with CR LF lines stays as it is.
    QString text;
    text.reserve(fetched.size() + fetched.size() / 16);
    for (qsizetype i = 0; i < fetched.size(); ++i) {
        if (fetched[i] == u'\n' && (i == 0 || fetched[i - 1] != u'\r')) text += u'\r';
        text += fetched[i];
    }
    return text;
}

bool fSHAREDUpdater::ExtractVersionFromWebFile(const QString& DataString, int16_t& NewMajor, int16_t& NewMinor,
                                               int16_t& NewMinorRevision, QString& RevLetter, QString& ProgURL) {
    const QString proc = QStringLiteral("ExtractVersionFromWebFile");
    bool result = false;
    // At most three pieces: the third, when there is one, holds the rest unused.
    QStringList pieces;
    TrapStep(proc, kModule, [&] {
        if (DataString.isEmpty()) return;
        const qsizetype first = DataString.indexOf(u'\n');
        if (first < 0) {
            pieces << DataString;
            return;
        }
        pieces << DataString.left(first);
        const qsizetype second = DataString.indexOf(u'\n', first + 1);
        if (second < 0) {
            pieces << DataString.mid(first + 1);
        } else {
            pieces << DataString.mid(first + 1, second - first - 1) << DataString.mid(second + 1);
        }
    }, LogTrappedUnspaced);
    if (pieces.size() < 2) {
        NewMajor = NewMinor = NewMinorRevision = 0;
        RevLetter.clear();
        ProgURL.clear();
        return false;
    }
    TrapStep(proc, kModule, [&] {
        result = ExtractVersionFromAppVer(QString(pieces[0]).remove(u'\r'), NewMajor, NewMinor, NewMinorRevision,
                                          RevLetter);
    }, LogTrappedUnspaced);
    TrapStep(proc, kModule, [&] { ProgURL = QString(pieces[1]).remove(u'\r'); }, LogTrappedUnspaced);
    TrapStep(proc, kModule, [&] {
        const UpdateVersion version{NewMajor, NewMinor, NewMinorRevision, RevLetter};
        ProgURL.replace(QStringLiteral("@@@"), version.Digits(), Qt::CaseSensitive);
    }, LogTrappedUnspaced);
    return result;
}

bool fSHAREDUpdater::ExtractVersionFromAppVer(const QString& Version, int16_t& Major, int16_t& Minor,
                                              int16_t& Revision, QString& Letters) {
    const QString proc = QStringLiteral("ExtractVersionFromAppVer");
    const QStringList parts = Version.split(u'.');
    if (parts.size() < 3) return false;
    TrapStep(proc, kModule, [&] { Major = Whole16(parts[0]); }, LogTrappedUnspaced);
    TrapStep(proc, kModule, [&] { Minor = Whole16(parts[1]); }, LogTrappedUnspaced);
    TrapStep(proc, kModule, [&] { Revision = Whole16(parts[2]); }, LogTrappedUnspaced);
    // The letters are what follows the number in the third part ("14b" gives "b"); the
    // leading zeros of "0013" and a blank after the revision are no letters, or an
    // equal version would count as newer. A part without a number has none.
    TrapStep(proc, kModule, [&] {
        const qsizetype end = NumberEnd(parts[2]);
        if (end < 0) return;
        const QString rest = TrimTrailingBlanks(parts[2].mid(end));
        if (!rest.isEmpty()) Letters = rest;
    }, LogTrappedUnspaced);
    return true;
}
