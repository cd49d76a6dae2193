#pragma once
// The run time's error object: a number, a description and a source.
#include <QString>
#include <exception>
#include <string>

namespace rt {

class Error : public std::exception {
public:
    explicit Error(int number, QString description = {}, QString source = {});

    int Number = 0;
    QString Description;  // the run time's standard text when none was given
    QString Source;

    const char* what() const noexcept override;

private:
    std::string what_;
};

// The run time's standard description of an error number ("Application-defined or
// object-defined error" for numbers it does not know).
QString ErrorDescription(int number);

[[noreturn]] void Raise(int number, const QString& description = {}, const QString& source = {});

// Any exception as the run time's error object (std::bad_alloc is 7, others 5).
Error AsError(std::exception_ptr e);

// What the failing call was doing, where errno alone does not fix the number.
enum class ErrnoContext { General, OpenExisting, MakeFolder, RemoveFolder };

// The one mapping from errno to the run time's numbers.
int ErrorFromErrno(int err, ErrnoContext context = ErrnoContext::General);
[[noreturn]] void RaiseErrno(int err, ErrnoContext context = ErrnoContext::General);
// With the path that failed: a missing path is 53 when its folder exists and 76 when a
// folder on the way is missing. MakeFolder: EEXIST 75, ENOENT 76; RemoveFolder:
// ENOTEMPTY 75, ENOENT 76 (the folder itself is what is missing).
int ErrorFromErrno(int err, ErrnoContext context, const QString& path);
[[noreturn]] void RaiseErrno(int err, ErrnoContext context, const QString& path);

}  // namespace rt
