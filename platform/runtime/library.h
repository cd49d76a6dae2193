#pragma once
// A shared library loaded by its absolute path at its first use, with its functions
// looked up by name: the run time's way of calling an outside helper library.
//
// The library is opened only by the path it was given (never from the current folder or
// the library search path). A library that fails to load raises 48 and is tried again at
// the next call, so installing it while the program runs mends the failure; a function
// the library lacks raises 453.
#include <QString>

namespace rt {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the named function, loading the library from `path` first when it
    // is not loaded yet. Raises 48 or 453.
    void* Function(const QString& path, const char* name);

    // Typed form: Function<int32_t (*)(char*, char*)>(path, "f").
    template <class F>
    F Function(const QString& path, const char* name) {
        return reinterpret_cast<F>(Function(path, name));
    }

    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    QString loadedPath_;
};

}  // namespace rt
