// The place and size of a common dialog on the screen: fitted within the available
// area when it opens, and kept there while it grows.
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/screen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace win32 {

namespace {

// The client size the area holds inside the frame (at least one pixel each way).
QSize RoomWithin(const QRect& available, const QMargins& frame) {
    return (available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom())).expandedTo(QSize(1, 1));
}

const QString kScrollName = QStringLiteral("fitScrollArea");

QWidget* OwnerOf(const QWidget* w) { return w->parentWidget() ? w->parentWidget()->window() : nullptr; }

// The available area of the dialog's monitor; of its owner's while the dialog is not
// shown yet.
QRect AvailableFor(QWidget* w) {
    QWidget* owner = OwnerOf(w);
    return forms::MonitorOf(!w->isVisible() && owner && owner->isVisible() ? owner : w).workPixels;
}

// The window manager's frame is known only for a window it has drawn: the window's
// own, else its owner's, else a title bar of the style's height.
QMargins FrameFor(QWidget* w) {
    QMargins frame = w->isVisible() ? forms::ReportedFrameOf(w) : QMargins();
    QWidget* owner = OwnerOf(w);
    if (frame.isNull() && owner && owner->isVisible()) frame = forms::ReportedFrameOf(owner);
    if (frame.isNull()) {
        const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        frame = QMargins(1, title, 1, 1);
    }
    return frame;
}

QScrollArea* ScrollOf(QWidget* w) {
    return w->findChild<QScrollArea*>(kScrollName, Qt::FindDirectChildrenOnly);
}

// Takes a widget out of a layout or the part of it that holds it.
bool RemoveFromLayout(QLayout* layout, QWidget* w) {
    if (!layout) return false;
    if (layout->indexOf(w) >= 0) {
        layout->removeWidget(w);
        return true;
    }
    for (int i = 0; i < layout->count(); ++i)
        if (RemoveFromLayout(layout->itemAt(i)->layout(), w)) return true;
    return false;
}

// A dialog whose controls need more room than the screen has keeps them at the size
// they need: everything but its buttons moves into a scroll area, and the buttons stay
// below it, always in view. False when the dialog has no layout to move.
bool ScrollContents(QWidget* dialog) {
    if (ScrollOf(dialog)) return true;
    QLayout* layout = dialog->layout();
    if (!layout) return false;
    // Moving the controls takes the focus from the one that has it.
    QWidget* focused = dialog->focusWidget();
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("fitContents"));
    contents->setLayout(layout);  // takes the layout, and its widgets with it
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(kScrollName);
    // Only the controls in it take the focus (a scroll area would take the first one,
    // and typed text would reach nothing); Tab still scrolls each into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    // The buttons the layout placed (in one of its parts, perhaps) go below the scroll
    // area, hidden ones staying hidden.
    for (QDialogButtonBox* box : contents->findChildren<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        const bool hidden = box->isHidden() && box->testAttribute(Qt::WA_WState_ExplicitShowHide);
        RemoveFromLayout(layout, box);
        box->setParent(dialog);
        auto* row = new QHBoxLayout;
        const QMargins m = layout->contentsMargins();
        row->setContentsMargins(m.left(), m.top() / 2, m.right(), m.bottom());
        row->addWidget(box);
        outer->addLayout(row);
        box->setVisible(!hidden);
    }
    scroll->setWidget(contents);
    scroll->show();
    // A layout of a fixed size fixed the dialog too; now the contents carry it.
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    outer->activate();
    // The buttons now come first among the dialog's children; the focus goes where it
    // went before: the control that had it, else the first control of the contents.
    if (!focused || !dialog->isAncestorOf(focused)) {
        focused = nullptr;
        for (QWidget* w = contents->nextInFocusChain(); w && w != contents; w = w->nextInFocusChain()) {
            if (!contents->isAncestorOf(w)) continue;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(dialog)) {
                focused = w;
                break;
            }
        }
    }
    if (focused) focused->setFocus();
    return true;
}

// The client size a dialog asks for and the smallest it can take, its scrolled
// contents counted whole.
void Sizes(QWidget* w, QSize& wanted, QSize& smallest, bool current) {
    if (QScrollArea* scroll = ScrollOf(w); scroll && scroll->widget()) {
        QWidget* contents = scroll->widget();
        const QSize inner = contents->sizeHint().expandedTo(contents->minimumSizeHint()).expandedTo(contents->minimumSize());
        QSize below(0, 0);  // the buttons
        if (QLayout* outer = w->layout())
            for (int i = 1; i < outer->count(); ++i) {
                const QSize h = outer->itemAt(i)->sizeHint();
                below = QSize(std::max(below.width(), h.width()), below.height() + h.height());
            }
        wanted = QSize(std::max(inner.width(), below.width()), inner.height() + below.height());
        smallest = w->minimumSizeHint();
        return;
    }
    smallest = w->minimumSizeHint().expandedTo(w->minimumSize());
    wanted = current || w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
    wanted = wanted.expandedTo(smallest);
}

