// The printers collection and the current printer on the system's print queues.
#include "platform/forms/printers.h"

#include "platform/runtime/error.h"

#include <QPrinterInfo>

#include <map>

namespace forms {

namespace {

// The default source; it asks Qt's printer info on every call, so each Printers() call sees the
// queues installed at that moment.
class SystemPrinters : public PrinterSource {
public:
    QStringList Names() override { return QPrinterInfo::availablePrinterNames(); }
    QString DefaultName() override { return QPrinterInfo::defaultPrinterName(); }
};

std::shared_ptr<PrinterSource>& SourceSlot() {
    static std::shared_ptr<PrinterSource> source;
    return source;
}

// Maps each queue name to the object handed out for it, so the same name gives back the same
// object; an entry stays after its printer goes, until ResetPrinters.
std::map<QString, std::shared_ptr<PrinterObject>>& Known() {
    static std::map<QString, std::shared_ptr<PrinterObject>> known;
    return known;
}

// Empty means no printer is chosen, so the next Printer() call picks one again.
std::shared_ptr<PrinterObject>& Current() {
    static std::shared_ptr<PrinterObject> current;
    return current;
}

// Each PrinterObject construction takes the next number, the nameless fallback objects included.
int32_t nextDc = 0x7000;

// Setters call this before storing, so a refused value leaves the setting as it was.
[[noreturn]] void Refuse() { rt::Raise(380); }

}  // namespace

void SetPrinterSource(std::shared_ptr<PrinterSource> source) {
    SourceSlot() = std::move(source);
    // Objects from the old source must not be handed out once it is replaced.
    ResetPrinters();
}

PrinterSource& CurrentPrinterSource() {
    // Also puts the system source back after SetPrinterSource was given an empty pointer.
    if (!SourceSlot()) SourceSlot() = std::make_shared<SystemPrinters>();
    return *SourceSlot();
}

PrinterObject::PrinterObject(QString name) : name_(std::move(name)), hdc_(nextDc++) {}

QString PrinterObject::DeviceName() const {
    if (name_.isEmpty())
        rt::Raise(484, QStringLiteral("Problem getting printer information from the system. Make sure the printer is "
                                      "set up correctly."));
    return name_;
}

void PrinterObject::Copies(int32_t v) {
    // The range is checked on the 32-bit value before narrowing, so 70000 is refused and does not
    // wrap.
    if (v < 1 || v > 9999) Refuse();
    copies_ = static_cast<int16_t>(v);
}

void PrinterObject::Orientation(int32_t v) {
    if (v != 1 && v != 2) Refuse();
    orientation_ = static_cast<int16_t>(v);
}

void PrinterObject::PaperSize(int32_t v) {
    if (v < 1 || v > 32767) Refuse();
    paperSize_ = static_cast<int16_t>(v);
}

void PrinterObject::Duplex(int32_t v) {
    if (v < 1 || v > 3) Refuse();
    duplex_ = static_cast<int16_t>(v);
}

rt::Variant PrinterObject::Get(const QString& property) const {
    const QString p = property.toLower();
    if (p == u"devicename") return rt::Variant(DeviceName());
    if (p == u"hdc") return rt::Variant(hDC());
    if (p == u"copies") return rt::Variant(copies_);
    if (p == u"orientation") return rt::Variant(orientation_);
    if (p == u"papersize") return rt::Variant(paperSize_);
    if (p == u"printquality") return rt::Variant(printQuality_);
    if (p == u"duplex") return rt::Variant(duplex_);
    if (p == u"port") return rt::Variant(port_);
    rt::Raise(438);
}

// Only the five settings can be written; devicename, hdc and port raise 438 like an unknown name.
void PrinterObject::Set(const QString& property, const rt::Variant& value) {
    const QString p = property.toLower();
    if (p == u"copies") return Copies(value.CLng());
    if (p == u"orientation") return Orientation(value.CLng());
    if (p == u"papersize") return PaperSize(value.CLng());
    if (p == u"printquality") return PrintQuality(value.CLng());
    if (p == u"duplex") return Duplex(value.CLng());
    rt::Raise(438);
}

std::vector<std::shared_ptr<PrinterObject>> Printers() {
    std::vector<std::shared_ptr<PrinterObject>> list;
    const QStringList names = CurrentPrinterSource().Names();
    for (const QString& name : names) {
        // operator[] adds an empty entry for a new name, which the next line fills.
        auto& slot = Known()[name];
        if (!slot) slot = std::make_shared<PrinterObject>(name);
        list.push_back(slot);
    }
    return list;
}

std::shared_ptr<PrinterObject> Printer() {
    if (Current()) return Current();
    const std::vector<std::shared_ptr<PrinterObject>> all = Printers();
    const QString preferred = CurrentPrinterSource().DefaultName();
    for (const auto& p : all)
        if (p->DeviceName() == preferred) return Current() = p;
    if (!all.empty()) return Current() = all.front();
    // No printer: an object whose name cannot be read, made afresh until one is set.
    return std::make_shared<PrinterObject>(QString());
}

void SetPrinter(std::shared_ptr<PrinterObject> printer) {
    // Clears a print-to-file port; a null printer clears the current one, so the next Printer()
    // chooses again.
    if (printer) printer->Port(QString());
    Current() = std::move(printer);
}

void ResetPrinters() {
    Current().reset();
    Known().clear();
}

}  // namespace forms
