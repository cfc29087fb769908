// The print preview window: its components, page model, frames and frame
// commands. Run information and printing are in TPreviewFormPrint.cpp, the
// stored arrangement in TPreviewFormSettings.cpp.
#include "runs/preview/TPreviewForm.h"

#include <algorithm>
#include <cmath>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "controls/graph/TAdvancedGraph.h"
#include "core/ICore.h"
#include "core/Language.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/printing/Printers.h"
#include "platform/text/Text.h"
#include "runs/preview/TFormSelectRunInfo.h"

namespace {
constexpr TColor kFrameCaptionColor = 0xC08000;
constexpr int kClientWidth = 790, kClientHeight = 534;

// Computes a * b / c rounded to the nearest integer, with the product taken in double so that it
// cannot overflow an int. A page 534 pixels high gives MulDiv(534, 5100, 6600) = 412.6, hence 413.
// A zero divisor answers -1.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
}

int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }
} // namespace

// ---- Page panel ----

TPreviewPanel::TPreviewPanel(TPreviewForm *form, QWidget *parent) : TResizerPanel(parent), m_form(form)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Until UpdatePrintRect supplies the real margins, the dashed line runs around the whole
    // panel.
    MarginRect = TRect{0, 0, width(), height()};
}

// The base class paints first and the white fill then covers it, so the dashed margin has to be
// drawn last. MarginRect is in this panel's pixels.
void TPreviewPanel::paintEvent(QPaintEvent *event)
{
    TResizerPanel::paintEvent(event);
    QPainter p(this);
    // Paper is white whatever the style's palette says.
    p.fillRect(rect(), Qt::white);
    QPen pen(Qt::black, 1, Qt::DashLine);
    p.setPen(pen);
    const TRect &m = MarginRect;
    p.drawPolyline(QPolygon({{m.Left, m.Top}, {m.Right, m.Top}, {m.Right, m.Bottom}, {m.Left, m.Bottom}, {m.Left, m.Top}}));
}

void TPreviewPanel::resizeEvent(QResizeEvent *event)
{
    // UpdatePrintRect writes to both page panels, so it must not run while the constructor is
    // still creating them. Once the form counts as shown, a new panel size gives a new margin
    // rectangle before the base class handles the resize.
    if (m_form && m_form->IsShown())
        m_form->UpdatePrintRect();
    TResizerPanel::resizeEvent(event);
}

// ---- Window ----

TPreviewForm::TPreviewForm(QWidget *owner) : TForm(owner), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setObjectName(QStringLiteral("PreviewForm"));
    // At 600 dots per inch a Letter sheet is 8.5 x 600 = 5100 by 11 x 600 = 6600 pixels, and the
    // margins below come to about 150 and 100 pixels. ReadPageMetrics falls back on these same
    // figures when no printer is ready.
    m_printer->setResolution(600);
    m_printer->setFullPage(true);
    m_printer->setPageSize(QPageSize(QPageSize::Letter));
    // A quarter inch at the sides and a sixth at top and bottom, as a typical printer cannot print.
    m_printer->setPageMargins(QMarginsF(6.35, 4.23, 6.35, 4.23), QPageLayout::Millimeter);
    QFont wf(QStringLiteral("Arial"));
    wf.setPixelSize(11);
    setFont(wf);
    m_runInfoFont.SetName("Arial");
    m_runInfoFont.SetHeight(-11);
    m_runInfoFont.SetColor(clBlack);

    // BuildForm creates m_pageArea, the parent of the page panels, and the panels in turn are the
    // parents of the frames. This order of construction cannot be changed.
    BuildForm();

    for (int i = 0; i < 2; ++i) {
        auto *panel = new TPreviewPanel(this, m_pageArea);
        panel->Tag = i;
        panel->hide();
        PagePanels[i] = panel;
    }
    PagePanels[0]->show();

    GraphFrame = MakeFrame();
    GraphFrame->setObjectName(QStringLiteral("GraphFrame"));
    // The paint handlers read the form's members when they run, not when they are set. The logo
    // bitmaps can therefore be assigned further down, and a picture loaded later shows at the next
    // repaint.
    GraphFrame->OnPaint = [this](TFrameDraw2 *f) { PaintGraph(f); };
    Logo1Frame = MakeFrame();
    Logo1Frame->setObjectName(QStringLiteral("Logo1Frame"));
    Logo1Frame->OnPaint = [this](TFrameDraw2 *f) { PaintLogo(f, Logo1Bitmap); };
    Logo2Frame = MakeFrame();
    Logo2Frame->setObjectName(QStringLiteral("Logo2Frame"));
    Logo2Frame->OnPaint = [this](TFrameDraw2 *f) { PaintLogo(f, Logo2Bitmap); };
    Logo2Frame->hide();
    RunInfoFrame = MakeFrame();
    RunInfoFrame->setObjectName(QStringLiteral("RunInfoFrame"));
    RunInfoFrame->OnPaint = [this](TFrameDraw2 *) { DrawRunInfoOnFrame(); };

    PagePanels[0]->ClearAll();
    PagePanels[0]->Initialize();

    Logo1Bitmap = BuiltInLogo();
    Logo2Bitmap = BuiltInLogo();

    SetTexts();
    // Resizing leads to PageFitting, which uses the scroll box and both panels, so it comes after
    // they have been built.
    resize(kClientWidth, kClientHeight);
    QApplication::restoreOverrideCursor();
}

TPreviewForm::~TPreviewForm() = default;

TFont &TPreviewForm::RunInfoFont() { return m_runInfoFont; }

QString TPreviewForm::Text(uint32_t id, const char *builtIn) const
{
    if (ICore *core = GetCore())
        if (Language *language = core->GetLanguage())
            return FromCp1252(language->GetString(id, builtIn));
    return FromCp1252(builtIn);
}

