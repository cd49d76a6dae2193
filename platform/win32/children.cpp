#include "platform/win32/children.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/wait.h>
#include <vector>

namespace win32 {

namespace {

// Often enough that ended children do not linger, rarely enough to cost nothing.
constexpr int kReapIntervalMs = 100;
// Without an event loop the children are swept when adding one, each sweep once the
// list has doubled since the last: a constant cost per child.
constexpr size_t kFirstSweep = 64;

std::mutex& watchedMutex() {
    static std::mutex m;
    return m;
}
std::vector<pid_t>& watched() {
    static std::vector<pid_t> pids;
    return pids;
}
size_t nextSweep = kFirstSweep;

// Under the lock. A child that is gone without our reaping it (reaped elsewhere)
// is forgotten too.
int SweepLocked() {
    std::vector<pid_t>& pids = watched();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t pid) {
                                  int status = 0;
                                  pid_t r;
                                  do {
                                      r = ::waitpid(pid, &status, WNOHANG);
                                  } while (r < 0 && errno == EINTR);
                                  return r != 0;
                              }),
               pids.end());
    nextSweep = std::max(kFirstSweep, 2 * pids.size());
    return static_cast<int>(pids.size());
}

QPointer<QTimer>& reapTimer() {
    static QPointer<QTimer> timer;
    return timer;
}

// The timer lives on the application's thread and goes with the application.
void StartReapTimer() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    QPointer<QTimer>& timer = reapTimer();
    if (!timer) {
        timer = new QTimer(app);
        timer->setInterval(kReapIntervalMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (ReapEndedChildren() == 0 && reapTimer()) reapTimer()->stop();
        });
    }
    if (!timer->isActive()) timer->start();
}

}  // namespace

void WatchChild(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(watchedMutex());
        watched().push_back(pid);
        if (watched().size() >= nextSweep) SweepLocked();
    }
    StartReapTimer();
}

int ReapEndedChildren() {
    std::lock_guard<std::mutex> lock(watchedMutex());
    return SweepLocked();
}

}  // namespace win32
