// The peer of the launcher's start-up and idle-memory figures: the least a Qt program
// does to put an icon in the tray. It creates the application and the icon, shows it,
// reports the moment on its error output as the launcher's start-up trace does, and
// ends; with --idle it stays in its event loop with the icon in the tray until it is
// ended, so that its resident memory can be read beside the idle launcher's.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>
#include <ctime>

// Not inlined: a profiler can count the instructions up to this call.
__attribute__((noinline)) void ReportTrayIcon() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "emptytray: tray-icon-added %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    std::fflush(stderr);
}

int main(int argc, char** argv) {
    const bool idle = argc > 1 && std::strcmp(argv[1], "--idle") == 0;
    QApplication app(argc, argv);
    QPixmap picture(32, 32);
    picture.fill(QColor(0, 128, 128));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    ReportTrayIcon();
    return idle ? app.exec() : 0;
}
