#include "platform/runtime/library.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"

#include <dlfcn.h>

namespace rt {

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

void* SharedLibrary::Function(const QString& path, const char* name) {
    // Another path than the one loaded (the program folder moved, as between tests)
    // loads the library anew from there.
    if (handle_ && path != loadedPath_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    if (!handle_) {
        // A relative path would make dlopen search the library path; only an absolute
        // one is taken.
        if (!path.startsWith(QLatin1Char('/'))) Raise(48);
        handle_ = dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) Raise(48);
        loadedPath_ = path;
    }
    dlerror();
    void* f = dlsym(handle_, name);
    if (!f) Raise(453);
    return f;
}

}  // namespace rt
