#pragma once

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace legacygraphtest {

// One page of `dpi` dots per inch, without margins, the size of `page` at that
// resolution, holding the picture: what a printer driver gets from Qt's PDF writer.
inline void WritePdfPage(const QString &path, const QImage &page, int dpi)
{
    QPdfWriter writer(path);
    writer.setResolution(dpi);
    writer.setPageSize(QPageSize(QSizeF(double(page.width()) / dpi, double(page.height()) / dpi), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.drawImage(QRect(0, 0, page.width(), page.height()), page);
}

// A page of the PDF (the first unless told) as a viewer shows it, through
// pdftoppm at `dpi` (written next to the PDF); a null image when the tool is
// missing or fails, with the reason in `why`.
inline QImage PdfPageAsImage(const QString &pdf, int dpi, QString &why, int page = 1)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) {
        why = "pdftoppm is not installed";
        return {};
    }
    const QString stem = pdf + ".page" + QString::number(page);
    QProcess convert;
    convert.start(pdftoppm, {"-png", "-r", QString::number(dpi), "-f", QString::number(page), "-l",
                             QString::number(page), "-singlefile", pdf, stem});
    if (!convert.waitForFinished(120000) || convert.exitCode() != 0) {
        why = "pdftoppm failed: " + QString::fromLocal8Bit(convert.readAllStandardError());
        return {};
    }
    return QImage(stem + ".png");
}

} // namespace legacygraphtest
