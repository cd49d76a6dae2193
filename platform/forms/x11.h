#pragma once
// The application's connection to the X display, for the few X requests Qt has no API for
// (the task-bar state, whether a tray is there).
#include <cstdint>

struct xcb_connection_t;

namespace forms {

// The connection of the application's X display; null on any other platform (the
// offscreen one offers the X interface too, without a connection).
xcb_connection_t* XConnection();
// The atom of that name on the connection (XCB_ATOM_NONE, 0, when it cannot be had).
uint32_t XAtom(xcb_connection_t* connection, const char* name);

}  // namespace forms
