#pragma once
// What the language class's files share.
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <utility>

class cSharedText;
namespace forms {
class Control;
class PropertyObject;
}
namespace rt {
class Variant;
}

namespace lang_internal {

inline const QString kModule = QStringLiteral("mLang");
inline const QString kBreak = QStringLiteral("||");

// The line rules of language files: blanks trimmed, then every TAB removed; false for a
// line that is then empty or a comment ("#...").
bool KeptLine(const QString& raw, QString& kept);

// The key of a table entry, in place: the text before the first "||" less its blanks;
// empty when there is no "||".
QStringView KeyOf(const QString& entry);

// Equal under cSharedText::StringsEqual (trimmed, cut at NUL, any case), quickly for
// printable ASCII.
bool LooselyEqual(const cSharedText& text, const QString& a, const QString& b);

// The kinds of control that translation and the templates tell apart; the toolkit's
// list box plays the control whose tool tip alone is translated.
enum class Kind { Captioned, TextBox, Menu, ToolTipOnly, ComboBox, PictureBox, Timer, Other };
Kind KindOf(const forms::Control& control);

// The controls whose texts lie in collections of parts (column headers, buttons, tabs).
enum class PartsKind { None, ListView, Toolbar, TabStrip };
PartsKind PartsKindOf(const forms::Control& control);
// Each part of a collection such as ColumnHeaders, by index from 1 to its Count, as it is
// read; 13 for a collection or an item that is no object.
void EachPart(const rt::Variant& collection,
              const std::function<void(const std::shared_ptr<forms::PropertyObject>&)>& each);

// A text box that still shows the text of its design and is no password box.
bool TextBoxShowsItsDesign(forms::Control& textBox);

// The busy pointer for as long as the scope lasts; the normal one comes back however
// the scope ends, by an error too.
class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// A file opened for reading by number, closed when it goes out of scope.
struct OpenedFile {
    explicit OpenedFile(const QString& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int number = 0;
};

}  // namespace lang_internal

#include "core/trap.h"
#include "platform/runtime/error.h"

namespace lang_internal {

// The steps for one control of a window: error 438 (the control has no such property)
// and, where `negativeSkips`, a negative component error pass over the rest of the
// control without a log entry; any other error is logged and the next step follows.
class ControlSteps {
public:
    ControlSteps(QString proc, bool negativeSkips) : proc_(std::move(proc)), negativeSkips_(negativeSkips) {}

    template <class F>
    void operator()(F&& step) {
        if (passedOver_) return;
        const auto told = [this](const rt::Error& error, const QString& proc, const QString& module) {
            if (error.Number == 438 || (negativeSkips_ && error.Number < 0)) passedOver_ = true;
            else LogTrapped(error, proc, module);
        };
        TrapStep(proc_, kModule, std::forward<F>(step), told);
    }

private:
    QString proc_;
    bool negativeSkips_;
    bool passedOver_ = false;
};

}  // namespace lang_internal
