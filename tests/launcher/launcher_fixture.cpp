/*
 * Read-back helpers for the launcher tests: the log after its queue is written out, the visible
 * tray captions in menu order, and the main list's rows.
 */
#include "tests/launcher/launcher_fixture.h"

#include "core/logging.h"
#include "core/modfw.h"

namespace launcher_test {

QString LauncherTest::logText() {
    modFW::Logging().WriteActionsToLog();
    return QString::fromLatin1(readBytes(path(QStringLiteral("log.txt"))));
}

QStringList LauncherTest::TrayEntries(frmMain& form) {
    QStringList entries;
    for (forms::Menu* item : form.mnuTray.Items()) {
        // Hidden entries are left out of the result.
        if (!item->Visible()) continue;
        const QString caption = item->Caption();
        entries << caption;
    }
    return entries;
}

QStringList LauncherTest::Rows(frmMain& form) {
    QStringList rows;
    for (int i = 0; i < form.List1.ListCount(); ++i) rows << form.List1.List(i);
    return rows;
}

}  // namespace launcher_test
