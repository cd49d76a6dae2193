/*
 * Looks up fixed English texts for the handful of error numbers the other calls set.
 * FormatMessageA copies a text, ended by CR LF, into the caller's string padded with NULs to the
 * given size.
 */
#include "platform/win32/messages.h"

namespace win32 {

namespace {

const char* MessageText(DWORD id) {
    switch (id) {
    case 0: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_NO_ASSOCIATION: return "No application is associated with the specified file for this operation.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    default: return nullptr;
    }
}

// Set when a number has no text, or when the system flag is missing.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

}  // namespace

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, QString* buffer, DWORD size) {
    const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? MessageText(messageId) : nullptr;
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const QString message = QString::fromLatin1(text) + QStringLiteral("\r\n");
    // The size must leave room for a NUL: "Access is denied.\r\n" is 19 characters, so size must
    // be at least 20.
    if (!buffer || static_cast<DWORD>(message.size()) + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    *buffer = message + QString(size - message.size(), QChar(0));
    return static_cast<DWORD>(message.size());
}

}  // namespace win32
