#include "platform/forms/internal.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

namespace forms::internal {

namespace {

// An icon of the style that is made when it is first drawn or measured. Reading the
// style's own picture files makes Qt load and ask every image-format plug-in (with the
// libraries they need) whether it reads them: a price the start-up should not pay for
// an icon it never shows.
class StyleIconWhenDrawn : public QIconEngine {
public:
    StyleIconWhenDrawn(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    // The style always has these icons; asking must not read them.
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new StyleIconWhenDrawn(*this); }
    QString key() const override { return QStringLiteral("StyleIconWhenDrawn"); }

private:
    const QIcon& Icon() {
        if (!made_) {
            made_ = true;
            if (style_) icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }

    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    bool made_ = false;
    QIcon icon_;
};

class ProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        // Every menu bar makes its overflow button, with this icon, as it is made; the
        // button shows only when the bar is too narrow for its menus.
        if (which == SP_ToolBarHorizontalExtensionButton && !option)
            return QIcon(new StyleIconWhenDrawn(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

void InstallProgramStyle() {
    // The style the application chose becomes the base, kept with its name: the
    // application deletes an old style only while it owns it.
    QApplication::setStyle(new ProgramStyle(QApplication::style()));
}

QString ProgramStyleName() {
    const QStyle* style = QApplication::style();
    if (const auto* program = dynamic_cast<const ProgramStyle*>(style)) style = program->baseStyle();
    return style->name();
}

}  // namespace forms::internal