QImage TPreviewForm::BuiltInLogo()
{
    // The built-in logo: a wide banner with the program's name.
    QImage img(1861, 232, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), 0);
    g.setColorAt(0, QColor(0, 0x40, 0x80));
    g.setColorAt(1, QColor(0, 0x80, 0xC0));
    p.fillRect(img.rect(), g);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(150);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(img.rect().adjusted(60, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("HXR Dyno"));
    return img;
}

// Every frame starts on the first page. FullBorder and FullCaption together with visible grips
// mean that a drag on a corner sizes the frame and a drag anywhere else on it moves it.
TFrameDraw2 *TPreviewForm::MakeFrame()
{
    auto *f = new TFrameDraw2(PagePanels[0]);
    f->FullBorder = true;
    f->FullCaption = true;
    f->BorderWidth = 3;
    f->SetShowGrips(true);
    f->CaptionColor = kFrameCaptionColor;
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, Qt::white);
    f->setPalette(pal);
    // The panel is looked up at each call and not captured, because the run information frame
    // changes its parent when it goes to the other page.
    f->OnMove = [this](TFrameDraw2 *s) {
        if (auto *panel = PanelOf(s))
            panel->RefreshSizes(s);
    };
    // Dragging the bottom right corner changes the size but not the position, so no move event
    // arrives. The end of the drag has to refresh the recorded sizes as well.
    f->OnExitSizeMove = f->OnMove;
    f->OnMouseUp = [this](TFrameDraw2 *s, Qt::MouseButton b, QPoint p) { FrameMouseUp(s, b, p); };
    f->show();
    return f;
}

// The parent widget is the only record of which page a frame is on. The answer is null for a null
// frame and for one that sits on neither panel.
TPreviewPanel *TPreviewForm::PanelOf(const TFrameDraw2 *frame) const
{
    for (auto *p : PagePanels)
        if (p && frame && frame->parentWidget() == p)
            return p;
    return nullptr;
}

