// Language files, the listing of languages, the translation table with its sort and
// lookup, and the way back to English.
#include "markup/lang.h"

#include "core/collections.h"
#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "markup/langinternal.h"
#include "platform/forms/listbox.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/strings.h"

#include <algorithm>
#include <utility>
#include <vector>

using lang_internal::kBreak;
using lang_internal::kModule;

namespace lang_internal {

bool KeptLine(const QString& raw, QString& kept) {
    // Blanks are trimmed before the TABs go, so a TAB in front of a blank leaves the blank.
    kept = rt::Trim(raw);
    kept.remove(QLatin1Char('\t'));
    return !kept.isEmpty() && !kept.startsWith(QLatin1Char('#'));
}

BusyPointer::BusyPointer() { modFW::Subs().BusyMouse(); }

BusyPointer::~BusyPointer() {
    try {
        modFW::Subs().NormalMouse();
    } catch (...) {
    }
}

QStringView KeyOf(const QString& entry) {
    const qsizetype at = entry.indexOf(kBreak);
    if (at < 0) return {};
    QStringView key = QStringView(entry).left(at);
    while (!key.isEmpty() && key.front() == u' ') key = key.mid(1);
    while (!key.isEmpty() && key.back() == u' ') key.chop(1);
    return key;
}

namespace {
bool PrintableAscii(QStringView s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}
QStringView TrimBlanks(QStringView s) {
    while (!s.isEmpty() && s.front() == u' ') s = s.mid(1);
    while (!s.isEmpty() && s.back() == u' ') s.chop(1);
    return s;
}
}  // namespace

bool LooselyEqual(const cSharedText& text, const QString& a, const QString& b) {
    // Printable ASCII (most keys and words) needs neither the code-page round trip nor
    // full case folding: there the comparison is plain, ignoring ASCII case.
    if (PrintableAscii(a) && PrintableAscii(b))
        return TrimBlanks(a).compare(TrimBlanks(b), Qt::CaseInsensitive) == 0;
    return text.StringsEqual(a, b);
}

OpenedFile::OpenedFile(const QString& path) {
    const int fileNumber = rt::FreeFile();
    rt::Open(path, rt::OpenMode::Input, fileNumber, rt::OpenAccess::Read);
    number = fileNumber;
}

OpenedFile::~OpenedFile() {
    if (number <= 0) return;
    try {
        rt::Close(number);
    } catch (...) {
    }
}

}  // namespace lang_internal

namespace {

const QString kEnglish = QStringLiteral("English");

// One trailing separator off a folder name ("/" here, "\" as users may still type it).
QString WithoutTrailingSeparator(const QString& path) {
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path.left(path.size() - 1);
    return path;
}

}  // namespace

cSharedLang::cSharedLang() = default;
cSharedLang::~cSharedLang() = default;

void cSharedLang::EnsureInitialised() {
    if (initialised_) return;
    initialised_ = true;
    languagePath_ = rt::App().Path;
    modFW::Col().EraseCollection(languageFiles_);
    modFW::Col().EraseCollection(languageTitles_);
    languageFiles_ = rt::NewCollection();
    languageTitles_ = rt::NewCollection();
}

QString cSharedLang::LanguagesFolder() const { return languagePath_ + QStringLiteral("/Languages"); }

QString cSharedLang::LanguageFilePath(const QString& fileName) const {
    return LanguagesFolder() + QLatin1Char('/') + fileName;
}

void cSharedLang::OverrideLanguagePath(const QString& NewPath) {
    EnsureInitialised();
    if (modFW::FileSubs().FolderExists(NewPath)) languagePath_ = WithoutTrailingSeparator(NewPath);
}

int cSharedLang::LanguageCount() {
    EnsureInitialised();
    return languageTitles_->Count();
}

QString cSharedLang::LanguageTitle(int Index) {
    EnsureInitialised();
    return languageTitles_->Item(Index).CStr();
}

