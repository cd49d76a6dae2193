#include "core/logging.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/locale.h"

#include <cstdio>

namespace {

// The log's lines separate hours, minutes and seconds with the locale's time separator.
QString timeSeparator() { return rt::LocaleTimeSeparator(); }

// Marks the log as writing for as long as it lives.
class WritingScope {
public:
    explicit WritingScope(int& depth) : depth_(depth) { ++depth_; }
    ~WritingScope() { --depth_; }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

private:
    int& depth_;
};

// Closes a numbered file on the way out, also when a write failed.
class OpenFileScope {
public:
    explicit OpenFileScope(int fileNumber) : fileNumber_(fileNumber) {}
    ~OpenFileScope() {
        try {
            rt::Close(fileNumber_);
        } catch (...) {
        }
    }
    OpenFileScope(const OpenFileScope&) = delete;
    OpenFileScope& operator=(const OpenFileScope&) = delete;

private:
    int fileNumber_;
};

constexpr int kFlushAbove = 20;

}  // namespace

cSharedLogging::cSharedLogging() = default;

cSharedLogging::~cSharedLogging() { WriteQueueAtTheEnd(); }

void cSharedLogging::WriteQueueAtTheEnd() noexcept {
    // Nothing raises here; what no file takes at the end goes to the error output
    // rather than nowhere.
    try {
        bool written = false;
        try {
            written = writeQueue(true);
        } catch (...) {
        }
        if (!written) reportUnwritten();
    } catch (...) {
    }
}

bool cSharedLogging::NOLOGGING() const { return noLogging_; }
void cSharedLogging::NOLOGGING(bool value) { noLogging_ = value; }
QString cSharedLogging::CurrentLogFilename() const { return logFile_; }

void cSharedLogging::OverrideLogFilename(const QString& NewFilename) {
    if (files().FolderExists(files().ExtractPath(NewFilename))) {
        logFile_ = NewFilename;
    } else {
        logFile_ = rt::App().Path + QStringLiteral("/") + files().FileOnly(NewFilename);
    }
}

void cSharedLogging::LogEvent(const QString& LogMessage, bool DeleteFirst) {
    if (noLogging_) return;
    if (logFile_.isEmpty()) SetDefaultLogFilename();
    LogToFile(logFile_, LogMessage, DeleteFirst);
}

void cSharedLogging::LogToFile(const QString& LogFilename, const QString& LogMessage, bool DeleteFirst) {
    if (noLogging_) return;
    if (writing_ > 0) {
        // Met while the log writes (a file routine reporting on the log file itself):
        // queued, so the log never opens its file inside its own write.
        enqueue(LogMessage);
        return;
    }
    // A file that failed a moment ago fails the same way now, without being tried.
    if (!mayTry(LogFilename)) throw *failure_;
    WritingScope scope(writing_);
    try {
        int fileNumber = -1;
        bool fresh = false;
        if (DeleteFirst) {
            files().EraseFile(LogFilename);
            if (!files().FileExists(LogFilename)) {
                fileNumber = files().CreateOutputFile(LogFilename);
                fresh = true;
            }
        }
        if (!fresh) fileNumber = files().OpenAppendFile(LogFilename);
        if (fileNumber <= 0) rt::Raise(52);  // writing to no file: bad file name or number

        OpenFileScope open(fileNumber);
        if (fresh) WriteHeader(fileNumber);
        rt::Print(fileNumber, FormatLogLine(fileNumber, LogMessage, rt::Now()));
    } catch (...) {
        failed(LogFilename, rt::AsError(std::current_exception()));
        throw;
    }
    if (failedFile_ == LogFilename) failedFile_.clear();
}

void cSharedLogging::WriteHeader(int fileNumber) {
    const rt::AppInfo& app = rt::App();
    const QString lines[] = {
        QStringLiteral("Log file created "),
        QStringLiteral("Operating System: ") + osInfo().fOSName(),
        QStringLiteral("App: ") + app.EXEName,
        QStringLiteral("Version: ") + subs().AppVersion(),
        QStringLiteral("Curdir: ") + rt::CurDir(),
        QStringLiteral("App path: ") + app.Path,
    };
    for (const QString& line : lines) rt::Print(fileNumber, FormatLogLine(fileNumber, line, rt::Now()));
}

