// The run information of the print preview, drawn alike on its frame and on
// the printed page, and the printing of the whole arrangement.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/text/Text.h"
#include "runs/preview/TPreviewForm.h"

namespace {
// The graph is laid out on a picture of at most this many units on its
// longer side, whatever the printer's resolution.
constexpr int kMaxGraphBitmap = 1800;

int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }
} // namespace

int TPreviewForm::DrawRunInfoOnFrame()
{
    if (!RunInfoFrame)
        return 0;
    QImage &img = RunInfoFrame->CanvasImage();
    if (img.isNull())
        img = QImage(std::max(1, RunInfoFrame->width()), std::max(1, RunInfoFrame->height()), QImage::Format_RGB32);
    QPainter p(&img);
    // The text sits inside the frame's border band, so the frame that holds
    // it is the text block plus the band above and below.
    const int band = RunInfoFrame->BorderWidth;
    p.translate(band, band);
    const int text = DrawRunInfo(p, QRect(0, 0, RunInfoFrame->width(), RunInfoFrame->height()), false, 96);
    return text > 0 ? text + 2 * band : 0;
}

int TPreviewForm::DrawRunInfo(QPainter &painter, QRect clip, bool onPrinter, int dpi)
{
    if (!Graph || !RunInfoFrame)
        return 0;
    TPreviewPanel *page = PanelOf(RunInfoFrame);
    if (!page)
        return 0;
    const QRect ref = page->geometry();
    if (ref.width() <= 0 || ref.height() <= 0)
        return 0;
    if (RunInfoFrame->height() == 0)
        RunInfoFrame->resize(RunInfoFrame->width(), 100);
    if (clip.width() <= 32)
        RunInfoFrame->resize(static_cast<int>(ref.width() * 0.9), RunInfoFrame->height());

    TFont font = m_runInfoFont;
    int L = font.GetHeight();
    const float sx = static_cast<float>(clip.width()) / ref.width();
    const float sy = static_cast<float>(clip.height()) / ref.height();
    int x = 0, y = 0;
    if (onPrinter) {
        x = RoundHalfAway((RunInfoFrame->x() + PreviewPrintRect.Left / 2) * sx);
        y = RoundHalfAway(RunInfoFrame->y() * sy);
    } else if (LineHeightRatio < 0.25f) {
        L = static_cast<int>(ref.height() * LineHeightRatio + 1);
    }
    QFont qf;
    if (L > 0) {
        font.SetHeight(L);
        qf = font.ToQFont();
    } else {
        qf = font.ToQFont();
        qf.setPointSizeF(10);
        L = 10 * dpi / 72;
    }
    // On a printer the font's pixel size must be in the printer's pixels.
    painter.save();
    painter.setFont(qf);
    painter.setRenderHint(QPainter::Antialiasing);
    const int y0 = y;
    // Every list bounds the runs, as do the pens.
    const int runs = std::min({RunConditions.Count(), RunNames.Count(), RunTitles.Count(), RunNotes.Count(),
                               RunMaxValues.Count(), static_cast<int>(RunPens.size())});
    for (int i = 0; i < runs; ++i) {
        const TPen *pen = RunPens[i];
        const QColor colour = pen ? ToQColor(pen->Color) : QColor(Qt::black);
        const int penWidth = std::max(1, static_cast<int>((pen ? pen->Width : 1) * sy));
        painter.setPen(QPen(colour, penWidth));
        painter.drawLine(x + 2, y + L / 2, x + L, y + L / 2);
        painter.setPen(colour);
        const int tx = static_cast<int>(x + L * 1.5);
        auto line = [&](const std::string &text) {
            painter.drawText(QRect(tx, y, std::max(1, clip.width() * 4), L), Qt::AlignLeft | Qt::AlignVCenter,
                             FromCp1252(text));
            y += L;
        };
        line(RunNames[i]);
        line(RunConditions[i]);
        if (ShowRunInfoTitles)
            line(RunTitles[i]);
        if (ShowRunInfoNotes)
            line(RunNotes[i]);
        if (ShowRunInfoMaxValues)
            line(RunMaxValues[i]);
    }
    painter.restore();
    return y - y0;
}

