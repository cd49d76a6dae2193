// The colour and font dialogs of the common-dialog object, run for real and answered
// by a timer.
#include "dialogs/cdlg.h"
#include "tests/dialogs/dialogsfixture.h"

#include "platform/forms/colors.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/win32/comdlg/comdlg.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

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

// The part where colours are defined (picker, luminance bar, value boxes) is shown
// only when asked for, or when the user opens it, as far as the flags allow.
TEST_F(CdlgColorFontTest, ColourDialogOpensInFullOnlyWhenAskedOrOpened) {
    struct Case {
        int32_t flags;
        bool full, canOpen;
    } cases[] = {
        {0, false, true},
        {0x2, true, false},        // CC_FULLOPEN
        {0x4, false, false},       // CC_PREVENTFULLOPEN
        {0x2 | 0x4, true, false},
        {0x80 | 0x100, false, true},  // CC_SOLIDCOLOR, CC_ANYCOLOR: every colour here is solid
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.flags(c.flags);
        bool pickerShown = false, shownAfterOpening = false, canOpen = false;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            AcceptLater(w);  // after this look, also when it fails
            QWidget* picker = nullptr;
            for (QWidget* child : w->findChildren<QWidget*>())
                if (QByteArray(child->metaObject()->className()).endsWith("QColorPicker")) picker = child;
            ASSERT_NE(picker, nullptr);
            pickerShown = picker->isVisibleTo(w);
            // Open in full, the dialog has no button to open it.
            auto* define = w->findChild<QPushButton*>("defineCustomColors");
            EXPECT_EQ(define == nullptr, c.full) << c.flags;
            canOpen = define && define->isEnabled();
            if (canOpen) define->click();
            shownAfterOpening = picker->isVisibleTo(w);
            qobject_cast<QColorDialog*>(w)->setCurrentColor(QColor(0x10, 0x20, 0x30));
        });
        dlg.ShowColor();
        EXPECT_EQ(pickerShown, c.full) << c.flags;
        EXPECT_EQ(canOpen, c.canOpen) << c.flags;
        EXPECT_EQ(shownAfterOpening, c.full || c.canOpen) << c.flags;
        EXPECT_EQ(dlg.Color(), 0x302010) << c.flags;
    }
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

// OK without a change gives back the font the dialog opened on: the dialog shows the
// face's own style for the weight and slant (DejaVu has no style named "Normal").
TEST_F(CdlgColorFontTest, FontDialogOpensOnTheFacesOwnStyle) {
    struct Case {
        const char* face;
        int16_t weight;
        bool italic;
        const char* style;
    } cases[] = {
        {"DejaVu Sans", 400, false, "Book"},   // not "Oblique"
        {"DejaVu Serif", 400, false, "Book"},  // not "Condensed Italic"
        {"DejaVu Sans", 400, true, "Oblique"},
        {"DejaVu Sans", 700, false, "Bold"},
        {"DejaVu Serif", 700, true, "Bold Italic"},
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.Fontname(QString::fromLatin1(c.face));
        dlg.FontSize(12);
        dlg.Font()->Weight = c.weight;
        dlg.FontBold(c.weight >= 700);
        dlg.FontItalic(c.italic);
        QString shown;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            shown = qobject_cast<QFontDialog*>(w)->currentFont().styleName();
            AcceptLater(w);
        });
        dlg.ShowFont();
        const std::shared_ptr<StdFont> font = dlg.Font();
        EXPECT_EQ(shown, QString::fromLatin1(c.style)) << c.face;
        EXPECT_EQ(font->Name, QString::fromLatin1(c.face));
        EXPECT_EQ(font->Italic, c.italic) << c.face << " " << c.style;
        EXPECT_EQ(font->Weight, c.weight) << c.face << " " << c.style;
        EXPECT_EQ(font->Bold, c.weight >= 700) << c.face << " " << c.style;
        EXPECT_EQ(dlg.FontSize(), 12);
    }
}

// Bold and italic set through the object's properties (Bold directly on the font too)
// open the dialog on them and survive OK without a change.
TEST_F(CdlgColorFontTest, BoldAndItalicSurviveAnUnchangedOk) {
    struct Case {
        bool bold, italic, throughFont;
    } cases[] = {{true, false, false}, {true, true, false}, {false, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.Fontname(QStringLiteral("DejaVu Sans"));
        dlg.FontSize(12);
        if (c.throughFont) dlg.Font()->Bold = c.bold;
        else dlg.FontBold(c.bold);
        dlg.FontItalic(c.italic);
        QFont shown;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            shown = qobject_cast<QFontDialog*>(w)->currentFont();
            AcceptLater(w);
        });
        dlg.ShowFont();
        EXPECT_EQ(shown.bold(), c.bold) << c.bold << c.italic << c.throughFont;
        EXPECT_EQ(shown.italic(), c.italic) << c.bold << c.italic << c.throughFont;
        EXPECT_EQ(dlg.FontBold(), c.bold) << c.bold << c.italic << c.throughFont;
        EXPECT_EQ(dlg.FontItalic(), c.italic) << c.bold << c.italic << c.throughFont;
    }
}

