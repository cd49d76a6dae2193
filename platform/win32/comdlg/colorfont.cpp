// Colour and font on Qt's own dialogs.
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/application.h"
#include "platform/forms/screen.h"
#include "platform/runtime/ansi.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace win32 {

namespace {

QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToColorRef(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}

double ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

std::function<void(const CHOOSEFONTA&)> fontObserver;

// The families longer than a face-name field that font dialogs gave back, by the bytes
// the field kept of them.
QHash<QByteArray, QString>& LongFamilies() {
    static QHash<QByteArray, QString> families;
    return families;
}

// --- colour -----------------------------------------------------------------------

// The layout that holds a widget, searched from a top layout down.
QBoxLayout* LayoutHolding(QLayout* top, QWidget* w) {
    if (!top) return nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(top); box && box->indexOf(w) >= 0) return box;
    for (int i = 0; i < top->count(); ++i)
        if (QBoxLayout* found = LayoutHolding(top->itemAt(i)->layout(), w)) return found;
    return nullptr;
}

// Qt's colour dialog is always open in full. Closed, it shows the basic and custom
// colours only: the picker, the luminance bar, the value boxes and the buttons that
// pick a colour off the screen and add a custom colour make the part that a button
// opens, as the system's dialog does. Open in full it needs no such button (a
// disabled one would only make the dialog taller than a small screen).
void FitColourDialog(QColorDialog& dialog, bool fullOpen, bool preventFullOpen) {
    if (fullOpen) return;
    QList<QWidget*> definingPart;
    QWidget* customWell = nullptr;
    int wells = 0;
    for (QObject* child : dialog.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || qobject_cast<QDialogButtonBox*>(w)) continue;
        const QByteArray kind = w->metaObject()->className();
        if (kind.endsWith("QColorPicker") || kind.endsWith("QColorLuminancePicker") || kind.endsWith("QColorShower") ||
            qobject_cast<QPushButton*>(w))
            definingPart << w;
        else if (kind.endsWith("QWellArray") && ++wells == 2)
            customWell = w;  // the basic colours come first
    }
    QBoxLayout* column = LayoutHolding(dialog.layout(), customWell);
    if (!column) return;  // not the dialog this was made for: leave it whole
    auto* define = new QPushButton(QStringLiteral("&Define Custom Colors >>"), &dialog);
    define->setObjectName(QStringLiteral("defineCustomColors"));
    define->setAutoDefault(false);
    column->addWidget(define);
    define->setEnabled(!preventFullOpen);
    for (QWidget* w : definingPart) w->hide();
    QObject::connect(define, &QPushButton::clicked, &dialog, [definingPart, define] {
        for (QWidget* w : definingPart) w->show();
        define->setEnabled(false);
    });
}

// --- font -------------------------------------------------------------------------

// The family's own style for a weight and a slant. Given none, Qt's dialog looks for a
// style named after the weight ("Normal"), which many families do not have, and lands
// on another one: DejaVu Sans on "Oblique", DejaVu Serif on "Condensed Italic".
QString FamilyStyle(const QFont& font) {
    const QString family = font.family();
    const QString matched = QFontInfo(font).styleName();
    QString best;
    std::tuple<int, int, qsizetype> bestScore{};
    for (const QString& style : QFontDatabase::styles(family)) {
        const bool slanted = QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
        if (slanted != font.italic()) continue;
        // The nearest weight; of equals the style the font matches, then the plainest
        // name ("Book" before "Condensed").
        const std::tuple<int, int, qsizetype> score{std::abs(QFontDatabase::weight(family, style) - font.weight()),
                                                    style == matched ? 0 : 1, style.size()};
        if (best.isEmpty() || score < bestScore) {
            best = style;
            bestScore = score;
        }
    }
    return best;
}

struct NamedColour {
    const char* name;
    COLORREF rgb;
};
// The colours the system's font dialog offers.
constexpr NamedColour kFontColours[] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},  {"Olive", 0x008080},
    {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},   {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},   {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
};

QIcon Swatch(const QColor& colour) {
    QPixmap p(16, 12);
    p.fill(colour);
    return QIcon(p);
}

