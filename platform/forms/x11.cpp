// The X window system's bits that Qt has no API for.
#include "platform/forms/x11.h"

#include "platform/forms/internal.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace forms::internal {

namespace {
xcb_connection_t* heldProbe = nullptr;
}

bool XDisplayAnswers(const char* name, QString& why) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(name, &screen);
    const int error = xcb_connection_has_error(connection);
    if (error == 0) {
        // An X server whose last client leaves resets itself and refuses connections
        // for a moment (a bare Xvfb or xinit session where this program is the first
        // client): the probe stays connected until the application has its own.
        ReleaseDisplayProbe();
        heldProbe = connection;
        return true;
    }
    xcb_disconnect(connection);
    const QString display = QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(name);
    switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR: why = display + QStringLiteral(" names no X display"); break;
    case XCB_CONN_CLOSED_INVALID_SCREEN: why = display + QStringLiteral(" names a screen the X display lacks"); break;
    default:
        why = display + QStringLiteral(" names an X display that does not answer (no X server there, or it"
                                       " refused the connection: no X authority?)");
        break;
    }
    return false;
}

void ReleaseDisplayProbe() {
    if (heldProbe) xcb_disconnect(heldProbe);
    heldProbe = nullptr;
}

}  // namespace forms::internal

namespace forms {

xcb_connection_t* XConnection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

uint32_t XAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

}  // namespace forms

namespace forms::internal {

// Panels and task switchers list every managed window without these states, whatever
// its type. On a window not yet mapped they go into its _NET_WM_STATE, which Qt merges
// with its own at the mapping; a mapped one asks the window manager.
void SetOutOfTaskbar(QWidget* window, bool out) {
    xcb_connection_t* c = window ? XConnection() : nullptr;
    if (!c) return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    // The application keeps one connection for its life.
    static const xcb_atom_t state = XAtom(c, "_NET_WM_STATE");
    static const xcb_atom_t skips[] = {XAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), XAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || skips[0] == XCB_ATOM_NONE || skips[1] == XCB_ATOM_NONE) return;

    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        atoms.assign(values, values + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    }
    free(reply);
    const auto has = [&](xcb_atom_t a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); };
    const bool already = out ? has(skips[0]) && has(skips[1]) : !has(skips[0]) && !has(skips[1]);
    if (already) return;

    if (window->isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = out ? 1 : 0;  // add, remove
        event.data.data32[1] = skips[0];
        event.data.data32[2] = skips[1];
        event.data.data32[3] = 1;  // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        atoms.erase(std::remove_if(atoms.begin(), atoms.end(), [&](xcb_atom_t a) { return a == skips[0] || a == skips[1]; }),
                    atoms.end());
        if (out) atoms.insert(atoms.end(), std::begin(skips), std::end(skips));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                            atoms.data());
    }
    xcb_flush(c);
}

}  // namespace forms::internal
