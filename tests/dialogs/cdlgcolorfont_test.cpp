// The colour and font dialogs of the common-dialog object, run for real and answered
// by a timer.
#include "dialogs/cdlg.h"
#include "tests/dialogs/dialogsfixture.h"

#include "platform/forms/colors.h"
#include "platform/runtime/error.h"
#include "platform/win32/comdlg/comdlg.h"

#include <QColorDialog>
#include <QFontDialog>

using namespace dialogs_test;

namespace {

struct Raised {
    int number = 0;
    QString description;
    QString source;
};

Raised RaisedBy(const std::function<void()>& code) {
    try {
        code();
    } catch (const rt::Error& e) {
        return {e.Number, e.Description, e.Source};
    }
    return {};
}

class CdlgColorFontTest : public DialogsTest {};

// A colour dialog answer that picks a colour and a custom colour, then accepts.
ModalAnswers::Answer PickColour(QColor colour, int customIndex = -1, QColor custom = {}) {
    return [=](QWidget* w) {
        auto* d = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(d, nullptr);
        if (customIndex >= 0) QColorDialog::setCustomColor(customIndex, custom);
        d->setCurrentColor(colour);
        AcceptLater(d);
    };
}

TEST_F(CdlgColorFontTest, ColourDialogStartsOnTheColourAndKeepsCustomColoursBetweenDialogs) {
    cSHAREDcDlg dlg;
    // The scroll-bar system colour is the first custom colour before any dialog.
    EXPECT_EQ(dlg.CustomColor(0), forms::NumberFromColor(forms::ColorFromNumber(static_cast<int32_t>(0x80000000u))));
    dlg.Color(static_cast<int32_t>(0x8000000Fu));  // button face
    QColor shown;
    ModalAnswers answers;
    answers.Then([&](QWidget* w) {
        auto* d = qobject_cast<QColorDialog*>(w);
        ASSERT_NE(d, nullptr);
        shown = d->currentColor();
        QColorDialog::setCustomColor(3, QColor(1, 2, 3));
        d->setCurrentColor(QColor(0x11, 0x22, 0x33));
        AcceptLater(d);
    });
    dlg.ShowColor();
    const int32_t face = forms::NumberFromColor(forms::ColorFromNumber(static_cast<int32_t>(0x8000000Fu)));
    EXPECT_EQ(shown, QColor(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF));
    EXPECT_EQ(dlg.Color(), 0x332211);
    EXPECT_EQ(dlg.CustomColor(3), 0x030201);

    // The next dialog of the same object offers the colour defined in the first.
    QColor offered;
    answers.Then([&](QWidget* w) {
        offered = QColorDialog::customColor(3);
        RejectLater(w);
    });
    dlg.ShowColor();
    EXPECT_EQ(offered, QColor(1, 2, 3));
    EXPECT_EQ(dlg.Color(), 0x332211);  // a cancel leaves it

    // A new object starts again from the system colours.
    cSHAREDcDlg other;
    EXPECT_NE(other.CustomColor(3), 0x030201);
}

TEST_F(CdlgColorFontTest, CancelledColourDialog) {
    cSHAREDcDlg dlg;
    cSHAREDcDlgG layer;
    ModalAnswers answers;
    answers.Then(RejectLater);
    int32_t colour = 0x123456;
    EXPECT_FALSE(layer.VBChooseColor(colour, false, false, false, -1, 0, false, nullptr));
    EXPECT_EQ(colour, -1);
    EXPECT_EQ(layer.ExtendedError(), 0);

    dlg.Color(0x00FF00);
    answers.Then(RejectLater);
    EXPECT_EQ(RaisedBy([&] { dlg.ShowColor(); }).number, 0);
    EXPECT_EQ(dlg.Color(), 0x00FF00);
    dlg.CancelError(true);
    answers.Then(RejectLater);
    const Raised r = RaisedBy([&] { dlg.ShowColor(); });
    EXPECT_EQ(r.number, 20001);
    EXPECT_EQ(r.description, "User selected cancel.");
    EXPECT_TRUE(r.source.endsWith(".cSHAREDcDlg"));
}

TEST_F(CdlgColorFontTest, FontDialogCarriesTheFontBothWays) {
    cSHAREDcDlg dlg;
    dlg.Fontname(QStringLiteral("DejaVu Sans"));
    dlg.FontSize(12);
    dlg.FontItalic(true);
    dlg.FontColor(0x0000FF);
    QFont shown;
    ModalAnswers answers;
    answers.Then([&](QWidget* w) {
        auto* d = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(d, nullptr);
        shown = d->currentFont();
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPointSize(10);
        f.setBold(true);
        f.setUnderline(true);
        d->setCurrentFont(f);
        AcceptLater(d);
    });
    dlg.ShowFont();
    EXPECT_EQ(shown.pointSizeF(), 12.0);  // lfHeight -16 at 15 twips per pixel
    EXPECT_TRUE(shown.italic());
    const std::shared_ptr<StdFont> font = dlg.Font();
    EXPECT_EQ(font->Size.ToDouble(), 10.0);
    EXPECT_TRUE(font->Bold);
    EXPECT_EQ(font->Weight, 700);
    EXPECT_FALSE(font->Italic);
    EXPECT_TRUE(font->Underline);
    EXPECT_EQ(font->Name, "DejaVu Serif");
    EXPECT_EQ(dlg.FontColor(), 0x0000FF);
    EXPECT_TRUE(cSHAREDcDlg::FlagSet(dlg.flags(), win32::CF_EFFECTS | win32::CF_SCREENFONTS));
}

TEST_F(CdlgColorFontTest, FontFlagsKeepTheAddedBitsAfterACancel) {
    struct Case {
        int32_t flags, colour, min, max, expected;
    } cases[] = {
        // hook, template and apply bits go; screen fonts and the log-font bit come.
        {0x8 | 0x10 | 0x200, 0, 0, 0, 0x1 | 0x40},
        {0, 0xFF, 0, 0, 0x1 | 0x40 | 0x100},
        {0x100, 0, 0, 0, 0x1 | 0x40 | 0x100},  // CF_EFFECTS stays when the caller set it
        {0, 0, 6, 30, 0x1 | 0x40 | 0x2000},
        {0, 0, 0, 20, 0x1 | 0x40 | 0x2000},
        {0x2, 0, 0, 0, 0x2 | 0x40},  // printer fonts: no screen fonts
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.flags(c.flags);
        dlg.FontColor(c.colour);
        dlg.Min(c.min);
        dlg.Max(c.max);
        ModalAnswers answers;
        answers.Then(RejectLater);
        EXPECT_EQ(RaisedBy([&] { dlg.ShowFont(); }).number, 0);
        EXPECT_EQ(dlg.flags(), c.expected) << c.flags;
    }
    cSHAREDcDlg dlg;
    dlg.CancelError(true);
    const QString before = dlg.Fontname();
    ModalAnswers answers;
    answers.Then(RejectLater);
    EXPECT_EQ(RaisedBy([&] { dlg.ShowFont(); }).number, 20001);
    EXPECT_EQ(dlg.Fontname(), before);
}

TEST_F(CdlgColorFontTest, LongFaceNameKeepsItsNulAndComesBackWithoutPadding) {
    // 40 letters: the field has room for 31 and its NUL.
    const QString longName(40, QChar(u'W'));
    cSHAREDcDlgG layer;
    StdFont font;
    font.Name = longName;
    font.Size = rt::Currency::FromDouble(9);
    QByteArray face;
    win32::ObserveChooseFontForTests(
        [&](const win32::CHOOSEFONTA& cf) { face = QByteArray(cf.lpLogFont->lfFaceName, 32); });
    ModalAnswers answers;
    answers.Then(RejectLater);
    int32_t dc = -1, colour = 0, flags = 0;
    EXPECT_FALSE(layer.VBChooseFont(font, dc, -1, colour, 0, 0, flags, false, nullptr));
    win32::ObserveChooseFontForTests({});
    // 31 letters and the NUL that ends them.
    EXPECT_EQ(face, QByteArray(31, 'W') + '\0');

    // After OK the name is the face without the NULs that pad the field.
    answers.Then([&](QWidget* w) {
        auto* d = qobject_cast<QFontDialog*>(w);
        d->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        AcceptLater(d);
    });
    EXPECT_TRUE(layer.VBChooseFont(font, dc, -1, colour, 0, 0, flags, false, nullptr));
    EXPECT_EQ(font.Name, "DejaVu Sans");
    EXPECT_FALSE(font.Name.contains(QChar(0)));
    EXPECT_EQ(font.Size.ToDouble(), 11.0);
}

TEST_F(CdlgColorFontTest, StrToBytesAndBack) {
    std::vector<uint8_t> empty;
    QString text = QStringLiteral("Arial");
    cSHAREDcDlgG::StrToBytes(empty, text);
    EXPECT_EQ(empty, (std::vector<uint8_t>{'A', 'r', 'i', 'a', 'l'}));
    std::vector<uint8_t> field(32, 0xEE);
    cSHAREDcDlgG::StrToBytes(field, text);
    EXPECT_EQ(text.size(), 32);  // the padded text is left in s
    EXPECT_EQ(std::vector<uint8_t>(field.begin(), field.begin() + 5), empty);
    EXPECT_EQ(std::count(field.begin() + 5, field.end(), 0), 27);
    EXPECT_EQ(cSHAREDcDlgG::BytesToStr(field), QStringLiteral("Arial") + QString(27, QChar(0)));
}

}  // namespace
