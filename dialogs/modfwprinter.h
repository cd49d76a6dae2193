#pragma once
// The program-wide printer-selection instance: created on first use, it keeps the
// printer remembered by the first selection of the run.
class cSharedPrinter;

namespace modFW {
cSharedPrinter& Printer();
}
