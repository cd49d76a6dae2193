#pragma once
// Named pipes where files are expected: a call that would wait on one for ever fails
// its test instead of hanging it.
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

// Makes a named pipe at `path`; false (with a test failure) when it cannot.
inline bool MakePipe(const QString& path) {
    const bool made = ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    EXPECT_TRUE(made) << "mkfifo " << path.toStdString();
    return made;
}

// Runs `call` on this thread while a watchdog stands by the pipe at `pipePath`: should
// the call still run after a generous wait, it is taken to wait on the pipe, and from
// then on the watchdog keeps opening the pipe's other end (both ends, for a reader and
// for a writer) until the call comes back. True when the call came back by itself.
inline bool ReturnsWithoutThePipesOtherEnd(const QString& pipePath, const std::function<void()>& call) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false, released = false;
    int readEnd = -1;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
        released = true;
        const QByteArray native = QFile::encodeName(pipePath);
        // A reader that stays lets every blocked writer through; a writer that comes and
        // goes lets a blocked reader through, to the end of the pipe.
        readEnd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        do {
            const int writeEnd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writeEnd >= 0) ::close(writeEnd);
        } while (!returned.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }));
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_all();
    watchdog.join();
    if (readEnd >= 0) ::close(readEnd);
    return !released;
}

}  // namespace testing_support
