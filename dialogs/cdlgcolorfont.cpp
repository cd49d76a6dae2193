// The colour and font dialogs: the object's Show members and the call layer's records.
#include "dialogs/cdlg.h"

#include "core/trap.h"
#include "platform/forms/printers.h"
#include "platform/forms/screen.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/win32/comdlg/comdlg.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kLayer = QStringLiteral("clscDlgGC");
const QString kObject = QStringLiteral("clscDlg");

constexpr int32_t BOLD_FONTTYPE = 0x100;
constexpr int32_t CF_ENABLEHOOK = 0x8;
constexpr int32_t CF_ENABLETEMPLATE = 0x10;
constexpr int32_t CF_APPLY = 0x200;

// The longest face name whose ANSI form leaves room for the field's closing NUL, cut
// at a whole character so that no multi-byte character is split.
QString FitFaceName(const QString& name) {
    QString s = name;
    while (!s.isEmpty() && rt::ToAnsi(s).size() > 31) s.chop(1);
    return s;
}

// The device context of the toolkit's current printer, for printer fonts.
int32_t PrinterDeviceContext() { return forms::Printer()->hDC(); }

}  // namespace

// --- the call layer -----------------------------------------------------------------

void cSHAREDcDlgG::StrToBytes(std::vector<uint8_t>& ab, QString& s) {
    TrapStep("StrToBytes", kLayer, [&] {
        if (IsArrayEmpty(ab)) {
            const QByteArray bytes = rt::ToAnsi(s);
            ab.assign(bytes.begin(), bytes.end());
            return;
        }
        const auto n = static_cast<qsizetype>(ab.size());
        if (s.size() < n) s += QString(n - s.size(), QChar(0));
        const QByteArray bytes = rt::ToAnsi(s);
        std::copy_n(bytes.begin(), std::min<qsizetype>(n, bytes.size()), ab.begin());
    });
}

QString cSHAREDcDlgG::BytesToStr(const std::vector<uint8_t>& ab) {
    QString r;
    TrapStep("BytesToStr", kLayer, [&] {
        r = rt::FromAnsi(reinterpret_cast<const char*>(ab.data()), static_cast<qsizetype>(ab.size()));
    });
    return r;
}

bool cSHAREDcDlgG::VBChooseColor(int32_t& Color, bool AnyColor, bool FullOpen, bool DisableFullOpen, int32_t Owner,
                                 int32_t /*flags*/, bool /*Hook*/, cSHAREDcDlg* /*EventSink*/) {
    bool result = false;
    TrapStep("VBChooseColor", kLayer, [&] {
        win32::CHOOSECOLORA cc;
        cc.lStructSize = win32::CHOOSECOLOR_SIZE;
        cc.hwndOwner = Owner == -1 ? 0 : Owner;
        cc.rgbResult = static_cast<win32::COLORREF>(Color);
        win32::DWORD f = AnyColor ? win32::CC_ANYCOLOR : win32::CC_SOLIDCOLOR;
        f |= win32::CC_RGBINIT;
        if (FullOpen) f |= win32::CC_FULLOPEN;
        if (DisableFullOpen) f |= win32::CC_PREVENTFULLOPEN;
        cc.Flags = f;
        if (!customColorsReady_) InitCustomColors();
        // The dialog reads and updates the table in place.
        cc.lpCustColors = reinterpret_cast<win32::COLORREF*>(customColors_);
        apiReturn_ = win32::ChooseColorA(&cc);
        hookTarget_ = nullptr;
        if (apiReturn_ == 0) {
            extendedError_ = static_cast<int32_t>(win32::CommDlgExtendedError());
            Color = -1;
            result = false;
        } else {
            Color = static_cast<int32_t>(cc.rgbResult);
            result = true;
        }
    });
    return result;
}

