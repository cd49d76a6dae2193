// The second peer of the launcher's start-up: a plain Qt program that takes the same
// fixed steps in the same order, each the plain way: the busy pointer, the main window
// made and left hidden, a splash shown and pumped once, the task folder (the first
// argument) listed and its ".txt" names sorted without regard to case (by their folded
// forms) into a list, a tray menu whose task entries are made when it is first shown,
// then the tray icon. What the launcher takes beyond this program is its own. It reports
// the icon on its error output as the launcher's start-up trace does; with --idle it
// stays in its event loop with the icon in the tray until it is ended.
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplashScreen>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Not inlined: a profiler can count the instructions up to this call.
__attribute__((noinline)) void ReportTrayIcon() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "plainstartup: tray-icon-added %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    std::fflush(stderr);
}

struct Task {
    QString row;   // the file name without its extension
    QString file;  // the file name
    QString key;   // the row folded, made once rather than in every comparison
};

// The ".txt" files of the folder, in the order the folder lists them.
QList<Task> ListTasks(const QByteArray& folder) {
    QList<Task> tasks;
    DIR* dir = opendir(folder.constData());
    if (!dir) return tasks;
    while (const dirent* entry = readdir(dir)) {
        bool plainFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            plainFile = stat((folder + '/' + entry->d_name).constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (!plainFile) continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) continue;
        const QString row = name.left(name.size() - 4);
        tasks.append({row, name, row.toCaseFolded()});
    }
    closedir(dir);
    return tasks;
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray folder = argc > 1 ? QByteArray(argv[1]) : QByteArray("Tasks");
    const bool idle = argc > 2 && std::strcmp(argv[2], "--idle") == 0;
    QApplication app(argc, argv);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    QMainWindow window;
    auto* central = new QWidget;
    auto* list = new QListWidget;
    auto* buttons = new QHBoxLayout;
    for (const char* caption : {"Run", "Edit", "Delete", "Hide"}) buttons->addWidget(new QPushButton(caption));
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(list);
    layout->addLayout(buttons);
    window.setCentralWidget(central);
    window.resize(210, 158);

    QPixmap picture(360, 216);
    picture.fill(QColor(113, 167, 166));
    {
        QPainter painter(&picture);
        painter.setPen(QColor(0, 128, 128));
        painter.drawText(picture.rect().adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop, "Copyright");
    }
    QSplashScreen splash(picture);
    splash.show();
    QApplication::processEvents();

    QList<Task> tasks = ListTasks(folder);
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.key < b.key; });
    QStringList rows;
    rows.reserve(tasks.size());
    for (const Task& task : tasks) rows << task.row;
    list->addItems(rows);
    if (list->count() > 0) list->setCurrentRow(0);

    QMenu menu;
    menu.addAction("Show Main");
    QAction* before = menu.addSeparator();
    menu.addSeparator();
    menu.addAction("Quit", &app, &QApplication::quit);
    bool filled = false;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        if (filled) return;
        filled = true;
        QList<QAction*> entries;
        entries.reserve(tasks.size());
        for (const Task& task : tasks) {
            auto* entry = new QAction(task.row, &menu);
            entry->setData(QFile::decodeName(folder) + '/' + task.file);
            entries << entry;
        }
        const QList<QAction*> all = menu.actions();
        menu.insertActions(all.value(all.indexOf(before) + 1), entries);
    });

    QPixmap iconPicture(32, 32);
    iconPicture.fill(QColor(0, 128, 128));
    QSystemTrayIcon icon{QIcon(iconPicture)};
    icon.setContextMenu(&menu);
    icon.show();
    ReportTrayIcon();

    QTimer::singleShot(200, &splash, [&] {
        splash.close();
        QApplication::restoreOverrideCursor();
    });
    return idle ? app.exec() : 0;
}