void cSharedLogging::LogError(const rt::Error& oErr, const QString& vSubname, const rt::Variant& Modulename) {
    if (noLogging_) return;
    LogEvent(QStringLiteral("Error ") + QString::number(oErr.Number) + QStringLiteral(" (") + oErr.Description +
                 QStringLiteral(") in ") + vSubname + QStringLiteral(" of ") + Modulename.CStr(),
             false);
    WriteActionsToLog();
}

void cSharedLogging::AddDebug(const QString& DebugString, const QString& vSubname, const QString& vModulename) {
    AddEntry(QStringLiteral("DBG: ") + DebugString, vSubname, vModulename);
}

void cSharedLogging::AddAction(const QString& ActionString, const QString& vSubname, const QString& vModulename) {
    AddEntry(ActionString, vSubname, vModulename);
}

void cSharedLogging::AddEntry(QString text, const QString& vSubname, const QString& vModulename) {
    if (noLogging_) return;
    if (!vSubname.isEmpty()) text += QStringLiteral(" in ") + vSubname;
    if (!vModulename.isEmpty()) text += QStringLiteral(" of module ") + vModulename;
    enqueue(text);
    // A flush never starts inside a write: the file routines it calls may queue their
    // own failures, and those wait for the next flush.
    if (actions().Count() <= kFlushAbove || writing_ > 0) return;
    // Every trap in the program ends here: a flush that fails (a full disk) must not
    // turn a trapped error into a raised one. What was not written stays queued, and
    // the next flush writes it.
    try {
        WriteActionsToLog();
    } catch (...) {
    }
}

void cSharedLogging::enqueue(const QString& text) {
    // A log that cannot be written must not take all the memory: its oldest entries go.
    while (actions().Count() >= kMostQueued) {
        lastDropped_ = actionTimes().Item(1).CDate();
        dropOldest(1);
        ++dropped_;
    }
    actions().Add(rt::Variant(text));
    actionTimes().Add(rt::Variant(rt::Now()));
}

void cSharedLogging::WriteActionsToLog() { writeQueue(false); }

// True when nothing is left waiting. The last chance (the end of the program) tries the
// file even when it failed a moment ago.
bool cSharedLogging::writeQueue(bool lastChance) {
    if (noLogging_ || (QueuedCount() == 0 && dropped_ == 0)) return true;
    if (writing_ > 0) return false;
    if (logFile_.isEmpty()) SetDefaultLogFilename();
    if (!lastChance && !mayTry(logFile_)) return false;
    WritingScope scope(writing_);
    const int fileNumber = files().OpenAppendFile(logFile_);
    if (fileNumber <= 0) {  // the queue stays for the next flush
        failed(logFile_, rt::Error(52));
        return false;
    }

    OpenFileScope open(fileNumber);
    int written = 0;
    try {
        if (dropped_ > 0) {
            rt::Print(fileNumber, FormatLogLine(fileNumber,
                                                QString::number(dropped_) +
                                                    QStringLiteral(" older entries were dropped while the log "
                                                                   "could not be written"),
                                                lastDropped_));
            dropped_ = 0;
        }
        for (; written < actions().Count(); ++written) {
            const int k = written + 1;
            rt::Print(fileNumber,
                      FormatLogLine(fileNumber, actions().Item(k).CStr(), actionTimes().Item(k).CDate()));
        }
    } catch (...) {
        dropOldest(written);
        failed(logFile_, rt::AsError(std::current_exception()));
        throw;
    }
    actions().Clear();
    actionTimes().Clear();
    if (failedFile_ == logFile_) failedFile_.clear();
    return true;
}

bool cSharedLogging::mayTry(const QString& file) const {
    return failedFile_.isEmpty() || failedFile_ != file || now() - failedAt_ >= kRetryAfter;
}

void cSharedLogging::failed(const QString& file, const rt::Error& err) {
    failedFile_ = file;
    failedAt_ = now();
    failure_ = err;
}