void TPreviewForm::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBar);

    // Creates an action, stores it in the given member and connects it to a method of the form. A
    // null handler leaves the action unconnected, as for LockAspectRatio, whose state is driven by
    // CheckBox1.
    auto act = [this](QAction *&a, const char *name, void (TPreviewForm::*handler)()) {
        a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    act(PrintNow, "PrintNow", &TPreviewForm::PrintNowExecute);
    act(Prev, "Prev", &TPreviewForm::PrevExecute);
    act(Next, "Next", &TPreviewForm::NextExecute);
    act(ZoomIn, "ZoomIn", &TPreviewForm::ZoomInExecute);
    act(ZoomOut, "ZoomOut", &TPreviewForm::ZoomOutExecute);
    ZoomIn->setText(QStringLiteral("Zoom In"));
    ZoomOut->setText(QStringLiteral("Zoom Out"));
    ZoomIn->setShortcut(QKeySequence::ZoomIn);
    ZoomOut->setShortcut(QKeySequence::ZoomOut);
    addAction(ZoomIn);
    addAction(ZoomOut);
    act(CloseForm, "CloseForm", &TPreviewForm::CloseFormExecute);
    act(LockAspectRatio, "LockAspectRatio", nullptr);
    LockAspectRatio->setCheckable(true);
    act(ActionSelectRunInfo, "ActionSelectRunInfo", &TPreviewForm::SelectRunInfoClick);
    act(ActionSendFrameToBack, "ActionSendFrameToBack", &TPreviewForm::ActionSendFrameToBackExecute);
    act(ActionMaxFrameHeight, "ActionMaxFrameHeight", &TPreviewForm::ActionMaxFrameHeightExecute);
    act(ActionMaxFrameWidth, "ActionMaxFrameWidth", &TPreviewForm::ActionMaxFrameWidthExecute);
    act(ActionCenterFrame, "ActionCenterFrame", &TPreviewForm::ActionCenterFrameExecute);
    act(ActionBringFrameToFront, "ActionBringFrameToFront", &TPreviewForm::ActionBringFrameToFrontExecute);
    act(ActionRunInfoFont, "ActionRunInfoFont", &TPreviewForm::ActionRunInfoFontExecute);
    Prev->setEnabled(false);
    Next->setEnabled(false);
    ZoomOut->setEnabled(false);

    ToolBar->addAction(PrintNow);
    ToolBar->addSeparator();
    ToolBar->addAction(Prev);
    ToolBar->addSeparator();
    ToolBar->addAction(Next);
    ToolBar->addSeparator();
    ToolBar->addAction(ZoomIn);
    ToolBar->addAction(ZoomOut);
    ToolBar->addSeparator();
    ToolBar->addAction(CloseForm);
    ToolBar->addSeparator();
    QAction *button6 = ToolBar->addAction(QStringLiteral("Options"));
    // No member holds this action: SetTexts finds it again by this object name, so the two names
    // must stay equal.
    button6->setObjectName(QStringLiteral("Button6"));
    connect(button6, &QAction::triggered, this, [this] { Button6Click(); });
    ToolBar->addSeparator();
    CheckBox1 = new QCheckBox(ToolBar);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setMinimumWidth(160);
    ToolBar->addWidget(CheckBox1);
    // The clicked signal is sent for user clicks only. LockAspectRatioExecute can thus call
    // setChecked on the box without being entered again.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { LockAspectRatioExecute(); });

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setMinimumSize(100, 100);
    // The bars are hidden but still hold the scroll position, which SetZoom reads and sets. With
    // the bars off, the viewport that PageFitting measures does not shrink when the page outgrows
    // it.
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // PageFitting sets the size of the page area itself, so the scroll area must not stretch it.
    ScrollBox->setWidgetResizable(false);
    ScrollBox->setBackgroundRole(QPalette::Dark);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    m_pageArea = new QWidget;
    m_pageArea->setObjectName(QStringLiteral("PageArea"));
    ScrollBox->setWidget(m_pageArea);
    layout->addWidget(ScrollBox, 1);

    auto *btm = new QWidget(this);
    btm->setObjectName(QStringLiteral("BtmPanel"));
    btm->setFixedHeight(24);
    auto *bl = new QHBoxLayout(btm);
    bl->setContentsMargins(4, 0, 4, 0);
    StatusPanel0 = new QLabel(btm);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(90);
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel1 = new QLabel(btm);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(130);
    StatusPanel1->setAlignment(Qt::AlignCenter);
    HintBar = new QLabel(btm);
    HintBar->setObjectName(QStringLiteral("HintBar"));
    bl->addWidget(StatusPanel0);
    bl->addWidget(StatusPanel1);
    bl->addWidget(HintBar, 1);
    layout->addWidget(btm);

    OptionsMenu = new QMenu(this);
    OptionsMenu->setObjectName(QStringLiteral("OptionsMenu"));
    auto item = [this](QAction *&a, const char *name, void (TPreviewForm::*handler)()) {
        a = OptionsMenu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item(ShowLogo1, "ShowLogo1", &TPreviewForm::ShowLogo1Click);
    ShowLogo1->setCheckable(true);
    ShowLogo1->setChecked(true);
    item(SetLogo1, "SetLogo1", &TPreviewForm::SetLogo1Click);
    item(ShowLogo2, "ShowLogo2", &TPreviewForm::ShowLogo2Click);
    ShowLogo2->setCheckable(true);
    item(SetLogo2, "SetLogo2", &TPreviewForm::SetLogo2Click);
    item(ShowGraph, "ShowGraph", &TPreviewForm::ShowGraphClick);
    ShowGraph->setCheckable(true);
    ShowGraph->setChecked(true);
    ShowNotesPage1 = OptionsMenu->addAction(QString());
    ShowNotesPage1->setObjectName(QStringLiteral("ShowNotesPage1"));
    connect(ShowNotesPage1, &QAction::triggered, this, [this] { ShowNotesPage1Click(true); });
    ShowNotesPage2 = OptionsMenu->addAction(QString());
    ShowNotesPage2->setObjectName(QStringLiteral("ShowNotesPage2"));
    connect(ShowNotesPage2, &QAction::triggered, this, [this] { ShowNotesPage2Click(true); });
    // An action group is exclusive by default, so checking one page's entry clears the other. The
    // methods that move the run information rely on this and set only their own entry.
    auto *group = new QActionGroup(this);
    for (QAction *a : {ShowNotesPage1, ShowNotesPage2}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // This is a second name for the same action, so the caption SetTexts gives ActionSelectRunInfo
    // appears in the menu too.
    SelectRunInfo = ActionSelectRunInfo;
    OptionsMenu->addAction(SelectRunInfo);
    item(Organize, "Organize", &TPreviewForm::OrganizeClick);
    item(RestoreDefaults1, "RestoreDefaults1", &TPreviewForm::RestoreDefaults1Click);
    item(PrinterOptions1, "PrinterOptions1", &TPreviewForm::PrinterOptions1Click);

    PopupMenuFrame = new QMenu(this);
    PopupMenuFrame->setObjectName(QStringLiteral("PopupMenuFrame"));
    PopupMenuFrame->addAction(ActionCenterFrame);
    PopupMenuFrame->addAction(ActionSendFrameToBack);
    PopupMenuFrame->addAction(ActionBringFrameToFront);
    PopupMenuFrame->addAction(ActionMaxFrameHeight);
    PopupMenuFrame->addAction(ActionMaxFrameWidth);
    // The font and selection entries are actions of their own, so that FrameMouseUp can hide them
    // in this menu. Hiding the shared ActionSelectRunInfo would take it out of the Options menu as
    // well.
    ChangeRunInformationFont1 = PopupMenuFrame->addAction(ActionRunInfoFont->text());
    ChangeRunInformationFont1->setObjectName(QStringLiteral("ChangeRunInformationFont1"));
    connect(ChangeRunInformationFont1, &QAction::triggered, this, [this] { ActionRunInfoFontExecute(); });
    SelectRunInformation1 = PopupMenuFrame->addAction(QString());
    SelectRunInformation1->setObjectName(QStringLiteral("SelectRunInformation1"));
    connect(SelectRunInformation1, &QAction::triggered, this, [this] { SelectRunInfoClick(); });
}

void TPreviewForm::SetTexts()
{
    SetCaption(Text(85, "Print Preview"));
    ToolBar->setWindowTitle(Text(86, "ToolBar"));
    const QString pad = QStringLiteral("         ");
    // Sets a caption and, if there is a hint, the tool tip and the padded status tip. With a null
    // hint the hint id is not used, hence the zeros below.
    auto set = [&](QAction *a, uint32_t cid, const char *caption, uint32_t hid, const char *hint) {
        a->setText(Text(cid, caption));
        if (hint) {
            a->setStatusTip(pad + Text(hid, hint));
            a->setToolTip(Text(hid, hint));
        }
    };
    set(PrintNow, 90, "&Print", 91, "Print the Page(s)");
    set(Prev, 92, "Pre&v", 93, "Move to  Previous Page in Document");
    set(Next, 94, "&Next", 95, "Advance to Next Page in Document");
    set(CloseForm, 96, "&Close", 97, "Close the Print Preview window");
    set(LockAspectRatio, 98, "&Lock Aspect Ratio", 99, "Maintain locked aspect ratio");
    // The box repeats the action's caption and tip, so this follows the call that sets them. The
    // ampersand marks a shortcut letter and is dropped here.
    CheckBox1->setText(LockAspectRatio->text().remove(QLatin1Char('&')));
    CheckBox1->setToolTip(LockAspectRatio->toolTip());
    if (QAction *b6 = findChild<QAction *>(QStringLiteral("Button6"))) {
        b6->setText(Text(88, "Options"));
        b6->setToolTip(Text(87, "Options menu. Select to Show or Hide components, set Logos, and select Templates"));
    }
    set(ShowLogo1, 100, "Show Logo 1", 0, nullptr);
    set(SetLogo1, 101, "Set Logo 1", 0, nullptr);
    set(ShowLogo2, 102, "Show Logo 2", 0, nullptr);
    set(SetLogo2, 103, "Set Logo 2", 0, nullptr);
    set(ShowGraph, 104, "Show Graph", 0, nullptr);
    set(ShowNotesPage1, 105, "Show Run Info Page 1", 0, nullptr);
    set(ShowNotesPage2, 106, "Show Run Info Page 2", 0, nullptr);
    set(Organize, 107, "Organize", 0, nullptr);
    set(RestoreDefaults1, 108, "Restore Defaults", 0, nullptr);
    set(PrinterOptions1, 109, "Printer Options", 0, nullptr);
    set(ActionSelectRunInfo, 110, "Select Run Information", 0, nullptr);
    set(ActionBringFrameToFront, 111, "Bring Frame To Front", 0, nullptr);
    set(ActionSendFrameToBack, 112, "Send Frame To Back", 0, nullptr);
    set(ActionMaxFrameHeight, 113, "Maximize Frame Height", 0, nullptr);
    set(ActionMaxFrameWidth, 114, "Maximize Frame Width", 0, nullptr);
    set(ActionRunInfoFont, 115, "Change Run Information Font", 0, nullptr);
    set(ActionCenterFrame, 116, "Center Frame", 0, nullptr);
    // These two entries copy their captions from other actions and must come after those have been
    // set.
    ChangeRunInformationFont1->setText(ActionRunInfoFont->text());
    SelectRunInformation1->setText(ActionSelectRunInfo->text());
}

bool TPreviewForm::HasDefaultPrinter() const
{
    // A machine without a system printer still prints, to a PDF file.
    return ReadyPrinter(*m_printer);
}

void TPreviewForm::ShowError(const QString &text)
{
    // A ShowMessage callback, when set, takes the place of the modal message box and receives the
    // same text and title.
    QApplication::beep();
    if (ShowMessage)
        ShowMessage(text, windowTitle());
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void TPreviewForm::SetOrientation(bool landscape)
{
    m_printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Reads the sheet and its margins in printer pixels. Right and bottom margins are what remains of
// the sheet beyond the printable part: with Letter at 600 dots per inch and side margins of 150,
// RightMargin is 5100 - 4800 - 150 = 150. Call it again after the paper, orientation or resolution
// may have changed, since the other methods use the stored numbers.
void TPreviewForm::ReadPageMetrics()
{
    if (HasDefaultPrinter()) {
        const QPageLayout layout = m_printer->pageLayout();
        const int res = m_printer->resolution();
        const QRect full = layout.fullRectPixels(res);
        // The painter covers the whole sheet; the margins say what the printer can reach.
        const QMargins m = layout.marginsPixels(res);
        const QRect paint = full.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        PageWidth = full.width();
        PageHeight = full.height();
        OffsetX = paint.left();
        OffsetY = paint.top();
        RightMargin = PageWidth - paint.width() - OffsetX;
        BottomMargin = PageHeight - paint.height() - OffsetY;
        PrinterPrintRect = TRect{OffsetX, OffsetY, PageWidth - RightMargin, paint.height() + OffsetY};
    } else {
        PageWidth = 5100;
        PageHeight = 6600;
        OffsetX = 150;
        OffsetY = 100;
        RightMargin = 150;
        BottomMargin = 100;
    }
}

// Scales the printable area from printer pixels to panel pixels and gives both pages the same
// rectangle. The first panel's size serves for both, as PageFitting keeps them equal.
void TPreviewForm::UpdatePrintRect()
{
    ReadPageMetrics();
    const float sx = static_cast<float>(PagePanels[0]->width()) / PageWidth;
    const float sy = static_cast<float>(PagePanels[0]->height()) / PageHeight;
    // Left and top round up while right and bottom round down, so the preview never shows more
    // room than the printer has. On a panel 413 pixels wide, 150 becomes 12.1 and then 13, and
    // 4950 becomes 400.9 and then 400.
    PreviewPrintRect = TRect{static_cast<int>(std::ceil(OffsetX * sx)), static_cast<int>(std::ceil(OffsetY * sy)),
                             static_cast<int>((PageWidth - RightMargin) * sx),
                             static_cast<int>((PageHeight - BottomMargin) * sy)};
    for (auto *p : PagePanels) {
        p->MarginRect = PreviewPrintRect;
        p->update();
    }
}

// Finds the largest page of the right proportions that fits the viewport, then scales it by Zoom.
// It needs the values of ReadPageMetrics. A viewport of 790 x 480 and a Letter page give 371 x
// 480; at zoom 2 the page is 742 x 960 in an area of 790 x 960, which puts its left edge at (790 -
// 742) / 2 = 24.
void TPreviewForm::PageFitting()
{
    const int h0 = std::max(1, ScrollBox->viewport()->height());
    const int w0 = std::max(1, ScrollBox->viewport()->width());
    int w = MulDiv(h0, PageWidth, PageHeight), h = h0;
    if (w0 < w) {
        w = w0;
        h = MulDiv(w0, PageHeight, PageWidth);
    }
    // Both scroll positions are lost here. A caller that wants to keep its place must read them
    // before the call and set them again after it, as SetZoom does.
    ScrollBox->horizontalScrollBar()->setValue(0);
    ScrollBox->verticalScrollBar()->setValue(0);
    // The area is never smaller than the viewport, which is what lets a small page sit in the
    // middle of it.
    ScrollExtentWidth = std::max(w0, static_cast<int>(w * Zoom));
    ScrollExtentHeight = std::max(h0, static_cast<int>(h * Zoom));
    m_pageArea->resize(ScrollExtentWidth, ScrollExtentHeight);
    const QRect bounds(static_cast<int>((ScrollExtentWidth - w * Zoom) * 0.5),
                       static_cast<int>((ScrollExtentHeight - h * Zoom) * 0.5), static_cast<int>(w * Zoom),
                       static_cast<int>(h * Zoom));
    for (int i = CurrentPage; i < PageCount; ++i)
        PagePanels[i]->setGeometry(bounds);
    // The page panel before the current one follows too, so switching pages keeps the size.
    for (int i = 0; i < CurrentPage; ++i)
        PagePanels[i]->setGeometry(bounds);
}

void TPreviewForm::SetZoom(double zoom)
{
    // The page point under the scroll box's centre stays there.
    const QWidget *view = ScrollBox->viewport();
    // The first panel stands for whichever page is shown, because PageFitting gives the hidden one
    // the same geometry.
    const QWidget *page = PagePanels[0];
    const int sx = ScrollBox->horizontalScrollBar()->value(), sy = ScrollBox->verticalScrollBar()->value();
    // The centre is stored in page pixels at zoom 1, using the old Zoom, and so has to be taken
    // before Zoom changes. With a 480 pixel high viewport on an unscrolled page, cy is 240; at
    // zoom 1.5 the new position is 240 x 1.5 - 240 = 120, the middle of the 240 pixels that can be
    // scrolled.
    const int cx = static_cast<int>((view->width() / 2 + sx - page->x()) / Zoom);
    const int cy = static_cast<int>((view->height() / 2 + sy - page->y()) / Zoom);
    Zoom = zoom;
    ZoomIn->setEnabled(Zoom < kMaxZoom);
    ZoomOut->setEnabled(Zoom > 1.0);
    // Zoom 1 shows the whole page and is the lower limit. The limit at kMaxZoom is kept by
    // ZoomInExecute and not here.
    if (Zoom <= 1.0)
        Zoom = 1.0;
    PageFitting();
    StatusPanel1->setText(Text(119, "Zoom") + QStringLiteral(": %1%").arg(static_cast<int>(Zoom * 100)));
    // The page's position is read again because PageFitting has just moved it.
    ScrollBox->horizontalScrollBar()->setValue(static_cast<int>(cx * Zoom - view->width() / 2 + page->x()));
    ScrollBox->verticalScrollBar()->setValue(static_cast<int>(cy * Zoom - view->height() / 2 + page->y()));
}

void TPreviewForm::ZoomInExecute() { SetZoom(std::min(Zoom * 1.5, kMaxZoom)); }

// Two thirds undoes one step of 1.5, unless that step was cut short at kMaxZoom.
void TPreviewForm::ZoomOutExecute() { SetZoom(Zoom * 2.0 / 3.0); }

void TPreviewForm::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    FormResize();
}

void TPreviewForm::FormResize() { PageFitting(); }

// Gives the frame the largest size with the picture's proportions inside the printable area and
// centres it there. In an area of 387 x 460, a square picture becomes 387 x 387 and a 1861 x 232
// banner becomes 387 x 48.
void TPreviewForm::FitFrameToPicture(int pw, int ph, TFrameDraw2 *frame)
{
    const int a = PreviewPrintRect.Width(), b = PreviewPrintRect.Height();
    int w = frame->width(), h = frame->height();
    // Compares pw / ph with a / b by cross multiplication, which needs no division; the 64-bit
    // products cannot overflow. A picture narrower than the area is limited by its height, the
    // others by their width.
    if (b != 0 && ph != 0 && static_cast<long long>(pw) * b < static_cast<long long>(a) * ph) {
        h = b;
        w = b * pw / ph;
    } else if (pw != 0) {
        w = a;
        h = a * ph / pw;
    }
    frame->setGeometry(PreviewPrintRect.Left + (a - w) / 2, PreviewPrintRect.Top + (b - h) / 2, w, h);
}

// Restores a picture's proportions by shrinking one side of the frame, so the frame does not grow
// over its neighbours. A 300 x 100 frame for a 200 x 100 picture becomes 200 x 100. Sizes of zero
// are left alone.
void TPreviewForm::CorrectFrameAspect(int pw, int ph, TFrameDraw2 *frame)
{
    const int fw = frame->width(), fh = frame->height();
    if (pw == 0 || ph == 0 || fw == 0 || fh == 0)
        return;
    const double fa = static_cast<double>(fw) / fh, pa = static_cast<double>(pw) / ph;
    // A deviation of up to two percent is accepted, since whole pixels seldom meet the proportions
    // exactly.
    if (fa >= pa * 0.98 && fa <= pa * 1.02)
        return;
    if (pa <= fa)
        frame->resize(pw * fh / ph, fh);
    else
        frame->resize(fw, ph * fw / pw);
}

// Centres on the whole width of the sheet, not on the printable area, and keeps the vertical
// position. A null frame, as when no menu has been opened yet, does nothing.
void TPreviewForm::CenterFrame(TFrameDraw2 *frame)
{
    if (!frame || !frame->parentWidget())
        return;
    frame->move(RoundHalfAway(frame->parentWidget()->width() * 0.5 - frame->width() * 0.5), frame->y());
}

void TPreviewForm::RebuildRecords()
{
    for (auto *p : PagePanels) {
        p->ClearAll();
        p->Initialize();
    }
}

void TPreviewForm::FormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!HasDefaultPrinter()) {
        QApplication::restoreOverrideCursor();
        ShowError(Text(117, "No printer is installed. Please install a printer to print."));
        // The close is queued so that it happens after the showing of the window has finished.
        // This path returns before m_shown is set, so FormClose has no half-built arrangement to
        // store.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    Zoom = 1.0;
    ZoomIn->setEnabled(true);
    ZoomOut->setEnabled(false);
    if (!RegistryKey.empty()) {
        TRegistryPtr reg = OpenRegistry(true);
        // The stored orientation is applied before the page is measured, because it swaps width
        // and height. Without a stored value the printer keeps its own.
        if (const auto landscape = reg ? reg->TryReadBool("Orientation") : std::nullopt)
            SetOrientation(*landscape);
    }
    Landscape = m_printer->pageLayout().orientation() == QPageLayout::Landscape;
    // Each step uses the one before: PageFitting needs the page size, UpdatePrintRect needs the
    // size of the fitted panel, and the frames are then fitted into the rectangle it computes.
    ReadPageMetrics();
    PageFitting();
    UpdatePrintRect();
    FitFrameToPicture(400, 400, GraphFrame);
    FitFrameToPicture(Logo1Bitmap.width(), Logo1Bitmap.height(), Logo1Frame);
    FitFrameToPicture(Logo2Bitmap.width(), Logo2Bitmap.height(), Logo2Frame);
    StatusPanel0->setText(Text(118, "Page 1"));
    m_shown = true;
    RebuildRecords();
    ReadPageMetrics();
    LoadSettings();
    UpdatePrintRect();
    LoadSettings();
    // Remembers where the run information belongs on the first page, for ShowNotesPage1Click to
    // put it back. If it is on the second page, its place is the top left corner, with the height
    // that drawing the text reports.
    if (PanelOf(RunInfoFrame) == PagePanels[0])
        RunInfoPage1Rect = TRect{RunInfoFrame->x(), RunInfoFrame->y(), RunInfoFrame->x() + RunInfoFrame->width(),
                                 RunInfoFrame->y() + RunInfoFrame->height()};
    else if (GraphFrame->y() + GraphFrame->height() != 0)
        RunInfoPage1Rect = TRect{0, 0, RunInfoFrame->width(), DrawRunInfoOnFrame()};
    QApplication::restoreOverrideCursor();
}

void TPreviewForm::FormClose()
{
    // Without m_shown, closing a window that was never laid out would overwrite the stored
    // arrangement.
    if (SaveOnClose && m_shown)
        SaveSettings();
}

void TPreviewForm::CloseFormExecute() { close(); }

void TPreviewForm::Button6Click() { OptionsMenu->popup(QCursor::pos()); }

void TPreviewForm::ShowLogo1Click()
{
    ShowLogo1->setChecked(!ShowLogo1->isChecked());
    Logo1Frame->setParent(PagePanels[0]);
    Logo1Frame->setVisible(ShowLogo1->isChecked());
}

void TPreviewForm::ShowLogo2Click()
{
    ShowLogo2->setChecked(!ShowLogo2->isChecked());
    Logo2Frame->setParent(PagePanels[0]);
    Logo2Frame->setVisible(ShowLogo2->isChecked());
}

void TPreviewForm::ShowGraphClick()
{
    ShowGraph->setChecked(!ShowGraph->isChecked());
    GraphFrame->setVisible(ShowGraph->isChecked());
}

// Loads a picture chosen by the user for logo 1 or 2. A RunPictureDialog callback can replace the
// file dialog; it fills in the name and answers false for cancel, which leaves the logo as it was.
void TPreviewForm::SetLogoClick(int which)
{
    QString fileName;
    const bool ok = RunPictureDialog ? RunPictureDialog(fileName) : [&] {
        fileName = GetOpenFileName(this, QString(), QString(),
                                   QStringLiteral("Pictures (*.bmp *.png *.jpg *.jpeg);;Bitmaps (*.bmp)"));
        return !fileName.isEmpty();
    }();
    if (!ok)
        return;
    QImage &bitmap = which == 1 ? Logo1Bitmap : Logo2Bitmap;
    TFrameDraw2 *frame = which == 1 ? Logo1Frame : Logo2Frame;
    const std::string name = fileName.toStdString();
    // Only a picture that loaded becomes the logo, so a bad file is never saved
    // with the settings to fail again at every start.
    if (!LoadLogo(name, bitmap)) {
        ShowError(Text(121, "Unable to load logo file") + QStringLiteral(": ") + fileName);
        return;
    }
    (which == 1 ? Logo1FileName : Logo2FileName) = name;
    CorrectFrameAspect(bitmap.width(), bitmap.height(), frame);
    // Reshaping the frame changes only its size and sends no move event, so the recorded sizes are
    // refreshed here by hand.
    PagePanels[0]->RefreshSizes(frame);
    frame->update();
}

void TPreviewForm::SetLogo1Click() { SetLogoClick(1); }
void TPreviewForm::SetLogo2Click() { SetLogoClick(2); }

// The action holds the state and the check box follows it. Turning the lock on corrects the frames
// once, straight away; turning it off leaves their sizes alone. The graph may be absent, the logos
// have at least their built-in picture.
void TPreviewForm::LockAspectRatioExecute()
{
    LockAspectRatio->setChecked(!LockAspectRatio->isChecked());
    CheckBox1->setChecked(LockAspectRatio->isChecked());
    if (!LockAspectRatio->isChecked())
        return;
    if (Graph)
        CorrectFrameAspect(Graph->width(), Graph->height(), GraphFrame);
    CorrectFrameAspect(Logo1Bitmap.width(), Logo1Bitmap.height(), Logo1Frame);
    CorrectFrameAspect(Logo2Bitmap.width(), Logo2Bitmap.height(), Logo2Frame);
}

void TPreviewForm::FrameMouseUp(TFrameDraw2 *frame, Qt::MouseButton button, QPoint pos)
{
    const bool info = frame == RunInfoFrame;
    // Set at each release, since one menu serves all the frames and only the run information has a
    // font and a selection to change.
    ChangeRunInformationFont1->setVisible(info);
    SelectRunInformation1->setVisible(info);
    if (button == Qt::RightButton) {
        // The menu opens without waiting for a choice, so its actions run later and find their
        // frame through MenuFrame.
        MenuFrame = frame;
        PopupMenuFrame->popup(frame->mapToGlobal(pos));
    }
}

void TPreviewForm::ActionCenterFrameExecute() { CenterFrame(MenuFrame); }

// Widens the frame to the printable area, then pulls each side back to clear the visible
// neighbours. Top and height stay as they are.
void TPreviewForm::ActionMaxFrameWidthExecute()
{
    TFrameDraw2 *f = MenuFrame;
    if (!f || !f->parentWidget())
        return;
    // QRect's right edge is inclusive, hence the second - 1. With a printable area from 13 to 400
    // the frame covers pixels 14 to 398, just inside the dashed margin.
    QRect cand(QPoint(PreviewPrintRect.Left + 1, f->y()), QPoint(PreviewPrintRect.Right - 1 - 1, f->geometry().bottom()));
    for (QObject *o : f->parentWidget()->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w == f || !w->isVisible())
            continue;
        const QRect in = cand.intersected(w->geometry());
        if (in.isEmpty())
            continue;
        // Only a neighbour entirely to one side limits that side; one that already overlaps the
        // frame horizontally is ignored. Five pixels stay free: a neighbour whose last pixel is
        // 119 puts the left edge at 125, and one that starts at 300 puts the last pixel at 294.
        if (in.right() + 1 < f->x())
            cand.setLeft(in.right() + 1 + 5);
        else if (f->geometry().right() + 1 < in.left())
            cand.setRight(in.left() - 5 - 1);
    }
    f->setGeometry(cand);
}

// Works as ActionMaxFrameWidthExecute does, but vertically: neighbours above and below limit the
// height, and left edge and width are kept.
void TPreviewForm::ActionMaxFrameHeightExecute()
{
    TFrameDraw2 *f = MenuFrame;
    if (!f || !f->parentWidget())
        return;
    QRect cand(QPoint(f->x(), PreviewPrintRect.Top + 1), QPoint(f->geometry().right(), PreviewPrintRect.Bottom - 1 - 1));
    for (QObject *o : f->parentWidget()->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w == f || !w->isVisible())
            continue;
        const QRect in = cand.intersected(w->geometry());
        if (in.isEmpty())
            continue;
        if (in.bottom() + 1 < f->y())
            cand.setTop(in.bottom() + 1 + 5);
        else if (f->geometry().bottom() + 1 < in.top())
            cand.setBottom(in.top() - 5 - 1);
    }
    f->setGeometry(cand);
}

