#pragma once
// A file record made by the object-mode listings and by cSharedFileSubs::FileObject.
#include "platform/runtime/variant.h"

#include <QString>
#include <cstdint>

class cSHAREDFiletype : public rt::Object {
public:
    QString strFilenameOnly;
    QString strPathOnly;
    QString strRelativePath;
    rt::Date dFileCreateDate;
    rt::Date dFileModDate;
    int32_t lFileSize = 0;
    QString strContent;

    QString PathPlusFile() const;
    QString RelativePathPlusFile() const;
    void ReadFile(const QString& Filename);
    void ReadFileWithContent(const QString& Filename);
};
