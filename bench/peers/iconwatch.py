#!/usr/bin/python3
# Watches the display in DISPLAY for the first drawing into a tray icon, the moment a
# user sees the icon: the first damage (the X Damage extension) of a window of at most
# 64 x 64 pixels that a tray host has taken in (its parent is no longer the root) and
# that then holds a picture.
# Every window created on the root from now on is watched from its creation, before it
# can be mapped, let alone drawn. Says "iconwatch: ready 0" on its error output once it
# watches, then "iconwatch: drawn MICROSECONDS" (CLOCK_MONOTONIC, as the programs'
# traces) and ends; "iconwatch: none" when nothing was drawn within the limit (seconds,
# the first argument; 60 by default).
import select
import sys
import time

from Xlib import X, display, error
from Xlib.ext import damage

def say(text):
    print("iconwatch: " + text, file=sys.stderr, flush=True)


limit = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
screen = display.Display()
if not screen.has_extension("DAMAGE"):
    say("none: no Damage extension")
    sys.exit(1)
screen.damage_query_version()
root = screen.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
# Windows go as fast as they come (menus, frames); errors about them are no news.
screen.set_error_handler(lambda err, request: None)
screen.sync()
say("ready 0")


def in_a_tray(window):
    try:
        return window.query_tree().parent.id != root.id
    except error.XError:
        return False


# The server clearing a window to its background damages it too: the icon is there
# once the window holds more than one colour.
def drawn(window, g):
    try:
        pixels = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    except error.XError:
        return False
    return len(set(pixels[i:i + 4] for i in range(0, len(pixels), 4))) > 1


deadline = time.monotonic() + limit
while time.monotonic() < deadline:
    if not screen.pending_events():
        select.select([screen.fileno()], [], [], max(0.0, deadline - time.monotonic()))
        if not screen.pending_events():
            continue
    event = screen.next_event()
    if event.type == X.CreateNotify:
        event.window.damage_create(damage.DamageReportNonEmpty)
        screen.flush()
    elif event.__class__.__name__ == "DamageNotify":
        seen = time.monotonic()
        # Taken away before the window is looked at: drawing that comes after the look
        # is reported again, drawing before it is in what the look sees.
        screen.damage_subtract(event.damage)
        g = event.drawable_geometry
        window = screen.create_resource_object("window", event.drawable.id)
        if g.width <= 64 and g.height <= 64 and in_a_tray(window) and drawn(window, g):
            say("drawn %d" % int(seen * 1e6))
            sys.exit(0)
say("none")
sys.exit(1)
