#include "launcher/frmsplash.h"

#include "core/trap.h"
#include "platform/runtime/app.h"

#include <QImage>
#include <QImageReader>

namespace {

constexpr int32_t kTextColour = 0x00808000;  // red 0, green 128, blue 128

}  // namespace

frmSplash::frmSplash() : Form(QStringLiteral("frmSplash")) {}

// Read as the PPM it is: a reader left to find the format asks every image plug-in
// first, which loads them all (and the libraries they need) at start-up.
QImage frmSplash::SplashPicture() {
    QImageReader reader(QStringLiteral(":/launcher/splash.ppm"), "ppm");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

void frmSplash::Design() {
    SetBorderStyle(forms::vbBSNone);
    SetShowInTaskbar(false);
    SetStartUpPosition(forms::vbStartUpScreen);
    SetIcon(forms::ProgramIcon());

    Picture1.SetBorderStyle(0);
    Picture1.SetAutoSize(true);
    Picture1.SetPicture(SplashPicture());

    for (forms::Label* label : {&lblCopyright, &lblStatus}) {
        label->Move(0, 0, 4800, 255);
        label->SetAlignment(forms::vbCenter);
        label->SetBackStyle(0);
        label->SetForeColor(kTextColour);
    }
    lblCopyright.SetCaption(rt::App().LegalCopyright);
}

void frmSplash::Form_Load() {
    const QString proc = QStringLiteral("form_load");
    const QString module = QStringLiteral("frmSplash");
    TrapStep(proc, module, [this] { Move(Left(), Top(), Picture1.ScaleWidth(), Picture1.ScaleHeight()); });
    TrapStep(proc, module, [this] { Picture1.Move(1, 1); });
    TrapStep(proc, module, [this] {
        lblStatus.Move((ScaleWidth() - lblStatus.Width()) / 2, ScaleHeight() - lblStatus.Height() - 80);
    });
    TrapStep(proc, module, [this] { lblCopyright.Move((ScaleWidth() - lblCopyright.Width()) / 2, 180); });
}