void TPreviewForm::ActionBringFrameToFrontExecute()
{
    if (MenuFrame)
        MenuFrame->raise();
}

void TPreviewForm::ActionSendFrameToBackExecute()
{
    if (MenuFrame)
        MenuFrame->lower();
}

// Stacks the visible frames from top to bottom without changing their sizes, with y as the next
// free row. In an area with top 10 and height 460 the gap is 5: a logo 48 high goes to 11, the
// graph to 59 + 5 = 64, and after a graph 200 high the run information goes to 264 + 5 = 269.
void TPreviewForm::OrganizeClick()
{
    const int gap = RoundHalfAway(PreviewPrintRect.Height() * 0.01);
    int y = PreviewPrintRect.Top + 1;
    for (TFrameDraw2 *logo : {Logo1Frame, Logo2Frame}) {
        // The test is against the page panel and not the screen, so frames on the first page are
        // arranged even while the second page is being viewed.
        if (!logo->isVisibleTo(PagePanels[0]))
            continue;
        logo->move(logo->x(), y);
        CenterFrame(logo);
        y += logo->height();
        PagePanels[0]->RefreshSizes(logo);
    }
    if (GraphFrame->isVisibleTo(GraphFrame->parentWidget())) {
        GraphFrame->move(GraphFrame->x(), y + gap);
        CenterFrame(GraphFrame);
        PagePanels[0]->RefreshSizes(GraphFrame);
        y += gap + GraphFrame->height();
    }
    if (RunInfoFrame->isVisibleTo(RunInfoFrame->parentWidget())) {
        TPreviewPanel *page = PanelOf(RunInfoFrame);
        // On the second page the run information has no frames above it and starts at the top
        // margin.
        RunInfoFrame->move(RunInfoFrame->x(), page == PagePanels[0] ? y + gap : PreviewPrintRect.Top);
        CenterFrame(RunInfoFrame);
        if (page)
            page->RefreshSizes(RunInfoFrame);
    }
    UpdatePrintRect();
}

