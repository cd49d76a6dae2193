// cSharedFileSubs: opening items through the shell with their default action.
#include "core/filesubs.h"

#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/error.h"
#include "platform/win32/shell.h"

#include <exception>
#include <optional>

namespace {

const QString kModule = QStringLiteral("cFile");

// The owner is the constant 1, never a window of the program.
constexpr win32::HWND kOwner = 1;

// An empty text goes out as a null argument; anything else (a blank too) as it is.
// The shell takes NUL-terminated texts: one holding a NUL cannot go out whole, and cut
// at the NUL it would name another item, so it is refused as a bad name.
std::optional<QString> nullWhenEmpty(const QString& text) {
    if (text.contains(QChar(0))) rt::Raise(52);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString quoted(cSharedText& text, const QString& name) {
    if (name.contains(QChar(0))) rt::Raise(52);
    return text.AddQuotes(name);
}

}  // namespace

int32_t cSharedFileSubs::RunFile(const QString& Filename, const QString& Path) {
    int32_t result = 0;
    TrapStep("RunFile", kModule, [&] {
        const std::optional<QString> folder = nullWhenEmpty(Path);
        const QString file = quoted(text(), Filename);
        result = static_cast<int32_t>(
            win32::ShellExecuteA(kOwner, std::nullopt, file, std::nullopt, folder, win32::SW_SHOWNORMAL));
    });
    return result;
}

int32_t cSharedFileSubs::RunFileWithParam(const QString& Filename, const QString& Param, const QString& Path,
                                          bool Hidden) {
    int32_t result = 0;
    TrapStep("RunFileWithParam", kModule, [&] {
        const std::optional<QString> folder = nullWhenEmpty(Path);
        const std::optional<QString> parameters = nullWhenEmpty(Param);
        const QString file = quoted(text(), Filename);
        const int show = Hidden ? win32::SW_HIDE : win32::SW_SHOWNORMAL;
        result = static_cast<int32_t>(win32::ShellExecuteA(kOwner, std::nullopt, file, parameters, folder, show));
    });
    return result;
}

void cSharedFileSubs::RunFileHidden(const QString& Filename, const QString& Path) {
    TrapStep("RunFileHidden", kModule, [&] {
        const std::optional<QString> folder = nullWhenEmpty(Path);
        const QString file = quoted(text(), Filename);
        win32::ShellExecuteA(kOwner, std::nullopt, file, std::nullopt, folder, win32::SW_HIDE);
    });
}
