// The file record: plain fields, two joined paths and filling from a path. Nothing here
// traps an error: reading a missing file's length reaches the caller.
#include "core/filetype.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "platform/runtime/files.h"
#include "platform/win32/drives.h"

#include <limits>

QString cSHAREDFiletype::PathPlusFile() const { return strPathOnly + strFilenameOnly; }

QString cSHAREDFiletype::RelativePathPlusFile() const { return strRelativePath + strFilenameOnly; }

void cSHAREDFiletype::ReadFile(const QString& Filename) {
    cSharedFileSubs& files = modFW::FileSubs();
    strFilenameOnly = files.FileOnly(Filename);
    strPathOnly = files.PathOnly(Filename);
    dFileCreateDate = files.FileDate(Filename);
    const int64_t length = rt::FileLen(win32::MapDrivePath(Filename));  // a missing file raises 53
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    lFileSize = static_cast<int32_t>(length > largest ? largest : length);
    dFileModDate = dFileCreateDate;
}

void cSHAREDFiletype::ReadFileWithContent(const QString& Filename) {
    ReadFile(Filename);
    modFW::FileSubs().ReadTextFile(Filename, strContent);
}
