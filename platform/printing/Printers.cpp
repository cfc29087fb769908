#include "platform/printing/Printers.h"

#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

bool ReadyPrinter(QPrinter &printer)
{
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    if (toFile && !printer.outputFileName().isEmpty())
        return printer.isValid(); // a PDF file chosen before
    if (!toFile && !QPrinterInfo::availablePrinters().isEmpty())
        return printer.isValid(); // a system printer
    if (!toFile)
        printer.setOutputFormat(QPrinter::PdfFormat);
    // The PDF writer's paper follows the locale until the user picks another.
    const bool us = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    const QPageSize::PageSizeId wanted = us ? QPageSize::Letter : QPageSize::A4;
    const QPageSize::PageSizeId other = us ? QPageSize::A4 : QPageSize::Letter;
    if (printer.pageLayout().pageSize().id() == other)
        printer.setPageSize(QPageSize(wanted));
    return printer.isValid();
}