void TPreviewForm::ShowPageStatus()
{
    StatusPanel0->setText(Text(120, "Page") + QStringLiteral(": %1").arg(CurrentPage + 1));
}

// Brings the run information back to the first page at its remembered place and returns the view
// there. Nothing happens if it is already there. NotesPageChosen is set only for a choice from the
// menu, which keeps calls from code apart from the user's own.
void TPreviewForm::ShowNotesPage1Click(bool fromMenu)
{
    if (PanelOf(RunInfoFrame) == PagePanels[0])
        return;
    if (fromMenu)
        NotesPageChosen = true;
    for (auto *p : PagePanels)
        p->ClearAll();
    ShowNotesPage1->setChecked(true);
    RunInfoFrame->setParent(PagePanels[0]);
    const TRect &r = RunInfoPage1Rect;
    RunInfoFrame->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    RunInfoFrame->show();
    RebuildRecords();
    // The page number is reset before PageFitting, and the second page is hidden once the first is
    // visible. With the information gone from the second page, both page buttons are disabled.
    CurrentPage = 0;
    PageFitting();
    PagePanels[0]->show();
    PagePanels[1]->hide();
    Next->setEnabled(false);
    Prev->setEnabled(false);
    PagePanels[0]->RefreshSizes(GraphFrame);
    PagePanels[0]->RefreshSizes(Logo1Frame);
    PagePanels[0]->RefreshSizes(Logo2Frame);
}

