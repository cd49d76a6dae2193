#include "launcher/frmsplash.h"

#include "core/trap.h"
#include "platform/runtime/app.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int32_t kTextColour = 0x00808000;  // red 0, green 128, blue 128
const QColor kTeal(0, 128, 128);
const QColor kPale(226, 242, 240);

constexpr int kPictureWidth = 360;   // pixels
constexpr int kPictureHeight = 216;
constexpr int kBand = 40;            // the pale bands at the top and the bottom

void DrawCard(QPainter& p) {
    QLinearGradient teal(0, kBand, 0, kPictureHeight - kBand);
    teal.setColorAt(0, kTeal.lighter(115));
    teal.setColorAt(1, kTeal.darker(115));
    p.fillRect(0, 0, kPictureWidth, kPictureHeight, teal);
    p.fillRect(0, 0, kPictureWidth, kBand, kPale);
    p.fillRect(0, kPictureHeight - kBand, kPictureWidth, kBand, kPale);
    p.setPen(QPen(kTeal.darker(140), 2));
    p.drawRect(1, 1, kPictureWidth - 2, kPictureHeight - 2);
}

void DrawName(QPainter& p) {
    const QImage icon = forms::ProgramIconImage(56);
    const int middle = kPictureHeight / 2;
    QFont name(QStringLiteral("Sans Serif"));
    name.setPixelSize(40);
    name.setBold(true);
    p.setFont(name);
    const QString title = QStringLiteral("Opalrun");
    const int textWidth = p.fontMetrics().horizontalAdvance(title);
    const int left = (kPictureWidth - (icon.width() + 12 + textWidth)) / 2;
    p.drawImage(left, middle - icon.height() / 2, icon);
    p.setPen(Qt::white);
    p.drawText(QRect(left + icon.width() + 12, middle - 30, textWidth + 4, 60), Qt::AlignVCenter, title);
}

}  // namespace

frmSplash::frmSplash() : Form(QStringLiteral("frmSplash")) {}

QImage frmSplash::SplashPicture() {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_ARGB32_Premultiplied);
    picture.fill(kTeal);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawCard(p);
    DrawName(p);
    return picture;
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
