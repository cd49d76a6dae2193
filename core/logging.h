#pragma once
// The library's log: event lines written at once to log.txt in the program folder, and
// a queue of recent actions written together once more than 20 wait.
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

#include <QString>
#include <memory>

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
    QString CurrentAction() const;

    int QueuedCount() const;  // not in the original: how many entries wait (for tests)

private:
    void SetDefaultLogFilename();
    QString FormatLogLine(int fileNumber, const QString& text, rt::Date when) const;
    void WriteHeader(int fileNumber);
    void AddEntry(QString text, const QString& vSubname, const QString& vModulename);
    void enqueue(const QString& text);
    void dropOldest(int count);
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
};
