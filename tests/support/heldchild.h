#pragma once
// Work stopped the hard way: run in a child process, held at a point of its own choosing,
// and killed there (SIGKILL), as a crash or the user's kill would stop it.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace held_child_detail {
inline int readyFd = -1, holdFd = -1;
}

// In the child: tells the parent that the work got there, and waits for ever.
inline void HoldHere() {
    (void)!::write(held_child_detail::readyFd, "x", 1);
    char c;
    while (::read(held_child_detail::holdFd, &c, 1) < 0 && errno == EINTR) {
    }
}

// Runs `work` in a child process and kills it once it calls HoldHere; `whileHeld` runs in
// the parent in between. False when the child never got there (a guard of a minute).
inline bool KilledWhenHeld(const std::function<void()>& work, const std::function<void()>& whileHeld = {}) {
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        held_child_detail::readyFd = ready[1];
        held_child_detail::holdFd = hold[0];
        work();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    const bool held = ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &c, 1) == 1;
    if (held && whileHeld) whileHeld();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(hold[1]);
    return held;
}

}  // namespace testing_support
