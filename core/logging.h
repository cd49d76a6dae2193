#pragma once
// The library's log: event lines written at once to log.txt in the program folder, and
// a queue of recent actions written together once more than 20 wait.
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class cSHAREDSubs;
class cSharedFileSubs;
class cSharedOSInfo;

class cSharedLogging {
public:
    cSharedLogging();
    ~cSharedLogging();  // the end-of-life step: writes the queue
    cSharedLogging(const cSharedLogging&) = delete;
    cSharedLogging& operator=(const cSharedLogging&) = delete;

    bool NOLOGGING() const;
    void NOLOGGING(bool value);
    QString CurrentLogFilename() const;
    void OverrideLogFilename(const QString& NewFilename);
    void LogEvent(const QString& LogMessage, bool DeleteFirst = false);
    void LogToFile(const QString& LogFilename, const QString& LogMessage, bool DeleteFirst = false);
    void LogError(const rt::Error& oErr, const QString& vSubname, const rt::Variant& Modulename);
    void AddDebug(const QString& DebugString, const QString& vSubname = {}, const QString& vModulename = {});
    void AddAction(const QString& ActionString, const QString& vSubname = {}, const QString& vModulename = {});
    void WriteActionsToLog();
    // The flush of the end of the program (its normal end and End): tried whatever
    // failed before; what still cannot be written is told on the error output, once.
    void WriteQueueAtTheEnd() noexcept;
    QString CurrentAction() const;

    int QueuedCount() const;  // how many entries wait; kept for tests

    // At most this many entries wait; beyond it the oldest go, and the next flush that
    // can write says how many went.
    static constexpr int kMostQueued = 1000;
    // A log file that could not be written is tried again only after this long: every
    // trap in the program queues an entry, and none of them may wait on the file.
    static constexpr std::chrono::milliseconds kRetryAfter{1000};
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
    // Tests give the log a clock of their own (an empty function brings back the real one).
    void SetClockForTests(MonotonicClock clock);

private:
    void SetDefaultLogFilename();
    QString FormatLogLine(int fileNumber, const QString& text, rt::Date when) const;
    void WriteHeader(int fileNumber);
    void AddEntry(QString text, const QString& vSubname, const QString& vModulename);
    void enqueue(const QString& text);
    void dropOldest(int count);
    bool writeQueue(bool lastChance);
    bool mayTry(const QString& file) const;
    void failed(const QString& file, const rt::Error& err);
    void reportUnwritten();
    std::chrono::steady_clock::time_point now() const;
    cSHAREDSubs& subs();
    cSharedFileSubs& files();
    cSharedOSInfo& osInfo();
    rt::Collection& actions();
    rt::Collection& actionTimes();

    std::unique_ptr<cSHAREDSubs> subs_;
    std::unique_ptr<cSharedFileSubs> files_;
    std::unique_ptr<cSharedOSInfo> osInfo_;
    std::shared_ptr<rt::Collection> actions_;
    std::shared_ptr<rt::Collection> actionTimes_;
    QString logFile_;
    bool noLogging_ = false;
    int writing_ = 0;   // re-entry guard: lines met while the log writes are queued,
                        // and no flush starts inside a write
    // Entries dropped from a full queue since the last flush that wrote, and the time
    // the newest of them was queued.
    int dropped_ = 0;
    rt::Date lastDropped_;
    // The last attempt on a log file that failed: which file, when, and why ("" and
    // nothing once an attempt wrote).
    QString failedFile_;
    std::chrono::steady_clock::time_point failedAt_;
    std::optional<rt::Error> failure_;
    MonotonicClock clock_;
};
