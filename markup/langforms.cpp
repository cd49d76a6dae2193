// Window translation and the form font.
#include "core/logging.h"
#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "markup/lang.h"
#include "markup/langfw.h"
#include "markup/langinternal.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/parts.h"
#include "platform/forms/screen.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using lang_internal::ControlSteps;
using lang_internal::kModule;

using lang_internal::Kind;
using lang_internal::KindOf;
using lang_internal::PartsKind;
using lang_internal::PartsKindOf;

namespace {

const QString kCaption = QStringLiteral("Caption");
const QString kToolTipText = QStringLiteral("ToolTipText");
const QString kText = QStringLiteral("Text");

// What a window's text turns into. A text that is empty or only blanks has nothing to
// translate: it would meet only the loose match of the table's first entry, which after a
// way back to English is a blank translation's (the entry "||OK" of "OK||").
QString TranslationOf(cSharedLang& lang, const QString& text) {
    if (rt::Trim(text).isEmpty()) return text;
    return lang.GetTranslation(text);
}

// The object behind a property such as ColumnHeaders, or an item of one.
std::shared_ptr<forms::PropertyObject> PartsOf(const rt::Variant& value) {
    auto object = value.As<forms::PropertyObject>();
    if (!object) rt::Raise(13);
    return object;
}

}  // namespace

namespace lang_internal {

PartsKind PartsKindOf(const forms::Control& control) {
    const QString type = control.TypeName();
    if (type == u"ListView") return PartsKind::ListView;
    if (type == u"Toolbar") return PartsKind::Toolbar;
    if (type == u"TabStrip") return PartsKind::TabStrip;
    return PartsKind::None;
}

void EachPart(const rt::Variant& collection,
              const std::function<void(const std::shared_ptr<forms::PropertyObject>&)>& each) {
    const auto all = PartsOf(collection);
    const int32_t count = all->Get(QStringLiteral("Count")).CLng();
    for (int i = 1; i <= count; ++i) each(PartsOf(all->Get(QStringLiteral("Item"), i)));
}

Kind KindOf(const forms::Control& control) {
    const QString type = control.TypeName();
    if (type == u"CommandButton" || type == u"Label" || type == u"CheckBox" || type == u"OptionButton" ||
        type == u"Frame")
        return Kind::Captioned;
    if (type == u"TextBox") return Kind::TextBox;
    if (type == u"Menu") return Kind::Menu;
    if (type == u"ListBox") return Kind::ToolTipOnly;
    if (type == u"ComboBox") return Kind::ComboBox;
    if (type == u"PictureBox") return Kind::PictureBox;
    if (type == u"Timer") return Kind::Timer;
    return Kind::Other;
}

bool TextBoxShowsItsDesign(forms::Control& textBox) {
    // A password box never: its text is a secret, whatever it reads.
    if (!textBox.Get(QStringLiteral("PasswordChar")).CStr().isEmpty()) return false;
    return textBox.Get(kText).CStr() == textBox.Get(QStringLiteral("DesignText")).CStr();
}

}  // namespace lang_internal

void cSharedLang::TranslateControl(forms::Control& control) {
    ControlSteps step(QStringLiteral("TranslateForm"), true);
    const auto translate = [&](const QString& property, std::optional<int> index = std::nullopt) {
        step([&] {
            const QString text = control.Get(property, index).CStr();
            control.Set(property, rt::Variant(TranslationOf(*this, text)), index);
        });
    };
    // One text of a part (a column header, a button, a tab), as one step of the control.
    const auto translatePart = [&](const std::shared_ptr<forms::PropertyObject>& part, const QString& property) {
        step([&] {
            const QString text = part->Get(property).CStr();
            part->Set(property, rt::Variant(TranslationOf(*this, text)));
        });
    };
    // The parts of a collection by index from 1 to its Count; none when it cannot be read.
    const auto partsIn = [&](const std::function<rt::Variant()>& collection) {
        std::vector<std::shared_ptr<forms::PropertyObject>> parts;
        step([&] { lang_internal::EachPart(collection(), [&](const auto& part) { parts.push_back(part); }); });
        return parts;
    };
    switch (PartsKindOf(control)) {
    case PartsKind::ListView:
        for (const auto& header : partsIn([&] { return control.Get(QStringLiteral("ColumnHeaders")); }))
            translatePart(header, kText);
        translate(kToolTipText);
        return;
    case PartsKind::Toolbar:
        for (const auto& button : partsIn([&] { return control.Get(QStringLiteral("Buttons")); })) {
            translatePart(button, kCaption);
            translatePart(button, kToolTipText);
            for (const auto& entry : partsIn([&] { return button->Get(QStringLiteral("ButtonMenus")); }))
                translatePart(entry, kText);
        }
        return;
    case PartsKind::TabStrip:
        for (const auto& tab : partsIn([&] { return control.Get(QStringLiteral("Tabs")); }))
            translatePart(tab, kCaption);
        return;
    case PartsKind::None: break;
    }
    switch (KindOf(control)) {
    case Kind::Captioned:
        translate(kCaption);
        translate(kToolTipText);
        break;
    case Kind::TextBox:
        // Only the text of the design: what the load handler filled in or the user typed
        // (a user name, a password) is data, and data equal to a key must not change.
        step([&] {
            if (!lang_internal::TextBoxShowsItsDesign(control)) return;
            const QString translated = TranslationOf(*this, control.Get(kText).CStr());
            control.Set(kText, rt::Variant(translated));
            // The box now shows its design in this language; a later switch goes on from here.
            control.Set(QStringLiteral("DesignText"), rt::Variant(translated));
        });
        translate(kToolTipText);
        break;
    case Kind::Menu: translate(kCaption); break;
    case Kind::ToolTipOnly:
    case Kind::ComboBox:
    case Kind::PictureBox: translate(kToolTipText); break;
    case Kind::Timer: break;
    case Kind::Other:
        // Controls that give their count of tabs in Tabs and each tab's text in the
        // indexed TabCaption; one without Tabs raises 438 and is passed over.
        step([&] {
            const int32_t tabs = control.Get(QStringLiteral("Tabs")).CLng();
            for (int i = 0; i < tabs; ++i) {
                const QString text = control.Get(QStringLiteral("TabCaption"), i).CStr();
                control.Set(QStringLiteral("TabCaption"), rt::Variant(TranslationOf(*this, text)), i);
            }
        });
        break;
    }
}

