// The extended error of the last common dialog, and what every common dialog shares:
// its owner and its place on the screen.
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/form.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace win32 {

namespace {
// Dialogs run on the user-interface thread only, so one value serves.
DWORD extendedError = 0;

QMargins FrameMargins(const QWidget* window) {
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Keeps the frame inside the area once the window manager has drawn it: the margins
// guessed before the dialog was shown may be short of the real ones.
class RecheckWhenShown : public QObject {
public:
    RecheckWhenShown(QWidget* dialog, QRect available) : QObject(dialog), available_(available) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        watched->removeEventFilter(this);
        QPointer<QWidget> dialog = static_cast<QWidget*>(watched);
        const QRect available = available_;
        // The frame is known only after the show has been handled.
        QMetaObject::invokeMethod(this, [dialog, available, this] {
            if (dialog && dialog->isVisible()) {
                const QMargins frame = FrameMargins(dialog);
                const QRect fitted = comdlg::FittedFrame(dialog->size(), QSize(), frame, available,
                                                         dialog->frameGeometry());
                if (fitted != dialog->frameGeometry()) {
                    dialog->resize(fitted.size().shrunkBy(frame));
                    dialog->move(fitted.topLeft());
                }
            }
            deleteLater();
        }, Qt::QueuedConnection);
        return false;
    }

private:
    QRect available_;
};

}  // namespace

namespace comdlg {

void SetExtendedError(DWORD code) { extendedError = code; }

BOOL Fail(DWORD code) {
    extendedError = code;
    return FALSE;
}

QWidget* OwnerWidget(HWND owner) {
    if (owner <= 0) return nullptr;
    return forms::WidgetFromHwnd(static_cast<int>(owner));
}

QRect FittedFrame(QSize wanted, QSize smallest, QMargins frame, QRect available, QRect over) {
    const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = (available.size() - margins).expandedTo(QSize(1, 1));
    const QSize size = wanted.expandedTo(smallest).boundedTo(room) + margins;
    const QRect target = over.isEmpty() ? available : over;
    const int x = target.left() + (target.width() - size.width()) / 2;
    const int y = target.top() + (target.height() - size.height()) / 2;
    return {std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width())),
            std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height())),
            size.width(), size.height()};
}

void FitToScreen(QWidget* dialog) {
    if (!dialog) return;
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout()) layout->activate();
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const bool ownerShown = owner && owner->isVisible();
    QScreen* screen = ownerShown ? owner->screen() : dialog->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();

    // The window manager's frame is known only for a window it has drawn: the owner's
    // serves, else a title bar of the style's height.
    QMargins frame = ownerShown ? FrameMargins(owner) : QMargins();
    if (frame.isNull()) {
        const int title = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog);
        frame = QMargins(1, title, 1, 1);
    }
    const QSize wanted = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    const QSize smallest = dialog->minimumSizeHint();
    const QRect fitted =
        FittedFrame(wanted, smallest, frame, available, ownerShown ? owner->frameGeometry() : QRect());
    const QSize client = fitted.size().shrunkBy(frame);
    // Better a squeezed dialog than buttons off the screen.
    if (dialog->minimumWidth() > client.width() || dialog->minimumHeight() > client.height())
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(client));
    dialog->resize(client);
    dialog->move(fitted.topLeft());  // a window's position is that of its frame
    new RecheckWhenShown(dialog, available);
}

}  // namespace comdlg

DWORD CommDlgExtendedError() { return extendedError; }

}  // namespace win32