void TPreviewForm::ShowNotesPage2Click(bool fromMenu)
{
    if (PanelOf(RunInfoFrame) == PagePanels[1])
        return;
    if (fromMenu)
        NotesPageChosen = true;
    // The place on the first page is saved while the frame is still there; ShowNotesPage1Click
    // restores it from this rectangle.
    if (PanelOf(RunInfoFrame) == PagePanels[0])
        RunInfoPage1Rect = TRect{RunInfoFrame->x(), RunInfoFrame->y(), RunInfoFrame->x() + RunInfoFrame->width(),
                                 RunInfoFrame->y() + RunInfoFrame->height()};
    const TRect &m = PagePanels[1]->MarginRect;
    RunInfoFrame->setGeometry(m.Left, m.Top, m.Width(), RunInfoFrame->height());
    // The width is set first, because the text is drawn into the frame at that width and the
    // result becomes its height. Ten pixels is the least, so that an empty text still leaves a
    // frame to grab.
    RunInfoFrame->resize(RunInfoFrame->width(), std::max(10, DrawRunInfoOnFrame()));
    for (auto *p : PagePanels)
        p->ClearAll();
    ShowNotesPage2->setChecked(true);
    RunInfoFrame->setParent(PagePanels[1]);
    RunInfoFrame->show();
    Next->setEnabled(true);
    RebuildRecords();
    PageFitting();
}

