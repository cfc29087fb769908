#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QRect>

#include "platform/canvas/Canvas.h"
#include "platform/registry/Registry.h"
#include "platform/forms/TForm.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/StringList.h"
#include "runs/preview/TFrameDraw2.h"
#include "runs/preview/TResizerPanel.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QScrollArea;
class QToolBar;
class TAdvancedGraph;
class TFormSelectRunInfo;
class TPreviewForm;
using TRegistryPtr = std::unique_ptr<TRegistry>;

// A sheet of paper in the preview: white, with the printable area outlined by
// a dashed rectangle. Its frames keep their place on the paper through the
// resizer's records whatever the window's size.
class TPreviewPanel : public TResizerPanel {
    Q_OBJECT

public:
    TPreviewPanel(TPreviewForm *form, QWidget *parent);
    TRect MarginRect; // the printable area in the panel's pixels
    int Tag = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TPreviewForm *m_form;
};

// The modal print preview of a run's graph: the graph, two logos and the run
// information as movable, sizable frames on a preview of the printer's page,
// with a second page for the run information, and printing of the whole
// arrangement. The caller fills the run texts and pens, sets Graph and
// RegistryKey, shows the window modally and deletes it.
class TPreviewForm : public TForm {
    Q_OBJECT

public:
    explicit TPreviewForm(QWidget *owner = nullptr);
    ~TPreviewForm() override;

    // ---- Set by the caller before showing ----
    TStringList RunNames, RunTitles, RunNotes, RunConditions, RunMaxValues;
    std::array<const TPen *, 13> RunPens{}; // entry i for run i; a missing pen draws black
    TAdvancedGraph *Graph = nullptr;        // borrowed
    std::string RegistryKey;                // empty: settings are neither read nor written

    // The printer every page goes to; a PDF file name set on it prints to PDF.
    QPrinter *Printer() const { return m_printer.get(); }

    // ---- State ----
    float LineHeightRatio = 1.0f;
    std::string Logo1FileName, Logo2FileName;
    int PageWidth = 5100, PageHeight = 6600;
    int OffsetY = 100, BottomMargin = 100, OffsetX = 150, RightMargin = 150;
    bool Landscape = false;
    TRect RunInfoPage1Rect;
    TRect PreviewPrintRect;
    TRect PrinterPrintRect;
    std::array<TPreviewPanel *, 2> PagePanels{};
    bool SaveOnClose = true;
    bool ShowRunInfoNotes = true, ShowRunInfoTitles = true, ShowRunInfoMaxValues = true;
    bool NotesPageChosen = false;
    QImage Logo1Bitmap, Logo2Bitmap;
    double Zoom = 1.0;
    static constexpr double kMaxZoom = 8.0;
    int ScrollExtentWidth = 0, ScrollExtentHeight = 0;
    int PageCount = 2;
    int CurrentPage = 0;
    TFrameDraw2 *GraphFrame = nullptr, *Logo1Frame = nullptr, *Logo2Frame = nullptr, *RunInfoFrame = nullptr;

    // The run-information font (the run-information frame's canvas font).
    TFont &RunInfoFont();

    // ---- Components (object names as the form's) ----
    QToolBar *ToolBar = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr, *HintBar = nullptr;
    QScrollArea *ScrollBox = nullptr;
    QAction *PrintNow = nullptr, *Prev = nullptr, *Next = nullptr, *ZoomIn = nullptr, *ZoomOut = nullptr,
            *CloseForm = nullptr, *LockAspectRatio = nullptr, *ActionSelectRunInfo = nullptr,
            *ActionSendFrameToBack = nullptr, *ActionMaxFrameHeight = nullptr, *ActionMaxFrameWidth = nullptr,
            *ActionCenterFrame = nullptr, *ActionBringFrameToFront = nullptr, *ActionRunInfoFont = nullptr;
    QMenu *OptionsMenu = nullptr, *PopupMenuFrame = nullptr;
    QAction *ShowLogo1 = nullptr, *SetLogo1 = nullptr, *ShowLogo2 = nullptr, *SetLogo2 = nullptr,
            *ShowGraph = nullptr, *ShowNotesPage1 = nullptr, *ShowNotesPage2 = nullptr, *SelectRunInfo = nullptr,
            *Organize = nullptr, *RestoreDefaults1 = nullptr, *PrinterOptions1 = nullptr;
    QAction *ChangeRunInformationFont1 = nullptr, *SelectRunInformation1 = nullptr;
    TFrameDraw2 *MenuFrame = nullptr; // the frame the frame menu acts on (its Tag)

