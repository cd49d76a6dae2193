#include "platform/win32/children.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

// Only for children without a process descriptor (none could be opened): often enough
// that ended children do not linger.
constexpr int kReapIntervalMs = 100;
// Without an event loop the children are swept when adding one, each sweep once the
// list has doubled since the last: a constant cost per child.
constexpr size_t kFirstSweep = 64;

struct Watched {
    pid_t pid;
    int pidfd;                           // -1: none, the fallback timer looks at the child
    QPointer<QSocketNotifier> notifier;  // readable once the child has ended
};

std::mutex& watchedMutex() {
    static std::mutex m;
    return m;
}
std::vector<Watched>& watched() {
    static std::vector<Watched> children;
    return children;
}
size_t nextSweep = kFirstSweep;

bool Ended(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r != 0;  // reaped, or gone without our reaping it (reaped elsewhere)
}

void Forget(Watched& child) {
    if (child.notifier) {
        // It may be the notifier whose signal runs now.
        child.notifier->setEnabled(false);
        child.notifier->deleteLater();
    }
    if (child.pidfd >= 0) ::close(child.pidfd);
}

// Under the lock.
int SweepLocked() {
    std::vector<Watched>& children = watched();
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](Watched& child) {
                                      if (!Ended(child.pid)) return false;
                                      Forget(child);
                                      return true;
                                  }),
                   children.end());
    nextSweep = std::max(kFirstSweep, 2 * children.size());
    return static_cast<int>(children.size());
}

bool OnApplicationThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QPointer<QTimer>& reapTimer() {
    static QPointer<QTimer> timer;
    return timer;
}

int PolledChildrenLocked() {
    return static_cast<int>(std::count_if(watched().begin(), watched().end(),
                                          [](const Watched& child) { return !child.notifier; }));
}

// The timer lives on the application's thread and goes with the application; it runs
// only while a child has no descriptor to tell of its end.
void StartReapTimer() {
    QPointer<QTimer>& timer = reapTimer();
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(kReapIntervalMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            std::lock_guard<std::mutex> lock(watchedMutex());
            SweepLocked();
            if (PolledChildrenLocked() == 0 && reapTimer()) reapTimer()->stop();
        });
    }
    if (!timer->isActive()) timer->start();
}

// The child's end wakes the event loop through its process descriptor: nothing polls.
void WatchEnd(Watched& child) {
    child.pidfd = ::pidfd_open(child.pid, 0);  // close-on-exec
    if (child.pidfd < 0) return;
    auto* notifier = new QSocketNotifier(child.pidfd, QSocketNotifier::Read, QCoreApplication::instance());
    const pid_t pid = child.pid;
    QObject::connect(notifier, &QSocketNotifier::activated, [pid] {
        std::lock_guard<std::mutex> lock(watchedMutex());
        std::vector<Watched>& children = watched();
        const auto it = std::find_if(children.begin(), children.end(), [pid](const Watched& c) { return c.pid == pid; });
        if (it == children.end() || !Ended(pid)) return;
        Forget(*it);
        children.erase(it);
    });
    child.notifier = notifier;
}

}  // namespace

void WatchChild(pid_t pid) {
    const bool loop = OnApplicationThread();
    bool polled = false;
    {
        std::lock_guard<std::mutex> lock(watchedMutex());
        Watched child{pid, -1, {}};
        if (loop) WatchEnd(child);
        polled = loop && !child.notifier;
        watched().push_back(child);
        if (watched().size() >= nextSweep) SweepLocked();
    }
    if (polled) StartReapTimer();
}

int ReapEndedChildren() {
    std::lock_guard<std::mutex> lock(watchedMutex());
    return SweepLocked();
}

}  // namespace win32