void cSharedLang::TranslateForm(forms::Form& aForm) {
    EnsureInitialised();
    ChangeFont(aForm);
    ControlSteps caption(QStringLiteral("TranslateForm"), true);
    caption([&] { aForm.Set(kCaption, rt::Variant(TranslationOf(*this, aForm.Get(kCaption).CStr()))); });
    std::vector<forms::Control*> controls;
    TrapStep(QStringLiteral("TranslateForm"), kModule, [&] { controls = aForm.Controls(); });
    for (forms::Control* control : controls) TranslateControl(*control);
}

void cSharedLang::Localise(forms::Form& MainForm, int LanguageIndex) {
    EnsureInitialised();
    const QString proc = QStringLiteral("Localise");
    // Back to English first: the reverted table maps what the window shows now to its
    // English texts, which the new language's table then knows.
    TrapStep(proc, kModule, [&] { LoadLanguage(0); });
    TrapStep(proc, kModule, [&] { TranslateForm(MainForm); });
    TrapStep(proc, kModule, [&] { LoadLanguage(LanguageIndex); });
    TrapStep(proc, kModule, [&] { TranslateForm(MainForm); });
}

void cSharedLang::FontControl(forms::Control& control, const QString& font) {
    ControlSteps step(QStringLiteral("ChangeFont"), true);
    const QString fontname = QStringLiteral("Fontname");
    const QString fontProperty = QStringLiteral("Font");
    switch (KindOf(control)) {
    case Kind::Captioned:
        step([&] {
            // A command button drawn in the symbol font keeps it (exact name only).
            if (control.TypeName() == u"CommandButton" && control.Get(fontname).CStr() == u"Webdings") return;
            control.Set(fontname, rt::Variant(font));
        });
        break;
    case Kind::TextBox:
    case Kind::Menu:
    case Kind::ComboBox: step([&] { control.Set(fontname, rt::Variant(font)); }); break;
    case Kind::PictureBox:
    case Kind::Timer: break;
    case Kind::ToolTipOnly:
    case Kind::Other: step([&] { control.Set(fontProperty, rt::Variant(font)); }); break;
    }
}

void cSharedLang::ChangeFont(forms::Form& aForm) {
    const QString proc = QStringLiteral("ChangeFont");
    const QString font = rt::Trim(FormFontName);
    if (font.isEmpty()) return;
    bool available = false;
    if (!TrapStep(proc, kModule, [&] { available = FontAvailable(font); })) available = false;
    if (!available) {
        // Said once: the font is forgotten, so later windows keep theirs without a word.
        modFW::Logging().LogEvent(QStringLiteral("Cannot set font to ") + font + QStringLiteral(". Not present."));
        FormFontName.clear();
        return;
    }
    std::vector<forms::Control*> controls;
    TrapStep(proc, kModule, [&] { controls = aForm.Controls(); });
    for (forms::Control* control : controls) FontControl(*control, font);
    ControlSteps formFont(proc, true);
    formFont([&] { aForm.Set(QStringLiteral("FontName"), rt::Variant(font)); });
}

bool cSharedLang::FontAvailable(const QString& fontName) {
    if (!fontCache_) fontCache_ = rt::NewCollection();
    const cSharedText& text = modFW::Text();
    for (int i = 1; i <= fontCache_->Count(); ++i)
        if (text.StringsEqual(fontCache_->Item(i).CStr(), fontName)) return true;
    forms::ScreenObject& screen = forms::Screen();
    const int count = screen.FontCount();
    for (int i = 0; i < count; ++i) {
        const QString installed = screen.Fonts(i);
        if (text.StringsEqual(installed, fontName)) {
            fontCache_->Add(rt::Variant(installed));  // as the desktop spells it
            return true;
        }
    }
    return false;
}