    // Modal steps the tests replace: the print dialog, the printer set-up, the
    // picture and font choosers and the message box. Each answers whether it was confirmed.
    std::function<bool(QPrinter *)> RunPrintDialog, RunPrinterSetupDialog;
    std::function<bool(QString &fileName)> RunPictureDialog;
    std::function<bool(TFont &font)> RunFontDialog;
    std::function<void(const QString &text, const QString &caption)> ShowMessage;

    // ---- Operations ----
    bool HasDefaultPrinter() const;
    void ReadPageMetrics();
    void UpdatePrintRect();
    void PageFitting(); // FormResize's page fitting
    void FitFrameToPicture(int pw, int ph, TFrameDraw2 *frame);
    void CorrectFrameAspect(int pw, int ph, TFrameDraw2 *frame);
    void CenterFrame(TFrameDraw2 *frame);
    void ShowError(const QString &text);
    int DrawRunInfo(QPainter &painter, QRect clip, bool onPrinter, int dpi);
    // On the run-information frame's canvas; answers the frame height the
    // text needs, its border band included (0 when nothing was drawn).
    int DrawRunInfoOnFrame();
    void MeasureLineHeight();
    void PrintPages();
    void LoadSettings();
    void SaveSettings();
    void PlaceFrame(TFrameDraw2 *frame, const TRect &stored);
    bool LoadLogo(const std::string &fileName, QImage &bitmap);
    static QImage BuiltInLogo();
    TPreviewPanel *PanelOf(const TFrameDraw2 *frame) const;

    // Handlers
    void PrintNowExecute();
    void ZoomInExecute();
    void ZoomOutExecute();
    void SetZoom(double zoom);
    void PrevExecute();
    void NextExecute();
    void CloseFormExecute();
    void LockAspectRatioExecute();
    void SelectRunInfoClick();
    bool SelectionChanged(TFormSelectRunInfo *dialog);
    void ActionSendFrameToBackExecute();
    void ActionMaxFrameHeightExecute();
    void ActionMaxFrameWidthExecute();
    void ActionCenterFrameExecute();
    void ActionBringFrameToFrontExecute();
    void ActionRunInfoFontExecute();
    void Button6Click();
    void ShowLogo1Click();
    void SetLogo1Click();
    void ShowLogo2Click();
    void SetLogo2Click();
    void ShowGraphClick();
    void ShowNotesPage1Click(bool fromMenu = true);
    void ShowNotesPage2Click(bool fromMenu = true);
    void OrganizeClick();
    void RestoreDefaults1Click();
    void PrinterOptions1Click();
    void FrameMouseUp(TFrameDraw2 *frame, Qt::MouseButton button, QPoint pos);

    bool IsShown() const { return m_shown; }

protected:
    void FormShow() override;
    void FormClose() override;
    void FormResize() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildForm();
    void SetTexts();
    TFrameDraw2 *MakeFrame();
    void PaintLogo(TFrameDraw2 *frame, const QImage &logo);
    void PaintGraph(TFrameDraw2 *frame);
    void RebuildRecords();
    void ShowPageStatus();
    QString Text(uint32_t id, const char *builtIn) const;
    void SetLogoClick(int which);
    void SetOrientation(bool landscape);
    TRegistryPtr OpenRegistry(bool canCreate) const;
    bool LoadFont(TFont &font, TRegistry &reg);
    void SaveFont(const TFont &font, TRegistry &reg);

    std::unique_ptr<QPrinter> m_printer;
    QWidget *m_pageArea = nullptr;
    TFont m_runInfoFont;
    bool m_shown = false;
};