void cSharedLang::LoadAllLanguages() {
    EnsureInitialised();
    const QString proc = QStringLiteral("LoadAllLanguages");
    TrapStep(proc, kModule, [&] {
        modFW::Col().EmptyCollection(languageFiles_);
        modFW::Col().EmptyCollection(languageTitles_);
    });
    TrapStep(proc, kModule, [&] { modFW::FileSubs().FillFiles(LanguagesFolder(), QStringLiteral(".txt"), languageFiles_); });
    if (!languageFiles_ || languageFiles_->Count() == 0) return;
    TrapStep(proc, kModule, [&] {
        for (int i = languageFiles_->Count(); i >= 1; --i)
            if (modFW::Text().StringsEqual(languageFiles_->Item(i).CStr(), QStringLiteral("template.txt")))
                languageFiles_->Remove(i);
    });

    // Every listed file gives exactly one title, so that titles and files stay paired
    // even when a file went away or cannot be read after the listing.
    rt::CollectionRef realTitles = rt::NewCollection();
    for (int n = 1; n <= languageFiles_->Count(); ++n) {
        QString title;
        bool found = false;
        TrapStep(proc, kModule, [&] {
            lang_internal::OpenedFile file(LanguageFilePath(languageFiles_->Item(n).CStr()));
            while (!rt::Eof(file.number))
                if (lang_internal::KeptLine(rt::LineInput(file.number), title)) {
                    found = true;
                    break;
                }
        });
        if (found) {
            languageTitles_->Add(rt::Variant(title));
            realTitles->Add(rt::Variant(title));
        } else {
            languageTitles_->Add(rt::Variant(QStringLiteral("Language ") + QString::number(n)));
        }
    }

    // Only a run inside the development environment writes the sorted titles out.
    if (!modFW::Subs().InIDE()) return;
    TrapStep(proc, kModule, [&] {
        const int fileNumber = modFW::FileSubs().OpenOutputFile(LanguageFilePath(QStringLiteral("Languages.lst")));
        if (fileNumber < 1) return;
        modFW::Col().SortSimpleCollection_DeletesKeys(realTitles);
        for (int i = 1; i <= realTitles->Count(); ++i) rt::Print(fileNumber, realTitles->Item(i).CStr());
        rt::Close(fileNumber);
    });
}

void cSharedLang::FillLanguageList(forms::ListBox& aList) {
    EnsureInitialised();
    const QString proc = QStringLiteral("FillLanguageList");
    TrapStep(proc, kModule, [&] { aList.Clear(); });
    TrapStep(proc, kModule, [&] { aList.AddItem(kEnglish); });
    TrapStep(proc, kModule, [&] { LoadAllLanguages(); });
    TrapStep(proc, kModule, [&] {
        for (int i = 1; i <= languageTitles_->Count(); ++i) aList.AddItem(languageTitles_->Item(i).CStr());
    });
}

void cSharedLang::SetListToSelected(const QString& LanguageID, forms::ListBox& lstLanguages) {
    const int rows = lstLanguages.ListCount();
    for (int i = 0; i < rows; ++i)
        if (lstLanguages.List(i) == LanguageID) lstLanguages.SetSelected(i, true);
    if (lstLanguages.SelCount() == 0) lstLanguages.SetSelected(0, true);
}

void cSharedLang::LoadLanguage(int LanguageNum) {
    EnsureInitialised();
    const QString proc = QStringLiteral("LoadLanguage");
    if (currentLanguage_ == kEnglish && LanguageNum == 0) return;
    if (LanguageNum < 1) {
        RevertToEnglish();
        return;
    }
    bool loadedAlready = false;
    // A number above the count of titles is logged and loads nothing.
    if (!TrapStep(proc, kModule, [&] { loadedAlready = languageTitles_->Item(LanguageNum).CStr() == currentLanguage_; }))
        return;
    if (loadedAlready) return;

    TrapStep(proc, kModule, [&] {
        modFW::Col().EraseCollection(translationTable_);
        translationTable_ = rt::NewCollection();
    });
    TrapStep(proc, kModule, [&] {
        lang_internal::OpenedFile file(LanguageFilePath(languageFiles_->Item(LanguageNum).CStr()));
        bool titleRead = false;
        QString line;
        while (!rt::Eof(file.number)) {
            if (!lang_internal::KeptLine(rt::LineInput(file.number), line)) continue;
            if (!titleRead) {
                currentLanguage_ = line;
                titleRead = true;
            } else {
                translationTable_->Add(rt::Variant(BeforeBreak(line) + kBreak + AfterBreak(line)));
            }
        }
    });
    SortCollection(translationTable_);
}

