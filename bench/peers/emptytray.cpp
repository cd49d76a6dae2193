// The peer of the launcher's start-up figure: the least a Qt program does to put an icon
// in the tray. It creates the application and the icon, shows it, reports the moment on
// its error output as the launcher's start-up trace does, and ends.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap picture(32, 32);
    picture.fill(QColor(0, 128, 128));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "emptytray: tray-icon-added %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    std::fflush(stderr);
    return 0;
}
