#pragma once
// The App object, the command line and End.
#include <QString>
#include <functional>

namespace rt {

struct AppInfo {
    QString Path;             // the program's own folder, without a trailing separator
    QString EXEName;          // "opalrun"
    QString Title;            // "Opalrun"
    int Major = 1;
    int Minor = 0;
    int Revision = 0;
    QString FileDescription;
    QString ProductName;
    QString CompanyName;
    QString LegalCopyright;
    QString Comments;
    bool TaskVisible = true;
};

AppInfo& App();

// The whole command line: the program's arguments joined by single blanks.
QString Command();
void SetCommandLine(int argc, char** argv);
void SetCommand(const QString& commandLine);

// Steps that must run before End leaves (the log writes its queue here).
void AddBeforeEnd(std::function<void()> step);
// End leaves the program at once. Tests install a seam that records the call instead;
// End then returns to its caller, which returns too.
void End(int exitCode = 0);
void SetEndSeam(std::function<void(int)> seam);  // empty function restores the real End

// The termination signal whose request is ending the program (0: none, the default). A
// program that ends cleanly on a signal still ends by that signal, as the parent expects
// of one it signalled: a shell whose Ctrl+C reached it then stops the script instead of
// going on with its next line. End leaves that way; main calls LeaveBySignal last.
void SetEndingSignal(int signalNumber);
int EndingSignal();
// With an ending signal: its default action, unblocked, raised; it does not return then.
void LeaveBySignal();
// Raises the signal with its default action on this thread (unblocked for it): the
// process ends by it where that action ends a process. Safe in a signal handler.
void RaiseWithDefaultAction(int signalNumber);

}  // namespace rt
