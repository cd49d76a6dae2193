#include "platform/forms/icon.h"

#include "platform/forms/application.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <algorithm>
#include <map>

namespace forms {

namespace {

// The gem on a 64-unit square: a flat table on top, the girdle across, the culet below.
QPainterPath GemOutline() {
    QPainterPath path;
    path.moveTo(18, 10);
    path.lineTo(46, 10);
    path.lineTo(59, 24);
    path.lineTo(32, 58);
    path.lineTo(5, 24);
    path.closeSubpath();
    return path;
}

void PaintBody(QPainter& p, const QPainterPath& gem) {
    QLinearGradient base(10, 10, 54, 58);
    base.setColorAt(0.0, QColor(236, 244, 250));
    base.setColorAt(0.5, QColor(196, 220, 236));
    base.setColorAt(1.0, QColor(170, 190, 226));
    p.fillPath(gem, base);

    // The play of colour: soft patches of pink, teal, lavender and green.
    p.save();
    p.setClipPath(gem);
    const struct { double x, y, r; QColor c; } patches[] = {
        {22, 20, 14, QColor(246, 150, 190, 170)},
        {44, 22, 13, QColor(110, 214, 200, 170)},
        {32, 40, 14, QColor(176, 150, 240, 160)},
        {16, 30, 9, QColor(200, 236, 140, 150)},
        {46, 36, 8, QColor(255, 214, 150, 140)},
    };
    for (const auto& patch : patches) {
        QRadialGradient glow(patch.x, patch.y, patch.r);
        glow.setColorAt(0.0, patch.c);
        QColor edge = patch.c;
        edge.setAlpha(0);
        glow.setColorAt(1.0, edge);
        p.fillRect(QRectF(0, 0, 64, 64), glow);
    }
    p.restore();
}

void PaintFacets(QPainter& p, double unit) {
    p.setPen(QPen(QColor(255, 255, 255, 150), unit));
    const QPointF t0(18, 10), t1(32, 10), t2(46, 10);
    const QPointF g0(5, 24), g1(21, 24), g2(43, 24), g3(59, 24), culet(32, 58);
    p.drawLine(g0, g3);
    p.drawLine(t0, g1);
    p.drawLine(t1, g1);
    p.drawLine(t1, g2);
    p.drawLine(t2, g2);
    p.drawLine(g1, culet);
    p.drawLine(g2, culet);
}

void PaintSparkle(QPainter& p) {
    QRadialGradient shine(24, 16, 6);
    shine.setColorAt(0.0, QColor(255, 255, 255, 230));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QPointF(24, 16), 6, 6);
}

}  // namespace

namespace {

// Rows of the body painted at a time. A fill of more than about a hundred spans is
// shared out among the raster engine's pooled threads, which at start-up means threads
// started and woken for a few pixels; a band this high stays under that at every size.
// The fills cover each pixel exactly once, so the bands join without a seam.
constexpr int kBodyBand = 16;

QImage PaintProgramIcon(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double scale = pixels / 64.0;
    const QPainterPath gem = GemOutline();
    for (int top = 0; top < pixels; top += kBodyBand) {
        // A view of the image's own rows: nothing is copied.
        QImage band(image.bits() + top * image.bytesPerLine(), pixels, std::min(kBodyBand, pixels - top),
                    image.bytesPerLine(), image.format());
        QPainter p(&band);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, -top);
        p.scale(scale, scale);
        PaintBody(p, gem);
    }
    // The lines are few spans each; drawn whole, as a band's edge would shift them.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // Lines at least one pixel wide at every size.
    const double unit = std::max(1.0 / scale, 1.0);
    PaintFacets(p, unit);
    PaintSparkle(p);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 76, 110), unit * 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(gem);
    return image;
}

}  // namespace

// Each size is painted once: the window icon, the tray's picture and the splash ask
// for the same sizes, and an antialiased paint of a size from 32 pixels up costs far
// more than its few pixels suggest. The images are shared copies; a caller that draws
// on one gets its own.
QImage ProgramIconImage(int pixels) {
    static std::map<int, QImage> painted;
    auto it = painted.find(pixels);
    if (it == painted.end()) it = painted.emplace(pixels, PaintProgramIcon(pixels)).first;
    return it->second;
}

QIcon ProgramIcon() {
    EnsureApplication();
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 20, 24, 32, 48, 64}) result.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
        return result;
    }();
    return icon;
}

}  // namespace forms