QString cSharedLang::BeforeBreak(const QString& text) {
    QString result;
    TrapStep(QStringLiteral("BeforeBreak"), kModule, [&] {
        const qsizetype at = text.indexOf(kBreak);
        if (at >= 0) result = rt::Trim(text.left(at));
    });
    return result;
}

QString cSharedLang::AfterBreak(const QString& text) {
    QString result;
    TrapStep(QStringLiteral("AfterBreak"), kModule, [&] {
        const qsizetype at = text.indexOf(kBreak);
        if (at >= 0) result = rt::Trim(text.mid(at + kBreak.size()));
    });
    return result;
}

QString cSharedLang::KeyAt(const rt::Collection& table, int32_t i) { return BeforeBreak(table.Item(i).CStr()); }

// Ordered by key in character-code order; values take no part, and entries with equal
// keys keep their order in the file. Any size sorts: the table is taken out, sorted
// stably and put back, which gives the order a stable exchange sort gives, in n log n.
void cSharedLang::SortCollection(const rt::CollectionRef& table) {
    TrapStep(QStringLiteral("SortCollection"), kModule, [&] {
        if (!table || table->Count() < 2) return;
        std::vector<std::pair<QString, QString>> entries;  // key, entry
        entries.reserve(static_cast<size_t>(table->Count()));
        for (int i = 1; i <= table->Count(); ++i) {
            QString entry = table->Item(i).CStr();
            entries.emplace_back(BeforeBreak(entry), std::move(entry));
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        table->Clear();
        for (const auto& entry : entries) table->Add(rt::Variant(entry.second));
    });
}

int32_t cSharedLang::FindEntry(const rt::CollectionRef& table, const QString& word) {
    if (!table || table->Count() == 0) return -1;
    const cSharedText& text = modFW::Text();
    const int32_t count = table->Count();
    // The first and the last entry match loosely (trimmed, any case); the others exactly.
    if (lang_internal::LooselyEqual(text, KeyAt(*table, 1), word)) return 1;
    if (lang_internal::LooselyEqual(text, KeyAt(*table, count), word)) return count;
    int32_t lo = 1, hi = count;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // The key is read in place: a lookup builds no text per step of the search.
        const QString entry = table->Item(mid).CStr();
        const int order = lang_internal::KeyOf(entry).compare(QStringView(word), Qt::CaseSensitive);
        if (order == 0) return mid;
        if (order > 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

QString cSharedLang::GetTranslation(const QString& aWord) {
    EnsureInitialised();
    QString result = aWord;
    TrapStep(QStringLiteral("GetTranslation"), kModule, [&] {
        const int32_t p = FindEntry(translationTable_, aWord);
        // An entry with an empty value blanks the text it translates.
        if (p != -1) result = AfterBreak(translationTable_->Item(p).CStr());
    });
    return result;
}

void cSharedLang::RevertToEnglish() {
    EnsureInitialised();
    if (currentLanguage_ == kEnglish) return;
    currentLanguage_ = kEnglish;
    if (!translationTable_) return;
    // Every entry with key and value swapped, in the former order; then sorted by the
    // translations, so that a translated window text looks up its English one.
    TrapStep(QStringLiteral("RevertToEnglish"), kModule, [&] {
        std::vector<QString> swapped;
        swapped.reserve(static_cast<size_t>(translationTable_->Count()));
        for (int i = 1; i <= translationTable_->Count(); ++i) {
            const QString entry = translationTable_->Item(i).CStr();
            swapped.push_back(AfterBreak(entry) + kBreak + BeforeBreak(entry));
        }
        translationTable_->Clear();
        for (const QString& entry : swapped) translationTable_->Add(rt::Variant(entry));
    });
    SortCollection(translationTable_);
}