class FontDialog : public QFontDialog {
public:
    FontDialog(const QFont& font, QWidget* owner) : QFontDialog(font, owner) {
        setOption(QFontDialog::DontUseNativeDialog, true);
        // Family, style and size, in the order the dialog makes them.
        const QList<QListView*> lists = findChildren<QListView*>(QString(), Qt::FindDirectChildrenOnly);
        const QList<QLineEdit*> edits = findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (lists.size() == 3) sizeList_ = lists[2];
        if (edits.size() == 3) sizeEdit_ = edits[2];
    }

    // Only sizes from min to max are listed and accepted.
    void LimitSizes(int min, int max) {
        limited_ = true;
        min_ = min;
        max_ = max;
        if (!sizeList_ || !sizeList_->model()) return;
        // The dialog lists the sizes afresh for every face and style.
        connect(sizeList_->model(), &QAbstractItemModel::modelReset, this, [this] { HideSizesOutside(); });
        HideSizesOutside();
    }

    // A colour choice beside the effects, on `initial` (a COLORREF).
    void OfferColour(COLORREF initial) {
        QGroupBox* effects = nullptr;
        for (QGroupBox* g : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            if (!g->findChildren<QAbstractButton*>().isEmpty()) effects = g;
        auto* column = effects ? qobject_cast<QVBoxLayout*>(effects->layout()) : nullptr;
        if (!column) return;
        colour_ = new QComboBox(effects);
        colour_->setObjectName(QStringLiteral("fontColor"));
        for (const NamedColour& c : kFontColours)
            colour_->addItem(Swatch(FromColorRef(c.rgb)), QString::fromLatin1(c.name), QVariant::fromValue(c.rgb));
        int at = colour_->findData(QVariant::fromValue(initial & 0xFFFFFF));
        if (at < 0) {
            // A colour of the caller's own stays on offer, so OK without a change keeps it.
            colour_->addItem(Swatch(FromColorRef(initial)), QStringLiteral("Custom"), QVariant::fromValue(initial & 0xFFFFFF));
            at = colour_->count() - 1;
        }
        colour_->setCurrentIndex(at);
        auto* label = new QLabel(QStringLiteral("&Color:"), effects);
        label->setBuddy(colour_);
        column->addWidget(label);
        column->addWidget(colour_);
        sample_ = findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
        connect(colour_, &QComboBox::currentIndexChanged, this, [this] { ShowColour(); });
        ShowColour();
    }
    bool OffersColour() const { return colour_ != nullptr; }
    COLORREF Colour() const { return colour_->currentData().value<COLORREF>(); }

protected:
    void done(int result) override {
        if (result == QDialog::Accepted && limited_) {
            const double size = currentFont().pointSizeF();
            if (size < min_ || size > max_) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("Size must be between %1 and %2 points.").arg(min_).arg(max_));
                if (sizeEdit_) {
                    sizeEdit_->setFocus();
                    sizeEdit_->selectAll();
                }
                return;
            }
        }
        QFontDialog::done(result);
    }

private:
    void HideSizesOutside() {
        const QAbstractItemModel* model = sizeList_->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            bool number = false;
            const double size = model->index(row, 0).data().toString().toDouble(&number);
            sizeList_->setRowHidden(row, number && (size < min_ || size > max_));
        }
    }
    void ShowColour() {
        if (!sample_) return;
        QPalette p = sample_->palette();
        p.setColor(QPalette::Text, FromColorRef(Colour()));
        sample_->setPalette(p);
    }

    QListView* sizeList_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QLineEdit* sample_ = nullptr;
    QComboBox* colour_ = nullptr;
    bool limited_ = false;
    int min_ = 0;
    int max_ = 0;
};

}  // namespace

void ObserveChooseFontForTests(std::function<void(const CHOOSEFONTA&)> observer) { fontObserver = std::move(observer); }

