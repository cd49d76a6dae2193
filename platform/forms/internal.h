#pragma once
// Helpers shared by the toolkit's own files; not for windows.
#include "platform/runtime/variant.h"

#include <QString>

#include <optional>

class QWidget;

namespace forms {
class Menu;
}

namespace forms::internal {

// The test seam of pop-up menus.
bool PopupMenuSeamInstalled();
void RunPopupMenuSeam(Menu& menu);

// What the shutdown request needs to know and do: how deep in handlers and pumps the
// program is, whether Run's loop carries requests out, and ending modal forms.
int HandlerDepth();
int PumpDepth();
bool RunActive();
void QuitRunLoop();
void EndModalForms();
// Once the application exists: the event loop watches the termination signals' pipe.
void WatchTerminationPipe();
// The session manager's question before the session ends; false when a form refused.
bool EndSession();
// The display went away under Run (OnDisplayLost): from now on the shutdown counts as
// requested, and the watchdog waits for the last saves.
void MarkDisplayLost();

// The style every window draws with: the application's own choice (the desktop's, or
// what QT_STYLE_OVERRIDE or -style names), with the icons a start-up never shows read
// when first drawn. Installed once, right after the application is made.
void InstallProgramStyle();
// The key of that style ("fusion", ...), for a style of its own that draws the same way.
QString ProgramStyleName();

// Whether the X display `name` takes a connection; when not, `why` says so for the user.
// A display that answers keeps the asking connection open until ReleaseDisplayProbe.
bool XDisplayAnswers(const char* name, QString& why);
void ReleaseDisplayProbe();
// On X11, keeps a window out of (or lets it into) the task bar and the pager.
void SetOutOfTaskbar(QWidget* window, bool out);

// Window numbers for forms and controls.
int NewHwnd(QWidget* widget);
void ReleaseHwnd(int hwnd);

// Property values as the run time converts them.
inline rt::Variant Bool(bool b) { return rt::Variant(b); }
inline rt::Variant Long(int32_t v) { return rt::Variant(static_cast<int32_t>(v)); }
inline rt::Variant Single(double v) { return rt::Variant(static_cast<float>(v)); }
inline rt::Variant Text(const QString& s) { return rt::Variant(s); }

// An indexed property read or written without its index raises 450.
int RequireIndex(const std::optional<int>& index);

// Captions: "&" marks the access key, "&&" stands for one "&".
QString WithoutAccessKeys(const QString& caption);

}  // namespace forms::internal
