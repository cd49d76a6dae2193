#pragma once
// The shell's default action for an item.
#include "platform/win32/types.h"

#include <QString>
#include <optional>

namespace win32 {

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// Null arguments are std::nullopt. Returns a value above 32 when the item was handed
// on, else the shell's error code (2 file not found, 3 path not found, 5 access
// denied, 31 no association).
intptr_t ShellExecuteA(HWND owner, const std::optional<QString>& operation, const QString& file,
                       const std::optional<QString>& parameters,
                       const std::optional<QString>& directory, int showCommand);

}  // namespace win32
