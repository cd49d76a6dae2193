#pragma once
// Reading the program-wide log in tests above the platform layer (header only: the
// platform tests link no core library).
#include "core/logging.h"
#include "core/modfw.h"
#include "tests/support/testsupport.h"

#include <QString>
#include <QStringList>

namespace testing_support {

// Entries waiting in the program-wide log's queue; none while there is no log.
inline int QueuedLogEntries() {
    const cSharedLogging* log = modFW::LoggingIfCreated();
    return log ? log->QueuedCount() : 0;
}

// The log file's text once the queue has been written to it.
inline QString LogFileText(const QString& file) {
    if (modFW::LoggingIfCreated()) modFW::Logging().WriteActionsToLog();
    return QString::fromUtf8(ReadBytes(file));
}

// The log file's lines without each line's number and time, once the queue has been
// written to it.
inline QStringList LoggedActions(const QString& file) {
    QStringList lines;
    for (QString line : LogFileText(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        lines << line.section(QStringLiteral(", "), 1);
    }
    return lines;
}

}  // namespace testing_support
