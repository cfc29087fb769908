#pragma once

class QPrinter;

// The printers this machine can print to always include a PDF file printer.
// Readies `printer` for printing: left as it is when it writes a PDF file or
// the system has a printer; on a machine without any system printer it
// becomes Qt's PDF writer on the locale's paper (Letter where the locale
// measures in US units, else A4), writing to the file the user names when
// printing. False only where not even that can print.
bool ReadyPrinter(QPrinter &printer);
