/*
 * PictureBox paints a control as its back colour, an optional one-pixel-style sunken border, a
 * picture and, over it, a transparent drawing layer (canvas_) that Cls, Line, PSet and Print draw
 * on. Those methods take twips, convert them to pixels and move CurrentX and CurrentY. Each public
 * accessor first calls EnsureLoaded, and each drawing call first calls FitCanvas so the layer
 * matches the area inside the border. PictureWidget only forwards paint and resize events to its
 * owner, while the life token says the owner is still loaded.
 */
#include "platform/forms/picturebox.h"

#include "platform/forms/internal.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

namespace forms {

using namespace internal;

// The picture box's own widget: paints the back colour, the picture and the drawing.
class PictureWidget : public QWidget {
public:
    PictureWidget(PictureBox* owner, rt::Life::Token token, QWidget* parent)
        : QWidget(parent), owner_(owner), token_(std::move(token)) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Events that arrive after the form's load has ended never reach the owner.
        if (token_.Gone()) return;
        QPainter painter(this);
        owner_->Paint(painter);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The drawing layer follows the new inner size as soon as the widget resizes.
        if (!token_.Gone()) owner_->FitCanvas();
    }

private:
    PictureBox* owner_;
    rt::Life::Token token_;
};

PictureBox::PictureBox(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

// Every load starts from the defaults: no picture, no drawing, border on, current point at 0,0,
// pen width 1.
void PictureBox::Attach() {
    picture_ = QImage();
    canvas_ = QImage();
    autoSize_ = autoRedraw_ = false;
    borderStyle_ = 1;
    currentX_ = currentY_ = 0;
    drawWidth_ = 1;
    WidgetControl::Attach();
}

QWidget* PictureBox::MakeWidget(QWidget* parent) { return new PictureWidget(this, LifeToken(), parent); }

// Mouse coordinates are measured from inside the border.
QPoint PictureBox::MouseOrigin() const { return QPoint(Border(), Border()); }

QSize PictureBox::InnerPixels() const {
    const QWidget* w = widget();
    if (!w) return {};
    // The widget size less the border on each side, never negative; a 100x50 widget with a 1-pixel
    // border gives 98x48, and no widget gives an empty size.
    return QSize(std::max(w->width() - 2 * Border(), 0), std::max(w->height() - 2 * Border(), 0));
}

// The drawing keeps what it holds when the box changes size.
void PictureBox::FitCanvas() {
    const QSize inner = InnerPixels();
    const qreal ratio = widget()->devicePixelRatioF();
    // The layer is kept in device pixels: 98x48 at a device pixel ratio of 2 gives 196x96.
    const QSize device = (QSizeF(inner) * ratio).toSize();
    // An unchanged size keeps the drawing as it is, so calling this before every drawing step
    // costs little.
    if (!canvas_.isNull() && canvas_.size() == device) return;
    // At least 1x1, so a box with no inner area still has a non-null image for painters to draw
    // on.
    QImage canvas(device.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    if (!canvas_.isNull()) {
        QPainter painter(&canvas);
        // The old drawing is copied at the top-left: growing leaves the new area transparent,
        // shrinking drops what falls outside.
        painter.drawImage(QPoint(0, 0), canvas_);
    }
    canvas_ = canvas;
}

void PictureBox::Paint(QPainter& painter) {
    QWidget* w = widget();
    painter.fillRect(w->rect(), ColorFromNumber(BackColor()));
    if (Border()) {
        const QPalette& palette = w->palette();
        // Dark on top and left, light on right and bottom, giving the sunken look.
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawLine(0, 0, w->width() - 1, 0);
        painter.drawLine(0, 0, 0, w->height() - 1);
        painter.setPen(palette.color(QPalette::Light));
        painter.drawLine(w->width() - 1, 0, w->width() - 1, w->height() - 1);
        painter.drawLine(0, w->height() - 1, w->width() - 1, w->height() - 1);
    }
    // The picture and drawing sit inside the border and are clipped to the inner area.
    painter.translate(Border(), Border());
    painter.setClipRect(QRect(QPoint(0, 0), InnerPixels()));
    if (!picture_.isNull()) painter.drawImage(QPoint(0, 0), picture_);
    if (!canvas_.isNull()) painter.drawImage(QPoint(0, 0), canvas_);
}

QImage PictureBox::Picture() {
    EnsureLoaded();
    return picture_;
}

void PictureBox::SetPicture(const QImage& picture) {
    EnsureLoaded();
    picture_ = picture;
    FitToPicture();
    widget()->update();
}

void PictureBox::FitToPicture() {
    if (!autoSize_ || picture_.isNull()) return;
    // The picture's logical size, plus the border on both sides, becomes the new width and height
    // in twips; Left and Top stay.
    const QSizeF logical = QSizeF(picture_.size()) / picture_.devicePixelRatio();
    Move(Left(), Top(), PixelsToTwipsX(logical.width() + 2 * Border()),
         PixelsToTwipsY(logical.height() + 2 * Border()));
}

bool PictureBox::AutoSize() {
    EnsureLoaded();
    return autoSize_;
}

void PictureBox::SetAutoSize(bool autoSize) {
    EnsureLoaded();
    autoSize_ = autoSize;
    FitToPicture();
}

bool PictureBox::AutoRedraw() {
    EnsureLoaded();
    return autoRedraw_;
}

void PictureBox::SetAutoRedraw(bool autoRedraw) {
    EnsureLoaded();
    autoRedraw_ = autoRedraw;
}

int PictureBox::BorderStyle() {
    EnsureLoaded();
    return borderStyle_;
}

void PictureBox::SetBorderStyle(int style) {
    EnsureLoaded();
    // Only 0 and 1 are taken; any other value raises 380. The change moves the inner area, so the
    // layer is refitted and an AutoSize box resized.
    if (style < 0 || style > 1) rt::Raise(380);
    borderStyle_ = style;
    FitCanvas();
    FitToPicture();
    widget()->update();
}

double PictureBox::ScaleWidth() {
    EnsureLoaded();
    // The inner area in twips, not the whole control.
    return PixelsToTwipsX(InnerPixels().width());
}

double PictureBox::ScaleHeight() {
    EnsureLoaded();
    return PixelsToTwipsY(InnerPixels().height());
}

// No colour given means the ForeColor.
QColor PictureBox::ColorOf(std::optional<int32_t> color) { return ColorFromNumber(color.value_or(ForeColor())); }

QImage& PictureBox::Image() {
    EnsureLoaded();
    FitCanvas();
    return canvas_;
}

void PictureBox::Cls() {
    EnsureLoaded();
    FitCanvas();
    // Clearing to transparent lets the picture and back colour show again; the current point
    // returns to 0,0.
    canvas_.fill(Qt::transparent);
    currentX_ = currentY_ = 0;
    widget()->update();
}

void PictureBox::Line(double x1, double y1, double x2, double y2, std::optional<int32_t> color, int mode) {
    EnsureLoaded();
    FitCanvas();
    const QPointF from(x1 / TwipsPerPixelX(), y1 / TwipsPerPixelY());
    const QPointF to(x2 / TwipsPerPixelX(), y2 / TwipsPerPixelY());
    const QColor ink = ColorOf(color);
    QPainter painter(&canvas_);
    // A filled box ignores DrawWidth; normalizing lets the two corners come in any order.
    if (mode == vbBoxFilled) {
        painter.fillRect(QRectF(from, to).normalized(), ink);
    } else {
        painter.setPen(QPen(ink, drawWidth_));
        if (mode == vbBox) painter.drawRect(QRectF(from, to).normalized());
        else painter.drawLine(from, to);
    }
    // The current point moves to the line's end point.
    currentX_ = x2;
    currentY_ = y2;
    widget()->update();
}

void PictureBox::PSet(double x, double y, std::optional<int32_t> color) {
    EnsureLoaded();
    FitCanvas();
    QPainter painter(&canvas_);
    painter.setPen(QPen(ColorOf(color), drawWidth_));
    painter.drawPoint(QPointF(x / TwipsPerPixelX(), y / TwipsPerPixelY()));
    currentX_ = x;
    currentY_ = y;
    widget()->update();
}

void PictureBox::Print(const QString& text, bool newLine) {
    EnsureLoaded();
    FitCanvas();
    const QFont font = Font();
    const QFontMetricsF metrics(font, widget());
    QPainter painter(&canvas_);
    painter.setFont(font);
    painter.setPen(ColorOf(std::nullopt));
    // The baseline goes one ascent below CurrentY, so CurrentY is the top of the text.
    const QPointF at(currentX_ / TwipsPerPixelX(), currentY_ / TwipsPerPixelY() + metrics.ascent());
    painter.drawText(at, text);
    if (newLine) {
        // A new line returns to x 0 and goes down one line height; otherwise the current point
        // moves right by the text's width.
        currentX_ = 0;
        currentY_ += PixelsToTwipsY(metrics.height());
    } else {
        currentX_ += PixelsToTwipsX(metrics.horizontalAdvance(text));
    }
    widget()->update();
}

double PictureBox::TextWidth(const QString& text) {
    EnsureLoaded();
    const QFontMetricsF metrics(Font(), widget());
    double widest = 0;
    // The widest of the lines split on newlines.
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return PixelsToTwipsX(widest);
}

double PictureBox::TextHeight(const QString& text) {
    EnsureLoaded();
    const QFontMetricsF metrics(Font(), widget());
    // One line height per line: "a\nb" gives two heights.
    return PixelsToTwipsY(metrics.height() * (text.count(QLatin1Char('\n')) + 1));
}

double PictureBox::CurrentX() {
    EnsureLoaded();
    return currentX_;
}

void PictureBox::SetCurrentX(double x) {
    EnsureLoaded();
    currentX_ = x;
}

double PictureBox::CurrentY() {
    EnsureLoaded();
    return currentY_;
}

void PictureBox::SetCurrentY(double y) {
    EnsureLoaded();
    currentY_ = y;
}

int PictureBox::DrawWidth() {
    EnsureLoaded();
    return drawWidth_;
}

void PictureBox::SetDrawWidth(int width) {
    EnsureLoaded();
    // Below 1 raises 380.
    if (width < 1) rt::Raise(380);
    drawWidth_ = width;
}

void PictureBox::SendMouseMove(int button, int shift, float x, float y) {
    EnsureLoaded();
    // Raises MouseMove as a real mouse movement would, through the control's and its array's
    // handlers.
    FireMouse("MouseMove", OnMouseMove, &ControlArrayBase::OnMouseMove, button, shift, x, y);
}

void PictureBox::CopyFrom(Control& lowest) {
    auto& other = static_cast<PictureBox&>(lowest);
    // Settings and picture are copied; the drawing and the current point are not.
    picture_ = other.picture_;
    autoSize_ = other.autoSize_;
    autoRedraw_ = other.autoRedraw_;
    borderStyle_ = other.borderStyle_;
    drawWidth_ = other.drawWidth_;
    WidgetControl::CopyFrom(lowest);
}

bool PictureBox::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("autosize")) value = Bool(autoSize_);
    else if (name == QLatin1String("autoredraw")) value = Bool(autoRedraw_);
    else if (name == QLatin1String("borderstyle")) value = Long(borderStyle_);
    else if (name == QLatin1String("scalewidth")) value = Single(ScaleWidth());
    else if (name == QLatin1String("scaleheight")) value = Single(ScaleHeight());
    else if (name == QLatin1String("scalemode")) value = Long(vbTwips);
    else if (name == QLatin1String("currentx")) value = Single(currentX_);
    else if (name == QLatin1String("currenty")) value = Single(currentY_);
    else if (name == QLatin1String("drawwidth")) value = Long(drawWidth_);
    else return WidgetControl::GetProperty(name, index, value);
    return true;
}

bool PictureBox::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("autosize")) SetAutoSize(value.CBool());
    else if (name == QLatin1String("autoredraw")) SetAutoRedraw(value.CBool());
    else if (name == QLatin1String("borderstyle")) SetBorderStyle(value.CInt());
    else if (name == QLatin1String("currentx")) SetCurrentX(value.CDbl());
    else if (name == QLatin1String("currenty")) SetCurrentY(value.CDbl());
    else if (name == QLatin1String("drawwidth")) SetDrawWidth(value.CInt());
    else if (name == QLatin1String("scalemode")) {
        // Setting ScaleMode to twips changes nothing; any other mode raises 380.
        if (value.CInt() != vbTwips) rt::Raise(380);
    } else return WidgetControl::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