// CurrentPage counts from 0, and the last page is PageCount - 1. The new page is shown and fitted
// before the old one is hidden, so the window is not left without a page in between.
void TPreviewForm::NextExecute()
{
    if (CurrentPage >= PageCount - 1)
        return;
    ++CurrentPage;
    Prev->setEnabled(true);
    PagePanels[CurrentPage]->show();
    Next->setEnabled(CurrentPage < PageCount - 1);
    PageFitting();
    PagePanels[CurrentPage - 1]->hide();
    ShowPageStatus();
}

// The mirror image of NextExecute; the first page is the limit and switches the Prev button off.
void TPreviewForm::PrevExecute()
{
    if (CurrentPage < 1)
        return;
    --CurrentPage;
    Next->setEnabled(true);
    Prev->setEnabled(CurrentPage != 0);
    PagePanels[CurrentPage]->show();
    PageFitting();
    PagePanels[CurrentPage + 1]->hide();
    ShowPageStatus();
}

void TPreviewForm::PrinterOptions1Click()
{
    if (!HasDefaultPrinter()) {
        ShowError(Text(117, "No printer is installed. Please install a printer to print."));
        return;
    }
    // The arrangement is stored before the dialog opens, so that LoadSettings below can put the
    // frames back on a page whose size or orientation has changed.
    SaveSettings();
    const bool ok = RunPrinterSetupDialog ? RunPrinterSetupDialog(m_printer.get()) : [&] {
        QPageSetupDialog dialog(m_printer.get(), this);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!ok)
        return;
    Landscape = m_printer->pageLayout().orientation() == QPageLayout::Landscape;
    // FormShow reads this value the next time the window opens. With an empty RegistryKey nothing
    // is stored.
    if (!RegistryKey.empty())
        if (TRegistryPtr reg = OpenRegistry(true))
            reg->WriteBool("Orientation", Landscape);
    // UpdatePrintRect reads the new paper size, which PageFitting needs to reshape the panels.
    // Both run again after LoadSettings, so margins and page match the restored arrangement.
    UpdatePrintRect();
    PageFitting();
    MeasureLineHeight();
    LoadSettings();
    UpdatePrintRect();
    PageFitting();
}