void TPreviewForm::MeasureLineHeight()
{
    if (!RunInfoFrame || PageHeight <= 0)
        return;
    // Measured on the printer's resolution without starting a job, so nothing is printed.
    QFont f = m_runInfoFont.ToQFont();
    if (m_runInfoFont.GetHeight() < 0)
        f.setPointSizeF(-m_runInfoFont.GetHeight() * 72.0 / 96.0);
    const QFontMetrics fm(f, m_printer.get());
    LineHeightRatio = static_cast<float>(fm.boundingRect(QStringLiteral("01234ABCD")).height()) / PageHeight;
}

void TPreviewForm::PrintPages()
{
    if (!Graph)
        return;
    if (!HasDefaultPrinter() || m_printer->printerState() == QPrinter::Active) {
        ShowError(QStringLiteral("Already printing... Please try again later!"));
        return;
    }
    TPreviewPanel *page0 = PagePanels[0];
    if (page0->width() < 1 || page0->height() < 1)
        return;
    ReadPageMetrics();
    QPainter painter;
    if (!painter.begin(m_printer.get())) {
        ShowError(QStringLiteral("Already printing... Please try again later!"));
        return;
    }
    // Printer pixels per page-panel pixel. The painter works in printer pixels
    // over the whole sheet, so frame bounds map straight onto the page.
    const double kx = static_cast<double>(PageWidth) / page0->width();
    const double ky = static_cast<double>(PageHeight) / page0->height();
    auto dest = [&](const QWidget *f) {
        return QRect(RoundHalfAway(f->x() * kx), RoundHalfAway(f->y() * ky), RoundHalfAway(f->width() * kx),
                     RoundHalfAway(f->height() * ky));
    };
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (GraphFrame->isVisibleTo(page0) && PanelOf(GraphFrame) == page0) {
        int w = RoundHalfAway(GraphFrame->width() * kx), h = RoundHalfAway(GraphFrame->height() * ky);
        if (w > kMaxGraphBitmap || h > kMaxGraphBitmap) {
            const float f = static_cast<float>(kMaxGraphBitmap) / std::max(w, h);
            w = static_cast<int>(w * f);
            h = static_cast<int>(h * f);
        }
        if (w > 0 && h > 0) {
            // The whole graph goes to the printer as lines and text, laid out
            // on a w x h picture scaled onto the frame: its one-pixel pens
            // print as fine lines of that picture, not of the printer.
            const QRect frame = dest(GraphFrame);
            painter.save();
            painter.setClipRect(frame);
            painter.translate(frame.topLeft());
            painter.scale(static_cast<double>(frame.width()) / w, static_cast<double>(frame.height()) / h);
            TCanvas canvas(&painter);
            Graph->RenderToCanvas(canvas, Rect(0, 0, w, h));
            painter.restore();
        }
    }
    for (auto [frame, logo] : {std::pair{Logo1Frame, &Logo1Bitmap}, std::pair{Logo2Frame, &Logo2Bitmap}})
        if (frame->isVisibleTo(page0) && !logo->isNull())
            painter.drawImage(dest(frame), *logo);
    if (RunInfoFrame->isVisibleTo(RunInfoFrame->parentWidget())) {
        if (PanelOf(RunInfoFrame) == PagePanels[1])
            m_printer->newPage();
        DrawRunInfo(painter, QRect(0, 0, PageWidth, PageHeight), true, m_printer->resolution());
    }
    painter.end();
}

void TPreviewForm::PaintGraph(TFrameDraw2 *frame)
{
    if (Graph)
        Graph->RenderToCanvas(frame->Canvas, Rect(0, 0, frame->width(), frame->height()));
}

void TPreviewForm::PaintLogo(TFrameDraw2 *frame, const QImage &logo)
{
    if (logo.isNull())
        return;
    QPainter p(&frame->CanvasImage());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, frame->width(), frame->height()), logo);
}