std::chrono::steady_clock::time_point cSharedLogging::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void cSharedLogging::SetClockForTests(MonotonicClock clock) { clock_ = std::move(clock); }

// The entries that no file took, on the error output at the end: the record of what
// went wrong (what could not be saved among it) is not lost without a word. Said once:
// the queue is empty afterwards.
void cSharedLogging::reportUnwritten() {
    if (noLogging_ || (QueuedCount() == 0 && dropped_ == 0)) return;
    QString report = rt::App().EXEName + QStringLiteral(": the log file ") + logFile_ +
                     QStringLiteral(" could not be written");
    // A file that could not be opened gives no reason here (the file routine's own entry
    // among those below does); a write that failed gives its own.
    if (failure_ && failure_->Number != 52) report += QStringLiteral(" (") + failure_->Description + QStringLiteral(")");
    report += QStringLiteral("; what it did not get:\n");
    if (dropped_ > 0)
        report += QStringLiteral("  ") + QString::number(dropped_) + QStringLiteral(" older entries were dropped\n");
    for (int k = 1; k <= actions().Count(); ++k)
        report += QStringLiteral("  ") + rt::TimeText(actionTimes().Item(k).CDate(), timeSeparator()) +
                  QStringLiteral(", ") + actions().Item(k).CStr() + u'\n';
    const QByteArray bytes = rt::ToAnsi(report);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    actions().Clear();
    actionTimes().Clear();
    dropped_ = 0;
}

void cSharedLogging::dropOldest(int count) {
    for (int i = 0; i < count; ++i) {
        actions().Remove(1);
        actionTimes().Remove(1);
    }
}

QString cSharedLogging::CurrentAction() const {
    if (QueuedCount() == 0) return {};
    return actions_->Item(actions_->Count()).CStr();
}

int cSharedLogging::QueuedCount() const { return actions_ ? actions_->Count() : 0; }

void cSharedLogging::SetDefaultLogFilename() {
    logFile_ = files().AddSlashIfMissing(rt::App().Path) + QStringLiteral("log.txt");
}

QString cSharedLogging::FormatLogLine(int fileNumber, const QString& text, rt::Date when) const {
    return QString::number(fileNumber) + QStringLiteral(" ") + rt::TimeText(when, timeSeparator()) +
           QStringLiteral(", ") + text;
}

cSHAREDSubs& cSharedLogging::subs() {
    if (!subs_) subs_ = std::make_unique<cSHAREDSubs>();
    return *subs_;
}
cSharedFileSubs& cSharedLogging::files() {
    if (!files_) files_ = std::make_unique<cSharedFileSubs>();
    return *files_;
}
cSharedOSInfo& cSharedLogging::osInfo() {
    if (!osInfo_) osInfo_ = std::make_unique<cSharedOSInfo>();
    return *osInfo_;
}
rt::Collection& cSharedLogging::actions() {
    if (!actions_) actions_ = rt::NewCollection();
    return *actions_;
}
rt::Collection& cSharedLogging::actionTimes() {
    if (!actionTimes_) actionTimes_ = rt::NewCollection();
    return *actionTimes_;
}

// The program-wide log. Its slot is never destroyed: the log writes its queue when the
// instances are released at a normal end, never during the static teardown, when the
// run time it writes through may already be gone.
namespace {
std::unique_ptr<cSharedLogging>& logSlot() {
    static auto* slot = new std::unique_ptr<cSharedLogging>();
    return *slot;
}

void flushBeforeEnd() {
    if (cSharedLogging* log = modFW::LoggingIfCreated()) log->WriteQueueAtTheEnd();
}
}  // namespace

cSharedLogging& modFW::Logging() {
    static bool endHookAdded = false;
    if (!logSlot() && !endHookAdded) {
        endHookAdded = true;
        // End leaves without releasing anything; the record of what went wrong is written first.
        rt::AddBeforeEnd(flushBeforeEnd);
    }
    return Instance(logSlot());
}

cSharedLogging* modFW::LoggingIfCreated() { return logSlot().get(); }