BOOL ChooseColorA(CHOOSECOLORA* cc) {
    comdlg::SetExtendedError(0);
    if (!cc || cc->lStructSize != CHOOSECOLOR_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    forms::EnsureApplication();
    QColorDialog dialog(comdlg::OwnerWidget(cc->hwndOwner));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    FitColourDialog(dialog, (cc->Flags & CC_FULLOPEN) != 0, (cc->Flags & CC_PREVENTFULLOPEN) != 0);
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, FromColorRef(cc->lpCustColors[i]));
    dialog.setCurrentColor((cc->Flags & CC_RGBINIT) ? FromColorRef(cc->rgbResult) : QColor(Qt::black));
    comdlg::FitToScreen(&dialog);
    const bool ok = comdlg::Accepted(dialog);
    // The custom colours are the caller's: what the user defined stays, OK or not.
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
            cc->lpCustColors[i] = ToColorRef(QColorDialog::customColor(i));
    if (!ok) return FALSE;
    cc->rgbResult = ToColorRef(dialog.selectedColor());
    return TRUE;
}

QString FaceNameFamily(const char (&lfFaceName)[32]) {
    const QByteArray bytes(lfFaceName, static_cast<qsizetype>(strnlen(lfFaceName, 32)));
    const QString face = rt::FromAnsi(bytes);
    if (bytes.size() < 31) return face;
    forms::EnsureApplication();
    const QStringList families = QFontDatabase::families();
    if (families.contains(face)) return face;
    if (const auto given = LongFamilies().constFind(bytes.left(31)); given != LongFamilies().cend()) return *given;
    for (const QString& family : families)
        if (rt::ToAnsi(family).startsWith(bytes.left(31))) return family;
    return face;
}

BOOL ChooseFontA(CHOOSEFONTA* cf) {
    comdlg::SetExtendedError(0);
    if (!cf || cf->lStructSize != CHOOSEFONT_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    if (fontObserver) fontObserver(*cf);
    if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) return comdlg::Fail(CFERR_MAXLESSTHANMIN);
    forms::EnsureApplication();
    const double dpi = ScreenDpi();
    QFont font = QGuiApplication::font();
    if (cf->lpLogFont && (cf->Flags & CF_INITTOLOGFONTSTRUCT)) {
        const LOGFONTA& lf = *cf->lpLogFont;
        const QString face = FaceNameFamily(lf.lfFaceName);
        if (!face.isEmpty()) font.setFamily(face);
        if (lf.lfHeight != 0) font.setPointSizeF(std::abs(lf.lfHeight) * 72.0 / dpi);
        if (lf.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight, 100, 900)));
        font.setItalic(lf.lfItalic != 0);
        font.setUnderline(lf.lfUnderline != 0);
        font.setStrikeOut(lf.lfStrikeOut != 0);
    }
    const QString style = FamilyStyle(font);
    if (!style.isEmpty()) font.setStyleName(style);
    FontDialog dialog(font, comdlg::OwnerWidget(cf->hwndOwner));
    // Both bounds 0 limit nothing.
    if ((cf->Flags & CF_LIMITSIZE) && (cf->nSizeMin > 0 || cf->nSizeMax > 0))
        dialog.LimitSizes(cf->nSizeMin, cf->nSizeMax);
    if (cf->Flags & CF_EFFECTS) dialog.OfferColour(cf->rgbColors);
    comdlg::FitToScreen(&dialog);
    if (!comdlg::Accepted(dialog)) return FALSE;
    const QFont chosen = dialog.selectedFont();
    const double points = chosen.pointSizeF();
    if (dialog.OffersColour()) cf->rgbColors = dialog.Colour();
    cf->iPointSize = static_cast<int32_t>(std::lround(points * 10));
    cf->nFontType = static_cast<WORD>((chosen.weight() >= 600 ? BOLD_FONTTYPE : REGULAR_FONTTYPE) | SCREEN_FONTTYPE);
    if (cf->lpLogFont) {
        LOGFONTA& lf = *cf->lpLogFont;
        lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
        lf.lfWeight = chosen.weight();
        lf.lfItalic = chosen.italic() ? 1 : 0;
        lf.lfUnderline = chosen.underline() ? 1 : 0;
        lf.lfStrikeOut = chosen.strikeOut() ? 1 : 0;
        const QByteArray whole = rt::ToAnsi(chosen.family());
        const QByteArray face = whole.left(31);
        if (whole.size() > face.size()) LongFamilies().insert(face, chosen.family());
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::memcpy(lf.lfFaceName, face.constData(), static_cast<size_t>(face.size()));
    }
    return TRUE;
}

}  // namespace win32
