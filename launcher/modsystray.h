#pragma once
// The tray icon's record, held once for the whole program.
#include "platform/win32/user/tray.h"

namespace modSysTray {

inline win32::NOTIFYICONDATA nid;

}  // namespace modSysTray
