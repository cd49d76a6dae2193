#pragma once
// One call per file choice: each call runs a chooser of its own once and releases it
// before it returns; nothing is kept between calls.
#include "platform/runtime/collection.h"

#include <QString>

class cSharedFileSelect {
public:
    // The chosen folder; PathString unchanged after a cancel.
    QString GetPath(const QString& PathString);
    // The chosen file's full path, or "".
    QString GetFile(const QString& DefaultPath, const QString& FileMask = {});
    // An open dialog titled with the prompt, in the folder of DefaultFile; the full
    // path, or "".
    QString AskForFilename(const QString& Prompt, const QString& DefaultFile, const QString& DefaultExtension = {});
    // A save dialog; the name gets the pattern's extension when it lacks it, and the
    // question before an existing file is replaced asks about that name. "" after a
    // cancel.
    QString GetOutputFilename(const QString& Prompt, const QString& DefaultPath, const QString& DefaultFile,
                              const QString& Filepattern);
    // The full paths of the chosen files, in the dialog's order; empty after a cancel.
    rt::CollectionRef GetFiles(const QString& Directory, const QString& FileMask = {});
};
