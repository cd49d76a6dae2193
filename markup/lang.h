#pragma once
// The language class: language files in the folder Languages under the language path,
// the translation table of the loaded language, window translation with the form font,
// and the tools that write and update the templates translators start from.
//
// English is built in: it has no file, and its texts are the keys themselves. A language
// file's first kept line is its title; every later kept line is an entry "key||value".
#include "platform/runtime/collection.h"

#include <QString>
#include <memory>

namespace forms {
class Control;
class Form;
class ListBox;
}  // namespace forms

class cSharedLang {
public:
    cSharedLang();
    ~cSharedLang();
    cSharedLang(const cSharedLang&) = delete;
    cSharedLang& operator=(const cSharedLang&) = delete;

    // Nothing in the class reads or writes it.
    QString LangID;
    // The font that every translated window gets; "" leaves fonts as they are. A font
    // that is not installed is logged once and this is cleared.
    QString FormFontName;

    // Takes NewPath (less one trailing separator) when that folder exists.
    void OverrideLanguagePath(const QString& NewPath);
    // Languages listed, English not counted.
    int LanguageCount();
    // Raises 9 outside 1 .. LanguageCount.
    QString LanguageTitle(int Index);
    // Switches a window from the language it shows to LanguageIndex (0 is English).
    void Localise(forms::Form& MainForm, int LanguageIndex);
    // Applies the form font, then passes the window's caption and its controls' texts
    // through GetTranslation. A text box takes part only while it shows the text of its
    // design, a password box never (what a user typed or a load handler filled in must
    // not be rewritten and then saved).
    void TranslateForm(forms::Form& aForm);
    // The translation of aWord, or aWord itself when nothing is loaded or no entry matches.
    QString GetTranslation(const QString& aWord);
    // Language 0 (or less) is English; n from 1 is the n-th listed file.
    void LoadLanguage(int LanguageNum);
    // "English" and then every listed title.
    void FillLanguageList(forms::ListBox& aList);
    void LoadAllLanguages();
    // The table then maps the loaded language back to English.
    void RevertToEnglish();
    void SetListToSelected(const QString& LanguageID, forms::ListBox& lstLanguages);
    // FormsText.txt afresh from every loaded window.
    void GenerateLanguageTemplate();
    // Appends the lines of one window; "" is FormsText.txt.
    void WriteStrings(forms::Form& aForm, const QString& Filename = {});
    // Appends to every language file under LanguagePath/Languages each key of
    // Template.txt that the language lacks, mapped to itself.
    void UpdateTemplates(const QString& LanguagePath);

    // The state, for inspection by tests.
    QString LanguagePath() const { return languagePath_; }
    QString CurrentLanguage() const { return currentLanguage_; }
    rt::CollectionRef LanguageFiles() const { return languageFiles_; }
    rt::CollectionRef LanguageTitles() const { return languageTitles_; }
    rt::CollectionRef TranslationTable() const { return translationTable_; }  // null before the first load
    rt::CollectionRef FontCache() const { return fontCache_; }                // null until first needed

private:
    void EnsureInitialised();
    int32_t FindEntry(const rt::CollectionRef& table, const QString& word);
    QString BeforeBreak(const QString& text);
    QString AfterBreak(const QString& text);
    void SortCollection(const rt::CollectionRef& table);
    QString FormsTextFilename();
    void ChangeFont(forms::Form& aForm);
    bool FontAvailable(const QString& fontName);

    // The folder Languages, and a file in it.
    QString LanguagesFolder() const;
    QString LanguageFilePath(const QString& fileName) const;
    // The key of table entry i (raises when the entry is not text).
    QString KeyAt(const rt::Collection& table, int32_t i);
    // The texts of one control of a window, for translation and for the templates.
    void TranslateControl(forms::Control& control);
    void WriteControlStrings(forms::Control& control, const QString& filename);
    void FontControl(forms::Control& control, const QString& font);

    QString languagePath_;
    rt::CollectionRef languageFiles_;
    rt::CollectionRef languageTitles_;
    rt::CollectionRef translationTable_;
    QString currentLanguage_;
    rt::CollectionRef fontCache_;
    bool initialised_ = false;
};
