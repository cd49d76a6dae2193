// The material translators start from: FormsText.txt with every text of the loaded
// windows, and the update of each language file from the master template.
#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "markup/lang.h"
#include "markup/langinternal.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/parts.h"
#include "platform/runtime/strings.h"

#include <optional>

using lang_internal::ControlSteps;
using lang_internal::kBreak;
using lang_internal::Kind;
using lang_internal::KindOf;

namespace {

// The line for a text: the text mapped to itself; nothing for "" and a menu separator.
QString LineFor(const QString& text) {
    const QString line = text + kBreak + text;
    if (line == kBreak || line == QStringLiteral("-||-")) return {};
    return line;
}

// Whether a language can hold the key. Its table keeps each entry as the key, "||" and
// the value, and finds the key again before the first "||": a key that ends in "|" (the
// template's "a| ||b" holds "a|") runs into the break and comes back shorter, with the
// rest in its value. Appended, it would translate the shorter text ("a" into "|a|") and
// be missing again at every update, so it is left out. No other key changes that way: a
// key holds no "||" and neither begins nor ends with a blank.
bool LanguageCanHold(const QString& key) { return !key.endsWith(QLatin1Char('|')); }

}  // namespace

QString cSharedLang::FormsTextFilename() { return languagePath_ + QStringLiteral("/FormsText.txt"); }

void cSharedLang::GenerateLanguageTemplate() {
    EnsureInitialised();
    const QString filename = FormsTextFilename();
    modFW::FileSubs().WriteTextFile(filename, QString());
    for (forms::Form* form : forms::Forms()) WriteStrings(*form, filename);
}

void cSharedLang::WriteControlStrings(forms::Control& control, const QString& filename) {
    ControlSteps step(QStringLiteral("WriteStrings"), false);
    const auto write = [&](const QString& property, std::optional<int> index = std::nullopt) {
        step([&] { modFW::FileSubs().AppendToTextFile(filename, LineFor(control.Get(property, index).CStr())); });
    };
    if (lang_internal::PartsKindOf(control) == lang_internal::PartsKind::ListView) {
        // Its column headers, then its tool tip, as translation takes them.
        step([&] {
            lang_internal::EachPart(control.Get(QStringLiteral("ColumnHeaders")), [&](const auto& header) {
                modFW::FileSubs().AppendToTextFile(filename, LineFor(header->Get(QStringLiteral("Text")).CStr()));
            });
        });
        write(QStringLiteral("ToolTipText"));
        return;
    }
    switch (KindOf(control)) {
    case Kind::Captioned:
        write(QStringLiteral("Caption"));
        write(QStringLiteral("ToolTipText"));
        break;
    case Kind::TextBox:
        // The text of the design, which is what gets translated; what a box was filled
        // with (a password above all) has no place in a file of texts to translate.
        step([&] {
            if (!control.Get(QStringLiteral("PasswordChar")).CStr().isEmpty()) return;
            modFW::FileSubs().AppendToTextFile(filename, LineFor(control.Get(QStringLiteral("DesignText")).CStr()));
        });
        write(QStringLiteral("ToolTipText"));
        break;
    case Kind::Menu: write(QStringLiteral("Caption")); break;
    case Kind::ToolTipOnly:
    case Kind::ComboBox:
    case Kind::PictureBox: write(QStringLiteral("ToolTipText")); break;
    case Kind::Timer: break;
    case Kind::Other:
        step([&] {
            // Tabs counts the tabs of a control that has them; a tab strip's Tabs is its
            // collection of tabs, which never reaches this file.
            const rt::Variant tabsValue = control.Get(QStringLiteral("Tabs"));
            if (tabsValue.IsObject()) return;
            const int32_t tabs = tabsValue.CLng();
            for (int i = 0; i < tabs; ++i)
                modFW::FileSubs().AppendToTextFile(filename, LineFor(control.Get(QStringLiteral("TabCaption"), i).CStr()));
        });
        break;
    }
}

void cSharedLang::WriteStrings(forms::Form& aForm, const QString& Filename) {
    EnsureInitialised();
    const QString filename = Filename.isEmpty() ? FormsTextFilename() : Filename;
    ControlSteps caption(QStringLiteral("WriteStrings"), false);
    caption([&] { modFW::FileSubs().AppendToTextFile(filename, LineFor(aForm.Get(QStringLiteral("Caption")).CStr())); });
    std::vector<forms::Control*> controls;
    caption([&] { controls = aForm.Controls(); });
    for (forms::Control* control : controls) WriteControlStrings(*control, filename);
}

void cSharedLang::UpdateTemplates(const QString& LanguagePath) {
    // The pointer comes back however this ends, an error on the way out included.
    const lang_internal::BusyPointer busy;
    OverrideLanguagePath(LanguagePath);
    LoadAllLanguages();
    const QString languages = LanguagePath + QStringLiteral("/Languages/");
    QString template_;
    modFW::FileSubs().ReadTextFile(languages + QStringLiteral("Template.txt"), template_);
    // The template is a language file: a lone CR ends its lines too.
    const QStringList lines = rt::SplitLines(template_, rt::LoneCr::EndsLine);
    const int count = languageFiles_->Count();
    for (int n = 1; n <= count; ++n) {
        // Each file is read afresh: a language still loaded from before (or from an
        // earlier update, or another file of the same title) would not show what the
        // file holds now, and its keys would be appended once more.
        currentLanguage_.clear();
        LoadLanguage(n);
        QString appended;
        for (const QString& line : lines) {
            // Read by the language file's own line rules (TABs go), so that the key
            // appended is the key that the next update finds in the language; its title
            // and comments take no part.
            QString t;
            if (!lang_internal::KeptLine(line, t) || !t.contains(kBreak)) continue;
            const QString key = BeforeBreak(t);
            if (!LanguageCanHold(key) || FindEntry(translationTable_, key) != -1) continue;
            if (!appended.isEmpty()) appended += rt::vbCrLf;
            appended += rt::vbCrLf + key + kBreak + key;
        }
        // All of a language's new entries in one write: the file is opened once, not
        // once per key.
        if (!appended.isEmpty()) modFW::FileSubs().AppendToTextFile(languages + languageFiles_->Item(n).CStr(), appended);
    }
}
