#include "launcher/updaterwindow.h"

#include "online/updater.h"

namespace {

class UpdaterWindow : public UpdateChecker {
public:
    // Letting go releases the window at once (its transfer ends, its windows unload);
    // a check still waiting on the stack holds the object until it returns.
    ~UpdaterWindow() override { window_->Release(); }

    bool CheckForUpdate(bool SuppressForm, const QString& UpdateURL, const QString& DetailsURL,
                        const QString& UpdateFilename, const QString& CurrentVersion) override {
        const std::shared_ptr<fSHAREDUpdater> window = window_;
        return window->CheckForUpdate(SuppressForm, UpdateURL, DetailsURL, UpdateFilename, CurrentVersion);
    }
    void ShowandCheck(const QString& UpdateURL, const QString& DetailsURL, const QString& DownloadedFilename,
                      const QString& CurrentVersion) override {
        const std::shared_ptr<fSHAREDUpdater> window = window_;
        window->ShowandCheck(UpdateURL, DetailsURL, DownloadedFilename, CurrentVersion);
    }
    void Unload() override { window_->Unload(); }

private:
    std::shared_ptr<fSHAREDUpdater> window_ = std::make_shared<fSHAREDUpdater>();
};

}  // namespace

std::unique_ptr<UpdateChecker> MakeUpdaterWindow() { return std::make_unique<UpdaterWindow>(); }