void TPreviewForm::PrintNowExecute()
{
    if (!HasDefaultPrinter()) {
        ShowError(Text(117, "No printer is installed. Please install a printer to print."));
        return;
    }
    const bool ok = RunPrintDialog ? RunPrintDialog(m_printer.get()) : [&] {
        QPrintDialog dialog(m_printer.get(), this);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!ok)
        return;
    // The PDF writer writes to a file the user names.
    if (m_printer->outputFormat() == QPrinter::PdfFormat && m_printer->outputFileName().isEmpty()) {
        const QString file = GetSaveFileName(this, QStringLiteral("Print to PDF"), QString(),
                                             QStringLiteral("PDF files (*.pdf)"));
        if (file.isEmpty())
            return;
        m_printer->setOutputFileName(file);
    }
    // The print dialog may have changed paper, orientation or resolution, so the line height and
    // the page rectangles are computed again before PrintPages uses them.
    MeasureLineHeight();
    UpdatePrintRect();
    PageFitting();
    PrintPages();
}

// The boxes are set from the current flags before the callback is attached. The result of exec is
// ignored, because each click has already been applied by SelectionChanged.
void TPreviewForm::SelectRunInfoClick()
{
    TFormSelectRunInfo dialog(this);
    dialog.CheckBoxShowNotes->setChecked(ShowRunInfoNotes);
    dialog.CheckBoxShowMax->setChecked(ShowRunInfoMaxValues);
    dialog.CheckBoxShowTitles->setChecked(ShowRunInfoTitles);
    dialog.OnSelectionChanged = [this](TFormSelectRunInfo *d) { return SelectionChanged(d); };
    dialog.exec();
}

bool TPreviewForm::SelectionChanged(TFormSelectRunInfo *dialog)
{
    // Copies the boxes into the flags and repaints the frame, whose paint handler draws the run
    // information afresh. A null dialog changes nothing.
    if (dialog) {
        ShowRunInfoNotes = dialog->CheckBoxShowNotes->isChecked();
        ShowRunInfoMaxValues = dialog->CheckBoxShowMax->isChecked();
        ShowRunInfoTitles = dialog->CheckBoxShowTitles->isChecked();
        RunInfoFrame->update();
    }
    return true;
}

void TPreviewForm::ActionRunInfoFontExecute()
{
    if (!RunInfoFrame)
        return;
    // The dialog works on a copy, so cancelling leaves the font in use untouched.
    TFont chosen = m_runInfoFont;
    const bool ok = RunFontDialog ? RunFontDialog(chosen) : [&] {
        bool accepted = false;
        const QFont f = QFontDialog::getFont(&accepted, m_runInfoFont.ToQFont(), this);
        if (accepted) {
            chosen.SetName(ToCp1252(f.family()));
            // A negative height gives the character size in pixels. A font defined in points
            // reports no pixel size and is converted at 96 dots per inch: 12 points become 12 x 96
            // / 72 = 16, stored as -16.
            chosen.SetHeight(f.pixelSize() > 0 ? -f.pixelSize() : -std::max(1, f.pointSize() * 96 / 72));
            chosen.SetStyle((f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) |
                            (f.underline() ? fsUnderline : 0) | (f.strikeOut() ? fsStrikeOut : 0));
        }
        return accepted;
    }();
    if (ok)
        m_runInfoFont = chosen;
    // The line height depends on the font, so it is measured again before the frame is repainted.
    MeasureLineHeight();
    RunInfoFrame->update();
}
