#pragma once
// Picture boxes: a persistent drawing surface with an optional picture, a container,
// and the mouse events with button, shift keys and position in twips.
#include "platform/forms/controls.h"

#include <QImage>

class QPainter;

namespace forms {

// Line drawing modes.
constexpr int vbLine = 0;
constexpr int vbBox = 1;
constexpr int vbBoxFilled = 2;

class PictureBox : public WidgetControl, public Container {
public:
    PictureBox(Container& container, QString name, ArraySlot slot = {});
    QString TypeName() const override { return QStringLiteral("PictureBox"); }

    // The picture shown beneath the drawing, at the top left of the inner area.
    QImage Picture();
    void SetPicture(const QImage& picture);
    // Fits the box to its picture.
    bool AutoSize();
    void SetAutoSize(bool autoSize);
    // The drawing always persists; the setting is only kept.
    bool AutoRedraw();
    void SetAutoRedraw(bool autoRedraw);
    int BorderStyle();  // 0 none, 1 fixed single
    void SetBorderStyle(int style);

    // The inner area in twips (the scale mode is twips).
    double ScaleWidth();
    double ScaleHeight();

    // Drawing; positions in twips of the inner area, colours as colour numbers
    // (ForeColor when none is given).
    void Cls();
    void Line(double x1, double y1, double x2, double y2, std::optional<int32_t> color = std::nullopt,
              int mode = vbLine);
    void PSet(double x, double y, std::optional<int32_t> color = std::nullopt);
    // Text at CurrentX, CurrentY (its top); then the next line, or on along the line.
    void Print(const QString& text, bool newLine = true);
    double TextWidth(const QString& text);
    double TextHeight(const QString& text);
    double CurrentX();
    void SetCurrentX(double x);
    double CurrentY();
    void SetCurrentY(double y);
    int DrawWidth();  // pixels
    void SetDrawWidth(int width);
    // The drawing itself, for painting of one's own (then call Refresh).
    QImage& Image();

    // Delivers a MouseMove event as the mouse would (the tray icon sends its messages
    // this way), through the event boundary.
    void SendMouseMove(int button, int shift, float x, float y);

    Form& OwnerForm() override { return Parent(); }
    QWidget* ClientWidget() override { return Widget(); }

protected:
    void Attach() override;
    void CopyFrom(Control& lowest) override;
    QWidget* MakeWidget(QWidget* parent) override;
    bool ClickOnMouseRelease() const override { return true; }
    bool DblClickOnMouse() const override { return true; }
    bool ConsumesMouse() const override { return true; }
    QPoint MouseOrigin() const override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    friend class PictureWidget;
    int Border() const { return borderStyle_ ? 2 : 0; }
    QSize InnerPixels() const;
    void FitCanvas();
    void Paint(QPainter& painter);
    void FitToPicture();
    QColor ColorOf(std::optional<int32_t> color);

    QImage picture_;
    QImage canvas_;
    bool autoSize_ = false;
    bool autoRedraw_ = false;
    int borderStyle_ = 1;
    double currentX_ = 0;
    double currentY_ = 0;
    int drawWidth_ = 1;
};

}  // namespace forms
