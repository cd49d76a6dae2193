#pragma once
// The update checker window as the main window uses it. The online layer provides the
// window; the program's entry installs a factory that makes one. Until a factory is
// installed, creating the checker raises an error (the main window logs it).
#include <QString>

#include <functional>
#include <memory>

class UpdateChecker {
public:
    // Releasing the checker unloads its window and everything it owns (its hidden
    // transfer window too), so no window of it keeps the program alive.
    virtual ~UpdateChecker() = default;

    // True when the version file names a newer version than the current one. An empty
    // CurrentVersion means the program's own version.
    virtual bool CheckForUpdate(bool SuppressForm, const QString& UpdateURL, const QString& DetailsURL,
                                const QString& UpdateFilename, const QString& CurrentVersion = {}) = 0;
    virtual void ShowandCheck(const QString& UpdateURL, const QString& DetailsURL,
                              const QString& DownloadedFilename, const QString& CurrentVersion = {}) = 0;
    // Closes the window; the object stays usable (its window loads again on next use).
    virtual void Unload() = 0;
};

using UpdaterFactory = std::function<std::unique_ptr<UpdateChecker>()>;

// An empty function removes the factory.
void SetUpdaterFactory(UpdaterFactory factory);
// Raises 429 when no factory is installed or the factory gives nothing.
std::unique_ptr<UpdateChecker> CreateUpdater();