// Sizes and places a dialog within the available area: centred over its owner when
// `centre`, else where it is, moved only as far as the area needs.
void Fit(QWidget* w, bool centre, bool grow) {
    const QRect available = AvailableFor(w);
    if (available.isEmpty()) return;
    const QMargins frame = FrameFor(w);
    const QSize room = RoomWithin(available, frame);
    QSize wanted, smallest;
    Sizes(w, wanted, smallest, !centre && !grow);
    if ((smallest.width() > room.width() || smallest.height() > room.height()) && ScrollContents(w))
        Sizes(w, wanted, smallest, false);
    if (ScrollOf(w)) {
        // What the scroll bars take, when the contents need them.
        const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
        if (wanted.height() > room.height()) wanted.rwidth() += bar;
        if (wanted.width() > room.width()) wanted.rheight() += bar;
        // Grown or not, a dialog that scrolls shows as much as the area holds, and no
        // more than its contents; a size the user gave it stays when it fits.
        if (!grow && !centre) wanted = w->size().boundedTo(wanted);
    }
    QWidget* owner = OwnerOf(w);
    const QRect over = centre && owner && owner->isVisible() ? owner->frameGeometry() : QRect();
    QRect fitted = comdlg::FittedFrame(wanted, QSize(), frame, available, over);
    // Where it is, pulled in just far enough.
    if (!centre) fitted.moveTopLeft(forms::PlaceWithin(available, w->frameGeometry().topLeft(), fitted.size()));
    const QSize client = fitted.size().shrunkBy(frame);
    if (client != w->size()) w->resize(client);
    if (fitted.topLeft() != w->frameGeometry().topLeft()) w->move(fitted.topLeft());  // a window's position is that of its frame
}

// While a dialog runs, it and every window it opens (a Properties window) stay on the
// screen: when one is shown, and again whenever it grows ("Options >>", "Define Custom
// Colors >>"), it is fitted once more.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget* dialog) : QObject(dialog), dialog_(dialog) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::LayoutRequest && type != QEvent::Resize) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        if (!Kept(window)) return false;
        if (type == QEvent::Show && widget == window) Queue(window, true, false);
        else if (type == QEvent::Resize && widget == window) Queue(window, false, false);
        else if (type == QEvent::LayoutRequest) Queue(window, false, true);
        return false;
    }

private:
    // The dialog and the dialogs and windows it opens; never its pop-ups.
    bool Kept(QWidget* window) const {
        if (!window || !dialog_) return false;
        const Qt::WindowType kind = window->windowType();
        if (kind != Qt::Dialog && kind != Qt::Window) return false;
        for (QWidget* w = window; w; w = w->parentWidget())
            if (w == dialog_) return true;
        return false;
    }
    void Queue(QWidget* window, bool centre, bool grow) {
        // A window that goes leaves nothing behind for a later one at its address.
        connect(window, &QObject::destroyed, this, &ScreenKeeper::Forget, Qt::UniqueConnection);
        Pending& p = pending_[window];
        p.centre = p.centre || centre;
        p.grow = p.grow || grow;
        if (p.queued) return;
        p.queued = true;
        QPointer<QWidget> target = window;
        // After the event has been handled: the frame and the new sizes are known then.
        QMetaObject::invokeMethod(this, [this, target, window] {
            const Pending p = pending_.take(window);
            if (!target) return;
            if (!target->isVisible()) return;
            // A dialog that the first fit centred is not moved to the centre again.
            const bool centre = p.centre && !centred_.contains(target.data());
            if (p.centre) centred_.insert(target.data());
            Fit(target, centre && target != dialog_, p.grow);
        }, Qt::QueuedConnection);
    }

    void Forget(QObject* window) {
        pending_.remove(window);
        centred_.remove(window);
    }

    struct Pending {
        bool centre = false, grow = false, queued = false;
    };
    QPointer<QWidget> dialog_;
    QHash<const QObject*, Pending> pending_;
    QSet<const QObject*> centred_;
};

}  // namespace

namespace comdlg {

QRect FittedFrame(QSize wanted, QSize smallest, QMargins frame, QRect available, QRect over) {
    const QSize size = wanted.expandedTo(smallest).boundedTo(RoomWithin(available, frame)).grownBy(frame);
    const QRect target = over.isEmpty() ? available : over;
    const QPoint centred(target.left() + (target.width() - size.width()) / 2,
                         target.top() + (target.height() - size.height()) / 2);
    return {forms::PlaceWithin(available, centred, size), size};
}

void FitToScreen(QWidget* dialog) {
    if (!dialog) return;
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout()) layout->activate();
    Fit(dialog, true, false);
    new ScreenKeeper(dialog);
}

}  // namespace comdlg

}  // namespace win32
