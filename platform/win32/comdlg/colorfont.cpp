// Colour and font on Qt's own dialogs.
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/application.h"
#include "platform/forms/screen.h"
#include "platform/runtime/ansi.h"

#include <QColor>
#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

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

}  // namespace

void ObserveChooseFontForTests(std::function<void(const CHOOSEFONTA&)> observer) { fontObserver = std::move(observer); }

BOOL ChooseColorA(CHOOSECOLORA* cc) {
    comdlg::SetExtendedError(0);
    if (!cc || cc->lStructSize != CHOOSECOLOR_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    forms::EnsureApplication();
    QColorDialog dialog(comdlg::OwnerWidget(cc->hwndOwner));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, FromColorRef(cc->lpCustColors[i]));
    dialog.setCurrentColor((cc->Flags & CC_RGBINIT) ? FromColorRef(cc->rgbResult) : QColor(Qt::black));
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The custom colours are the caller's: what the user defined stays, OK or not.
    if (cc->lpCustColors)
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
            cc->lpCustColors[i] = ToColorRef(QColorDialog::customColor(i));
    if (!ok) return FALSE;
    cc->rgbResult = ToColorRef(dialog.selectedColor());
    return TRUE;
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
        const QString face = rt::FromAnsi(lf.lfFaceName, static_cast<qsizetype>(strnlen(lf.lfFaceName, 32)));
        if (!face.isEmpty()) font.setFamily(face);
        if (lf.lfHeight != 0) font.setPointSizeF(std::abs(lf.lfHeight) * 72.0 / dpi);
        if (lf.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf.lfWeight, 100, 900)));
        font.setItalic(lf.lfItalic != 0);
        font.setUnderline(lf.lfUnderline != 0);
        font.setStrikeOut(lf.lfStrikeOut != 0);
    }
    QFontDialog dialog(font, comdlg::OwnerWidget(cf->hwndOwner));
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted) return FALSE;
    const QFont chosen = dialog.selectedFont();
    double points = chosen.pointSizeF();
    if (cf->Flags & CF_LIMITSIZE) {
        if (cf->nSizeMin > 0 && points < cf->nSizeMin) points = cf->nSizeMin;
        if (cf->nSizeMax > 0 && points > cf->nSizeMax) points = cf->nSizeMax;
    }
    cf->iPointSize = static_cast<int32_t>(std::lround(points * 10));
    cf->nFontType = static_cast<WORD>((chosen.weight() >= 600 ? BOLD_FONTTYPE : REGULAR_FONTTYPE) | SCREEN_FONTTYPE);
    if (cf->lpLogFont) {
        LOGFONTA& lf = *cf->lpLogFont;
        lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
        lf.lfWeight = chosen.weight();
        lf.lfItalic = chosen.italic() ? 1 : 0;
        lf.lfUnderline = chosen.underline() ? 1 : 0;
        lf.lfStrikeOut = chosen.strikeOut() ? 1 : 0;
        QByteArray face = rt::ToAnsi(chosen.family()).left(31);
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::memcpy(lf.lfFaceName, face.constData(), static_cast<size_t>(face.size()));
    }
    return TRUE;
}

}  // namespace win32