bool cSHAREDcDlgG::VBChooseFont(StdFont& CurFont, int32_t& PrinterDC, int32_t Owner, int32_t& Color,
                                int32_t MinSize, int32_t MaxSize, int32_t& flags, bool /*Hook*/,
                                cSHAREDcDlg* /*EventSink*/) {
    bool result = false;
    TrapStep("VBChooseFont", kLayer, [&] {
        apiReturn_ = 0;
        extendedError_ = 0;
        if (PrinterDC == -1) {
            PrinterDC = 0;
            if (flags & win32::CF_PRINTERFONTS) PrinterDC = PrinterDeviceContext();
        } else {
            flags |= static_cast<int32_t>(win32::CF_PRINTERFONTS);
        }
        if (!(flags & win32::CF_PRINTERFONTS)) flags |= static_cast<int32_t>(win32::CF_SCREENFONTS);
        if (Color != 0) flags |= static_cast<int32_t>(win32::CF_EFFECTS);
        if (MinSize != 0) flags |= static_cast<int32_t>(win32::CF_LIMITSIZE);
        if (MaxSize != 0) flags |= static_cast<int32_t>(win32::CF_LIMITSIZE);
        flags |= static_cast<int32_t>(win32::CF_INITTOLOGFONTSTRUCT);
        flags &= ~(CF_ENABLEHOOK | CF_ENABLETEMPLATE | CF_APPLY);

        win32::LOGFONTA lf;
        const double size = CurFont.Size.ToDouble();
        lf.lfHeight = -static_cast<win32::LONG>(rt::RoundHalfEven(size * (20.0 / forms::Screen().TwipsPerPixelY())));
        // A font whose Bold was set directly may still carry the weight of before.
        int16_t weight = CurFont.Weight;
        if (CurFont.Bold && weight < 600) weight = 700;
        if (!CurFont.Bold && weight >= 600) weight = 400;
        lf.lfWeight = weight;
        lf.lfItalic = CurFont.Italic ? 255 : 0;
        lf.lfUnderline = CurFont.Underline ? 255 : 0;
        lf.lfStrikeOut = CurFont.Strikethrough ? 255 : 0;
        // The field is 32 bytes and the dialog reads it up to a NUL: a name that filled
        // it would run on into whatever follows, so it keeps room for the NUL.
        std::vector<uint8_t> face(31, 0);
        QString name = FitFaceName(CurFont.Name);
        StrToBytes(face, name);
        std::memcpy(lf.lfFaceName, face.data(), face.size());
        lf.lfFaceName[31] = 0;

        win32::CHOOSEFONTA cf;
        cf.lStructSize = win32::CHOOSEFONT_SIZE;
        cf.hwndOwner = Owner == -1 ? 0 : Owner;
        cf.hDC = PrinterDC;
        cf.lpLogFont = &lf;
        cf.iPointSize = static_cast<int32_t>(rt::RoundHalfEven(size * 10));
        cf.Flags = static_cast<win32::DWORD>(flags);
        cf.rgbColors = static_cast<win32::COLORREF>(Color);
        cf.nSizeMin = MinSize;
        cf.nSizeMax = MaxSize;

        apiReturn_ = win32::ChooseFontA(&cf);
        hookTarget_ = nullptr;
        if (apiReturn_ == 0) {
            extendedError_ = static_cast<int32_t>(win32::CommDlgExtendedError());
            result = false;
            return;
        }
        result = true;
        flags = static_cast<int32_t>(cf.Flags);
        Color = static_cast<int32_t>(cf.rgbColors);
        CurFont.Bold = (cf.nFontType & BOLD_FONTTYPE) != 0;
        CurFont.Italic = lf.lfItalic != 0;
        CurFont.Strikethrough = lf.lfStrikeOut != 0;
        CurFont.Underline = lf.lfUnderline != 0;
        CurFont.Weight = static_cast<int16_t>(lf.lfWeight);
        CurFont.Size = rt::Currency::FromDouble(cf.iPointSize / 10.0);
        // The field pads the name with NULs; the name is what comes before the first.
        QString back = BytesToStr(std::vector<uint8_t>(lf.lfFaceName, lf.lfFaceName + 32));
        const qsizetype nul = back.indexOf(QChar(0));
        CurFont.Name = nul < 0 ? back : back.left(nul);
        // The field keeps 31 bytes of a longer family's name: the font handed back
        // names the family itself.
        const QString family = win32::FaceNameFamily(lf.lfFaceName);
        if (family.startsWith(CurFont.Name)) CurFont.Name = family;
    });
    return result;
}

// --- the object ---------------------------------------------------------------------

void cSHAREDcDlg::ShowColor() {
    bFileDialog_ = false;
    int32_t colour = TranslateColor(color_, 0);
    const bool anyColor = FlagSet(flags_, static_cast<int32_t>(win32::CC_ANYCOLOR));
    const bool fullOpen = FlagSet(flags_, static_cast<int32_t>(win32::CC_FULLOPEN));
    const bool disableFullOpen = FlagSet(flags_, static_cast<int32_t>(win32::CC_PREVENTFULLOPEN));
    if (calls().VBChooseColor(colour, anyColor, fullOpen, disableFullOpen, hWnd_, flags_, bHook_, this))
        color_ = colour;
    else
        RaiseDialogError();
}

void cSHAREDcDlg::ShowFont() {
    bFileDialog_ = false;
    bool ok = false;
    TrapStep("ShowFont", kObject, [&] {
        cSHAREDcDlgG& layer = calls();
        StdFont& f = font();
        int32_t printerDC = -1;
        ok = layer.VBChooseFont(f, printerDC, hWnd_, fontColor_, min_, max_, flags_, bHook_, this);
    });
    if (!ok) RaiseDialogError();
}
