#pragma once
// The toolkit's printers: the printers collection (`Printers`, the installed printers
// in the system's order) and the current printer (`Printer`). Both follow the printer
// source: the system's print queues through the desktop's printing service unless a
// test installs a source of its own.
#include "platform/runtime/variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace forms {

// Where the printers come from.
class PrinterSource {
public:
    virtual ~PrinterSource() = default;
    // The queues' names in the system's order.
    virtual QStringList Names() = 0;
    // The system's default printer ("" for none).
    virtual QString DefaultName() = 0;
};

// The source in use; an empty pointer gives back the system's.
void SetPrinterSource(std::shared_ptr<PrinterSource> source);
PrinterSource& CurrentPrinterSource();

// One printer with the settings a program gives it. Orientation 1 portrait, 2
// landscape; PaperSize the published paper numbers (9 is A4, 1 letter); PrintQuality
// dots per inch (or the published negative draft to high values); Duplex 1 simplex, 2
// long edge, 3 short edge.
class PrinterObject : public rt::Object {
public:
    explicit PrinterObject(QString name);

    // The printer's name; with no printer installed reading it raises 484.
    QString DeviceName() const;
    bool HasDevice() const { return !name_.isEmpty(); }
    // A device-context number of its own (nonzero), stable for the object's life.
    int32_t hDC() const { return hdc_; }
    int16_t Copies() const { return copies_; }
    void Copies(int32_t v);
    int16_t Orientation() const { return orientation_; }
    void Orientation(int32_t v);
    int16_t PaperSize() const { return paperSize_; }
    void PaperSize(int32_t v);
    int16_t PrintQuality() const { return printQuality_; }
    void PrintQuality(int32_t v) { printQuality_ = static_cast<int16_t>(v); }
    int16_t Duplex() const { return duplex_; }
    void Duplex(int32_t v);
    // Where its output goes: "" for its own queue, else the file that a print to a
    // file chose. Making a printer current (SetPrinter) sends it back to its queue.
    QString Port() const { return port_; }
    void Port(const QString& file) { port_ = file; }

    // The properties by name, as a late-bound caller reaches them; an unknown name
    // raises 438, a value the printer refuses 380.
    rt::Variant Get(const QString& property) const;
    void Set(const QString& property, const rt::Variant& value);

private:
    QString name_;
    int32_t hdc_ = 0;
    int16_t copies_ = 1;
    int16_t orientation_ = 1;
    int16_t paperSize_ = 9;
    int16_t printQuality_ = 0;
    int16_t duplex_ = 1;
    QString port_;
};

// The collection: one object per installed printer, the same object for the same name
// as long as that printer stays installed.
std::vector<std::shared_ptr<PrinterObject>> Printers();
// The current printer: the one set last, else the default printer (the first installed
// one when the system names none), else an object without a device.
std::shared_ptr<PrinterObject> Printer();
// Makes a printer current, printing to its own queue.
void SetPrinter(std::shared_ptr<PrinterObject> printer);
// Forgets the current printer and the collection's objects (tests).
void ResetPrinters();

}  // namespace forms
