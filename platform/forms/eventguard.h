#pragma once
// The event boundary: every event handler that Qt calls runs through RunGuarded. An
// error that escapes the handler is handed to the installed handler (the log writes it
// at once), shown in a message box with its number and description, and the program
// goes on.
#include "platform/runtime/error.h"

#include <QString>
#include <functional>

namespace forms {

// `where` names the handler, for example "frmMain.cmdRun_Click".
using UnhandledErrorHandler = std::function<void(const rt::Error& error, const QString& where)>;
void SetUnhandledErrorHandler(UnhandledErrorHandler handler);

// Runs body; returns false when an error escaped it (it has then been reported).
bool RunGuarded(const QString& where, const std::function<void()>& body);

// Reports an error that reached the boundary: the handler, then the message box.
void ReportUnhandledError(const rt::Error& error, const QString& where);

}  // namespace forms
