#pragma once
// The Windows data types the library's calls use.
#include <cstdint>

namespace win32 {

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using HANDLE = intptr_t;
using HWND = intptr_t;

struct POINT {
    LONG x = 0, y = 0;
};
struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// -1 fits because HANDLE is the signed intptr_t.
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
// All bits are set, so no combination of the attribute flags below can equal it.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// A 64-bit value held as two 32-bit halves, low half first.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct SYSTEMTIME {
    uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// These are int, while SetLastError takes a DWORD, so they convert implicitly.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_NO_MORE_FILES = 18;
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr int ERROR_NO_ASSOCIATION = 1155;

DWORD GetLastError();
void SetLastError(DWORD code);

}  // namespace win32
