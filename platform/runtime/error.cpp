/*
 * Builds the run time's Error exceptions and maps other failures onto its error numbers. Error
 * fills in a missing description from kKnownErrors through ErrorDescription and keeps the text
 * that what() returns. AsError turns any captured exception into an Error. ErrorFromErrno maps an
 * errno value using the context of the failing call; the path overload also checks the parent
 * folder, telling a missing file (53) from a missing folder (76). Raise and RaiseErrno throw the
 * result.
 */
#include "platform/runtime/error.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

#include "platform/runtime/ansi.h"

namespace rt {

namespace {

struct KnownError {
    int number;
    const char* text;
};

// Searched from the top by ErrorDescription; a number that is not listed gets the generic text.
constexpr KnownError kKnownErrors[] = {
    {3, "Return without GoSub"},
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {48, "Error in loading DLL"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {74, "Can't rename with different drive"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {91, "Object variable or With block variable not set"},
    {92, "For loop not initialized"},
    {93, "Invalid pattern string"},
    {94, "Invalid use of Null"},
    {360, "Object already loaded"},
    {380, "Invalid property value"},
    {401, "Can't show non-modal form when modal form is displayed"},
    {424, "Object required"},
    {438, "Object doesn't support this property or method"},
    {445, "Object doesn't support this action"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {453, "Specified DLL function not found"},
    {457, "This key is already associated with an element of this collection"},
};

// True when the folder that would hold `path` exists (so a missing path means the
// file itself is missing, not one of its folders).
bool ParentExists(const QString& path) {
    QString p = path;
    // Backslashes become slashes and trailing slashes go, except for a lone "/": "dir\\file.txt\\"
    // leads to the parent "dir".
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    QString parent;
    // With no slash the parent is the current folder, and a slash in first place means the root.
    if (slash < 0) parent = QStringLiteral(".");
    else if (slash == 0) parent = QStringLiteral("/");
    else parent = p.left(slash);
    struct stat st {};
    const std::string native = NativePath(parent);
    // Any stat failure counts as a missing folder; stat follows links, so a link to a folder
    // counts as a folder.
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Error::Error(int number, QString description, QString source)
    : Number(number),
      Description(description.isEmpty() ? ErrorDescription(number) : std::move(description)),
      Source(std::move(source)) {
    // The text is built once and kept in what_, so the pointer that what() returns lives as long
    // as the error: "Overflow (6)".
    what_ = (Description + QStringLiteral(" (") + QString::number(Number) + QLatin1Char(')')).toStdString();
}

const char* Error::what() const noexcept { return what_.c_str(); }

QString ErrorDescription(int number) {
    for (const auto& e : kKnownErrors) {
        if (e.number == number) return QString::fromLatin1(e.text);
    }
    return QStringLiteral("Application-defined or object-defined error");
}

void Raise(int number, const QString& description, const QString& source) {
    throw Error(number, description, source);
}

Error AsError(std::exception_ptr e) {
    try {
        // A null exception_ptr is not rethrown and ends as error 5, as does any exception that is
        // neither an Error nor std::bad_alloc.
        if (e) std::rethrow_exception(e);
    } catch (const Error& err) {
        return err;
    } catch (const std::bad_alloc&) {
        return Error(7);
    } catch (...) {
    }
    return Error(5);
}

int ErrorFromErrno(int err, ErrnoContext context) {
    switch (err) {
    case ENOENT:
        // For MakeFolder and RemoveFolder a missing name is a missing path (76); otherwise it is a
        // missing file (53).
        return context == ErrnoContext::MakeFolder || context == ErrnoContext::RemoveFolder ? 76 : 53;
    case ENOTDIR:
        return 76;
    case EEXIST:
        // An existing name is 58 for General and OpenExisting, and 75 when a folder was being made
        // or removed.
        return context == ErrnoContext::General || context == ErrnoContext::OpenExisting ? 58 : 75;
    case ENOTEMPTY:
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 75;
    case ETXTBSY:
    case EBUSY:
        return 70;
    case ENOSPC:
    case EDQUOT:
        return 61;
    case EMFILE:
    case ENFILE:
        return 67;
    case EIO:
        return 57;
    case ENAMETOOLONG:
    case EINVAL:
    case EBADF:
    case ELOOP:
        return 52;
    case ENXIO:
    case ENODEV:
        return 68;
    case ENOMEM:
        return 7;
    default:
        // Any errno not listed above is 75.
        return 75;
    }
}

int ErrorFromErrno(int err, ErrnoContext context, const QString& path) {
    // For ENOENT the parent folder decides, except for RemoveFolder, which the context mapping
    // always turns into 76.
    if (err == ENOENT && context != ErrnoContext::RemoveFolder) return ParentExists(path) ? 53 : 76;
    return ErrorFromErrno(err, context);
}

void RaiseErrno(int err, ErrnoContext context) { Raise(ErrorFromErrno(err, context)); }

void RaiseErrno(int err, ErrnoContext context, const QString& path) {
    Raise(ErrorFromErrno(err, context, path));
}

}  // namespace rt