// With CF_EFFECTS the dialog offers a colour beside the effects, opened on FontColor
// (a colour of the caller's own stays on offer), and FontColor comes back.
TEST_F(CdlgColorFontTest, FontColourBesideTheEffects) {
    struct Case {
        int32_t flags, colour;
        const char* shown;  // nullptr: no colour offered
        const char* pick;
        int32_t back;
    } cases[] = {
        {0, 0x0000FF, "Red", "Blue", 0xFF0000},      // a colour adds CF_EFFECTS
        {0, 0x123456, "Custom", nullptr, 0x123456},  // OK without a change keeps it
        {0x100, 0, "Black", "Teal", 0x808000},       // CF_EFFECTS from the caller, on black
        {0, 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.flags(c.flags);
        dlg.FontColor(c.colour);
        QString shown;
        bool offered = false;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            auto* colours = w->findChild<QComboBox*>("fontColor");
            offered = colours != nullptr;
            if (colours) {
                shown = colours->currentText();
                if (c.pick) colours->setCurrentIndex(colours->findText(QString::fromLatin1(c.pick)));
            }
            AcceptLater(w);
        });
        dlg.ShowFont();
        EXPECT_EQ(offered, c.shown != nullptr) << c.colour;
        if (c.shown) {
            EXPECT_EQ(shown, QString::fromLatin1(c.shown));
        }
        EXPECT_EQ(dlg.FontColor(), c.back) << c.colour;
    }
}

// CF_LIMITSIZE: the list offers only the sizes from Min to Max, and a size outside them
// is refused with a message instead of coming back changed.
TEST_F(CdlgColorFontTest, LimitedSizesAreTheOnlyOnesOfferedAndAccepted) {
    cSHAREDcDlg dlg;
    dlg.Fontname(QStringLiteral("DejaVu Sans"));
    dlg.FontSize(10);
    dlg.Min(6);
    dlg.Max(9);
    QStringList offered;
    QString message;
    ModalAnswers answers;
    answers
        .Then([&](QWidget* w) {
            AcceptLater(w);  // on 10 points, after this look
            const QList<QListView*> lists = w->findChildren<QListView*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_EQ(lists.size(), 3);
            QListView* sizes = lists[2];
            for (int row = 0; row < sizes->model()->rowCount(); ++row)
                if (!sizes->isRowHidden(row)) offered << sizes->model()->index(row, 0).data().toString();
        })
        .Then([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr) << "10 points were taken without a word";
            message = box->text();
            box->button(QMessageBox::Ok)->click();
        })
        .Then([&](QWidget* w) {  // the dialog again, still open
            auto* d = qobject_cast<QFontDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 8));
            AcceptLater(d);
        });
    dlg.ShowFont();
    EXPECT_EQ(offered, (QStringList{"6", "7", "8", "9"}));
    EXPECT_EQ(message, "Size must be between 6 and 9 points.");
    EXPECT_TRUE(answers.AllUsed());
    EXPECT_EQ(dlg.FontSize(), 8);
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

// A family whose name is longer than the record's 31 bytes ("Noto Sans Tifinagh Agraw
// Imazighen") comes back whole, and the next dialog opens on it; the record itself still
// holds 31 bytes and the NUL.
TEST_F(CdlgColorFontTest, AFamilyLongerThanTheFaceNameFieldComesBackWholeAndOpensTheNextDialog) {
    QString family;
    for (const QString& f : QFontDatabase::families())
        if (rt::ToAnsi(f).size() > 31 && !QFontDatabase::isPrivateFamily(f)) family = f;
    if (family.isEmpty()) GTEST_SKIP() << "no installed family has a name longer than 31 bytes";
    cSHAREDcDlg dlg;
    dlg.Fontname(QStringLiteral("DejaVu Sans"));
    dlg.FontSize(11);
    ModalAnswers answers;
    answers.Then([&](QWidget* w) {
        auto* d = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->setCurrentFont(QFont(family, 11));
        AcceptLater(d);
    });
    dlg.ShowFont();
    EXPECT_EQ(dlg.Fontname(), family);

    QString opened;
    QByteArray face;
    win32::ObserveChooseFontForTests(
        [&](const win32::CHOOSEFONTA& cf) { face = QByteArray(cf.lpLogFont->lfFaceName, 32); });
    answers.Then([&](QWidget* w) {
        auto* d = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(d, nullptr);
        opened = d->currentFont().family();
        AcceptLater(d);  // OK without a change
    });
    dlg.ShowFont();
    win32::ObserveChooseFontForTests({});
    EXPECT_EQ(face, rt::ToAnsi(family).left(31) + '\0');
    EXPECT_EQ(opened, family);
    EXPECT_EQ(dlg.Fontname(), family);
    EXPECT_TRUE(answers.AllUsed());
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
