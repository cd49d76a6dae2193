#pragma once
// Numbered file access (Open ... For ... As #n) and the run time's file functions.
// Every function raises rt::Error with the run time's numbers.
#include "platform/runtime/datetime.h"
#include "platform/runtime/variant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace rt {

enum class OpenMode { Input, Output, Append, Binary };
enum class OpenAccess { Default, Read, Write, ReadWrite };
enum class OpenLock { Shared, LockRead, LockWrite, LockReadWrite };  // advisory only here

int FreeFile();   // the lowest free number of 1..255; none free raises 67
void Open(const QString& path, OpenMode mode, int fileNumber,
          OpenAccess access = OpenAccess::Default, OpenLock lock = OpenLock::Shared);
// Open for a file in a folder that others may write to (the temp folder): never
// follows a symbolic link and never writes into a file that is not the user's own.
// Output replaces whatever the exact name holds (a planted link, a file that shares
// its data with another name) by a new file of the user's own (mode 0600); Append takes
// only the user's own regular file that has no other name, or creates one. Whatever
// cannot be done so raises 75 and leaves every file as it was.
void OpenInSharedFolder(const QString& path, OpenMode mode, int fileNumber);
void Close(int fileNumber);
void Reset();     // closes every open file
bool IsOpen(int fileNumber);

// Print #n, text     -> text followed by CR LF
// Print #n, text;    -> text only (newline = false)
void Print(int fileNumber, const QString& text, bool newline = true);
void PrintBytes(int fileNumber, const QByteArray& bytes);
QString LineInput(int fileNumber);       // ends at CR LF, CR or LF; past the end raises 62
bool Eof(int fileNumber);
int64_t Lof(int fileNumber);
int64_t Seek(int fileNumber);            // 1-based position of the next byte
void Seek(int fileNumber, int64_t position);
QByteArray GetBytes(int fileNumber, int64_t count);   // Binary Get / Input$ as bytes
QString InputText(int fileNumber, int64_t count);     // Input$(n, #f) through the ANSI conversion
void PutBytes(int fileNumber, const QByteArray& bytes);
QString PathOf(int fileNumber);

int64_t FileLen(const QString& path);       // missing raises 53
Date FileDateTime(const QString& path);     // last-modified, local; missing raises 53
void Kill(const QString& pathOrPattern);    // "*" and "?" in the name part match; none raises 53
void MkDir(const QString& path);
void RmDir(const QString& path);
QString CurDir();
void ChDir(const QString& path);

}  // namespace rt
