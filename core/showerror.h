#pragma once
// The error reporter's entry: shows an error beside the log in a modal window.
#include "platform/runtime/error.h"

#include <QString>

class cSHAREDShowError {
public:
    // Shows the error reporter for the message and returns when the user is done.
    void ShowErr(const QString& ErrorMessage, const QString& HelpPage);
    // "Error N - description in Sub of Module", then as ShowErr.
    void ShowErrObj(const rt::Error& oErr, const QString& vSubname, const QString& vModule, const QString& HelpPage);

private:
    // A fresh window for the report; each step's failure is logged under proc and the
    // next step runs.
    void Report(const QString& message, const QString& helpPage, const QString& proc);
};
