#pragma once
// Numbered file access (Open ... For ... As #n) and the run time's file functions.
// Every function raises rt::Error with the run time's numbers.
#include "platform/runtime/datetime.h"
#include "platform/runtime/variant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace rt {

enum class OpenMode { Input, Output, Append, Binary };
enum class OpenAccess { Default, Read, Write, ReadWrite };
enum class OpenLock { Shared, LockRead, LockWrite, LockReadWrite };  // advisory only here

int FreeFile();   // the lowest free number of 1..255; none free raises 67
// Input and Binary with Read access take only a regular file; the modes that write (and
// Binary with read and write access) also a character device such as /dev/null. Anything
// else, a named pipe above all, is refused with 75 without waiting on it, as a folder is.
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
// Ends at CR LF, CR or LF; past the end raises 62. A UTF-8 byte-order mark at the start
// of the file (editors write one) is no part of the first line.
QString LineInput(int fileNumber);
bool Eof(int fileNumber);
int64_t Lof(int fileNumber);
int64_t Seek(int fileNumber);            // 1-based position of the next byte
void Seek(int fileNumber, int64_t position);
QByteArray GetBytes(int fileNumber, int64_t count);   // Binary Get / Input$ as bytes
QString InputText(int fileNumber, int64_t count);     // Input$(n, #f) through the ANSI conversion
void PutBytes(int fileNumber, const QByteArray& bytes);
QString PathOf(int fileNumber);

// What a file opened by its path may turn out to be.
enum class FileKinds { Regular, RegularOrCharacterDevice };
// ::open for a path that should name a file to read or write, which never waits on a named
// pipe or a device: the path's kind is looked at before the open (so that no device is
// opened for nothing) and again on the descriptor (fstat: the name may have changed in
// between), and the open itself does not block (O_NONBLOCK, O_NOCTTY; O_CLOEXEC too).
// Returns the descriptor, blocking again when it is a regular file, or -1 with errno:
// EISDIR for a folder, EACCES for any other kind that `kinds` does not take, else the
// open's own. The numbered files, the handle calls and the copies open through it.
int OpenFileDescriptor(const std::string& nativePath, int flags, mode_t mode, FileKinds kinds);

int64_t FileLen(const QString& path);       // missing raises 53
Date FileDateTime(const QString& path);     // last-modified, local; missing raises 53
void Kill(const QString& pathOrPattern);    // "*" and "?" in the name part match; none raises 53
void MkDir(const QString& path);
void RmDir(const QString& path);
QString CurDir();
void ChDir(const QString& path);

}  // namespace rt
