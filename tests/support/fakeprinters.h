#pragma once
// A printer source of the test's own: the machine has no print service to rely on, so
// the toolkit's printers come from a list the test sets (and may change while a dialog
// is open). Installing one resets the current printer; the destructor restores the
// system's source.
#include "platform/forms/printers.h"

#include <memory>

namespace testing_support {

class FakePrinters : public forms::PrinterSource {
public:
    QStringList names;
    QString defaultName;
    QStringList Names() override { return names; }
    QString DefaultName() override { return defaultName; }
};

class InstalledPrinters {
public:
    explicit InstalledPrinters(QStringList names, QString defaultName = {}) : fake_(std::make_shared<FakePrinters>()) {
        fake_->names = std::move(names);
        fake_->defaultName = std::move(defaultName);
        forms::SetPrinterSource(fake_);
    }
    ~InstalledPrinters() { forms::SetPrinterSource({}); }
    FakePrinters& operator*() { return *fake_; }
    FakePrinters* operator->() { return fake_.get(); }
    // The collection's object of that name (nullptr when none).
    static std::shared_ptr<forms::PrinterObject> Named(const QString& name) {
        for (const auto& p : forms::Printers())
            if (p->DeviceName() == name) return p;
        return nullptr;
    }

private:
    std::shared_ptr<FakePrinters> fake_;
};

}  // namespace testing_support
