/*
 * Runs a histogram window: a grid whose row 0 and column 0 hold the axis values, with buttons that
 * choose the X, Y and data channels from one shared popup. Window messages drive it from outside:
 * a new channel list or file rebuilds the popup, and a playing replay adds samples. Choices are
 * kept as popup positions, with -1 for none, and lead to BuildHistogram. The table properties
 * dialog and the TB axes button instead write the headers straight into the grid and then call
 * MakeCellTable, which therefore has to come after the grid has its new size.
 */
#include "views/TAppHistogramView.h"

#include <bit>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/gauges/TKVGradPanel.h"
#include "controls/gauges/TPanelButton.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"

// Must be set before Table Properties can work; while it is empty, or when it returns null, the
// command only shows an error. The caller takes ownership of the returned form and finds its
// controls by object name.
std::function<TForm *(QWidget *owner)> TAppHistogramView::MakeTablePropertiesDialog;

namespace {

constexpr const char *kLockLabel = "TAppHistogramView";
constexpr int kWidth = 793;
constexpr int kHeight = 600;
constexpr int kMinimumSize = 150;
// A TColor holds blue, green and red from the high byte down. 15329769 is 0xE9E9E9, so all three
// bytes are 233 and the order makes no difference for this grey.
constexpr TColor kControlBarColor = 15329769;
constexpr TColor kGradFace = 15790320;
constexpr TColor kGradColor = 7237230;
constexpr TColor kPanel1Color = 16316664;
// Here the byte order matters: red is 0xA6, green 0xCA and blue 0xF0, the reverse of how an RGB
// hex colour is written.
constexpr TColor kSkyBlue = 0xF0CAA6;
constexpr int kColumnWidth = 45;
constexpr int kRowHeight = 18;
constexpr int kMouseSlack = 5;
// A channel whose first 32-bit key has its top bit set is internal to its
// module and never offered.
constexpr uint32_t kInternalChannelBit = 0x80000000u;

// Red sits in the lowest byte, so 0xF0CAA6 becomes QColor(166, 202, 240). Bits above the low 24
// are dropped, so a system colour index would not survive this conversion.
QColor FromTColor(TColor color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void SetBackground(QWidget *widget, TColor color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, FromTColor(color));
    widget->setPalette(palette);
}

// A negative height follows the Windows font convention: it asks for the character height, without
// the internal leading that a positive cell height includes.
TFont TahomaFont(int pixels, bool bold)
{
    TFont font;
    font.SetName("Tahoma");
    font.SetHeight(-pixels);
    font.SetStyle(bold ? fsBold : 0);
    return font;
}

// Small glyph icons for the three tools: a cross, a percent sign, a hash.
QIcon GlyphIcon(const QString &glyph, const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

std::string AfterFirstUnderscore(const std::string &name)
{
    const size_t at = name.find('_');
    return at == std::string::npos ? name : name.substr(at + 1);
}

} // namespace

// BuildForm has to run first, because the later steps use the controls it creates, and the message
// handlers reach the grid and the channel list.
TAppHistogramView::TAppHistogramView(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("AppHistogramView"));
    SetCaption(QStringLiteral("Histogram"));
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(kWidth, kHeight);
    BuildForm();
    SetFormStyle(TFormStyle::fsMDIChild);
    if (MDIHost())
        MDIHost()->resize(kWidth, kHeight);

    // Null when the application's core is not an HXR_Core. The other methods here test core before
    // using it, so the window still opens without one, just with no channels to offer.
    core = dynamic_cast<HXR_Core *>(GetCore());
    Core = core;
    if (core) {
        // The registration is made only if the guard was obtained; otherwise the handler is not
        // told of this window.
        ThreadSafeGuard guard(*core, kLockLabel);
        if (guard)
            if (MessageHandler *handler = core->GetMessageHandler())
                handler->RegisterWindow(Handle());
    }
    RememberBounds();

    channels = std::make_unique<KVListT<GenericChannel>>();
    // This fires textChanged, which BuildForm has already connected, so PercentEditChange runs
    // here and repaints the grid. The grid must therefore exist by now.
    PercentEdit->setText(QStringLiteral("90"));

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        RefreshChannelList();
        return LRESULT{0};
    });
    OnMessage(WM_REPLAY_PLAYING, [this](WindowMessage &) {
        AddCurrentSample();
        return LRESULT{0};
    });
    // The pointer form of any_cast gives null instead of throwing when the message carries another
    // type. Such a message is treated as an empty path, which blanks the shown file name.
    OnMessage(WM_REPLAY_FILE_SELECTED, [this](WindowMessage &m) {
        const auto *selection = std::any_cast<ReplayFileSelection>(&m.data);
        SelectFile(selection ? selection->path : std::string());
        return LRESULT{0};
    });
    // The two parameters carry the bit patterns of 32-bit floats, not whole numbers. Each is cut
    // to its low 32 bits and reinterpreted; an ordinary cast would turn 1.0f, sent as 0x3F800000,
    // into 1065353216.
    OnMessage(WM_MAIN_RESIZED, [this](WindowMessage &m) {
        ProportionalResize(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                           std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
        return LRESULT{0};
    });
}

TAppHistogramView::~TAppHistogramView()
{
    // Unregistered so that no message reaches a window half gone.
    if (ICore *c = GetCore())
        if (MessageHandler *handler = c->GetMessageHandler())
            handler->UnregisterWindow(Handle());
    if (channels)
        channels->Clear(false);
    DeleteCellTable();
    if (timeChannel)
        timeChannel->SourceData = nullptr;
    core = nullptr;
    Core = nullptr;
}

// Widgets are given a parent on creation or through a layout, so Qt deletes them with the form.
// Many get an object name as well, by which findChild can reach them.
void TAppHistogramView::BuildForm()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ControlBar1 = new QWidget(this);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    SetBackground(ControlBar1, kControlBarColor);
    auto *bar = new QHBoxLayout(ControlBar1);
    bar->setContentsMargins(6, 3, 6, 3);
    bar->setSpacing(6);
    layout->addWidget(ControlBar1);

    ButtonUseTBAxes = new QPushButton(QStringLiteral("   Use TB Axes   "), ControlBar1);
    ButtonUseTBAxes->setObjectName(QStringLiteral("ButtonUseTBAxes"));
    connect(ButtonUseTBAxes, &QPushButton::clicked, this, [this] { ButtonUseTBAxesClick(); });
    bar->addWidget(ButtonUseTBAxes);
    ButtonShowAll = new QPushButton(QStringLiteral("Show All"), ControlBar1);
    ButtonShowAll->setObjectName(QStringLiteral("ButtonShowAll"));
    connect(ButtonShowAll, &QPushButton::clicked, this, [this] { ButtonShowAllClick(); });
    bar->addWidget(ButtonShowAll);

    ToolBar1 = new QToolBar(ControlBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    // The action parameter is a reference to the member pointer, so the call fills in the member
    // itself. The button that the toolbar makes for the action is a separate widget and gets the
    // same object name.
    auto addTool = [this](QAction *&action, const char *name, const char *hint, const QString &glyph,
                          const QColor &color, bool checkable, bool down) {
        action = ToolBar1->addAction(GlyphIcon(glyph, color), QString::fromLatin1(hint));
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(QString::fromLatin1(hint));
        action->setCheckable(checkable);
        action->setChecked(down);
        if (QWidget *button = ToolBar1->widgetForAction(action))
            button->setObjectName(QString::fromLatin1(name));
    };
    addTool(ClearDataTool, "ClearDataTool", "Clear all current data", QStringLiteral("\u00D7"), QColor(170, 30, 30),
            false, false);
    addTool(PercentRange, "PercentRange", "Show/Hide Percent Ranges", QStringLiteral("%"), QColor(30, 60, 140), true,
            true);
    addTool(CellFrequencyTool, "CellFrequencyTool", "Show/Hide Cell Frequency", QStringLiteral("#"),
            QColor(30, 110, 40), true, false);
    // triggered is emitted when the user activates an action, not by setChecked, so starting
    // PercentRange in the checked state runs no handler.
    connect(ClearDataTool, &QAction::triggered, this, [this] { ClearDataToolClick(); });
    connect(PercentRange, &QAction::triggered, this, [this] { PercentRangeClick(); });
    connect(CellFrequencyTool, &QAction::triggered, this, [this] { CellFrequencyToolClick(); });
    // The three tools stay in view; the file name gives way first.
    ToolBar1->setMinimumWidth(ToolBar1->sizeHint().width());
    bar->addWidget(ToolBar1);

    Panel2 = new QWidget(ControlBar1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setToolTip(QStringLiteral("Percent allowable error between the data values and the row/column headers"));
    auto *percentRow = new QHBoxLayout(Panel2);
    percentRow->setContentsMargins(0, 0, 0, 0);
    percentRow->setSpacing(4);
    PercentLabel = new QLabel(QStringLiteral("Percent:"), Panel2);
    PercentLabel->setObjectName(QStringLiteral("PercentLabel"));
    PercentEdit = new QLineEdit(Panel2);
    PercentEdit->setObjectName(QStringLiteral("PercentEdit"));
    PercentEdit->setFixedWidth(32);
    percentRow->addWidget(PercentLabel);
    percentRow->addWidget(PercentEdit);
    connect(PercentEdit, &QLineEdit::textChanged, this, [this] { PercentEditChange(); });
    bar->addWidget(Panel2);

    // Builds one hidden step panel and fills in the two member pointers passed by reference. The
    // tag tells StepComboSelect which axis the combo serves: 0 for X, 1 for Y. The activated
    // signal comes only from a user's choice, so filling or presetting a combo in code does not
    // start a rebuild.
    auto stepPanel = [this, bar](QWidget *&panel, QComboBox *&combo, const char *panelName, const char *comboName,
                                 const char *caption, const char *hint, int tag) {
        panel = new QWidget(ControlBar1);
        panel->setObjectName(QString::fromLatin1(panelName));
        panel->setToolTip(QString::fromLatin1(hint));
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new QLabel(QString::fromLatin1(caption), panel));
        combo = new QComboBox(panel);
        combo->setObjectName(QString::fromLatin1(comboName));
        combo->setProperty("Tag", tag);
        row->addWidget(combo);
        // The slot needs its own copy of the pointer, since combo is a reference parameter of this
        // lambda.
        QComboBox *self = combo;
        connect(combo, &QComboBox::activated, this, [this, self] { StepComboSelect(self); });
        panel->setVisible(false);
        bar->addWidget(panel);
    };
    stepPanel(XRangeDivisorPanel, XStepCombo, "XRangeDivisorPanel", "XStepCombo", "X Step:",
              "Attempts to change the number of columns to within +2/-2 of this number", 0);
    stepPanel(YRangeDivisorPanel, YStepCombo, "YRangeDivisorPanel", "YStepCombo", "Y Step:",
              "Attempts to change the number of rows to within +2/-2 of this number", 1);

    FileSelectedLabel = new QLabel(QStringLiteral("File Selected:"), ControlBar1);
    FileSelectedLabel->setObjectName(QStringLiteral("FileSelectedLabel"));
    FileSelectedLabel->setToolTip(QStringLiteral("Current selected file. Changeable in the File Manager"));
    FileSelectedLabel->setFont(TahomaFont(13, true).ToQFont());
    // A long path gives way before the tools do.
    FileSelectedLabel->setMinimumWidth(40);
    FileSelectedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(FileSelectedLabel, 1);

    KVGradPanel1 = new TKVGradPanel(this);
    KVGradPanel1->setObjectName(QStringLiteral("KVGradPanel1"));
    KVGradPanel1->SetColorFace(kGradFace);
    KVGradPanel1->SetColorGrad(kGradColor);
    KVGradPanel1->SetGradDir(gHorizontal);
    KVGradPanel1->SetBevelOuter(bvNone);
    layout->addWidget(KVGradPanel1, 1);
    auto *gradLayout = new QVBoxLayout(KVGradPanel1);
    gradLayout->setContentsMargins(8, 8, 8, 8);

    Panel1 = new QWidget(KVGradPanel1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    SetBackground(Panel1, kPanel1Color);
    gradLayout->addWidget(Panel1);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    XAxisButton = new TPanelButton(Panel1);
    XAxisButton->setObjectName(QStringLiteral("XAxisButton"));
    XAxisButton->setFixedHeight(25);
    XAxisButton->SetFont(TahomaFont(16, true));
    XAxisButton->SetColor(kPanel1Color);
    XAxisButton->SetCaption(" X-Axis");
    XAxisButton->OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { XAxisButtonMouseUp(); };
    panelLayout->addWidget(XAxisButton);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    YAxisButton = new TPanelButton(Panel1);
    YAxisButton->setObjectName(QStringLiteral("YAxisButton"));
    YAxisButton->setFixedWidth(25);
    YAxisButton->SetFont(TahomaFont(16, true));
    YAxisButton->SetColor(kPanel1Color);
    YAxisButton->SetOrientation(900);
    YAxisButton->SetCaption("Y-Axis");
    YAxisButton->OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { YAxisButtonMouseUp(); };
    middle->addWidget(YAxisButton);
    BuildGrid();
    middle->addWidget(KVCustomStringGrid1, 1);
    panelLayout->addLayout(middle, 1);

    DataButton = new TPanelButton(Panel1);
    DataButton->setObjectName(QStringLiteral("DataButton"));
    DataButton->setFixedHeight(41);
    DataButton->SetFont(TahomaFont(32, false));
    DataButton->SetColor(kPanel1Color);
    DataButton->SetCaption("Data:");
    DataButton->OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { DataButtonMouseUp(); };
    panelLayout->addWidget(DataButton);

    ChannelPopup = new QMenu(this);
    ChannelPopup->setObjectName(QStringLiteral("ChannelPopup"));
    // One menu serves all three buttons, so its entries are enabled or disabled anew each time it
    // is about to show, according to chooseFor.
    connect(ChannelPopup, &QMenu::aboutToShow, this, [this] { ChannelPopupPopup(); });
    // Held as a replaceable function. popup returns at once, unlike exec, so the choice arrives
    // later through ChannelMenuItemClick.
    ShowChannelPopup = [](QMenu *menu) { menu->popup(QCursor::pos()); };

    GridPopup = new QMenu(this);
    GridPopup->setObjectName(QStringLiteral("GridPopup"));
    ActionCopy = GridPopup->addAction(QStringLiteral("Copy"));
    ActionCopy->setObjectName(QStringLiteral("ActionCopy"));
    ActionCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    // The shortcut works while the form or one of its children has focus, which is why the action
    // is also added to the form and not just to the menu. ActionCopyExecute then checks that the
    // focus is on the grid.
    ActionCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ActionCopy);
    connect(ActionCopy, &QAction::triggered, this, [this] { ActionCopyExecute(); });
    ActionPaste = GridPopup->addAction(QStringLiteral("Paste"));
    ActionPaste->setObjectName(QStringLiteral("ActionPaste"));
    ActionPaste->setVisible(false);
    ActionPaste->setEnabled(false);
    GridPopup->addSeparator();
    ActionTableProperties = GridPopup->addAction(QStringLiteral("Table Properties"));
    ActionTableProperties->setObjectName(QStringLiteral("ActionTableProperties"));
    connect(ActionTableProperties, &QAction::triggered, this, [this] { ActionTablePropertiesExecute(); });
    KVCustomStringGrid1->PopupMenu = GridPopup;
}

// The counts include the header row and column, so the starting 10 by 10 grid has 9 by 9 data
// cells.
void TAppHistogramView::BuildGrid()
{
    KVCustomStringGrid1 = new TKVCustomStringGrid(Panel1);
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    grid.setObjectName(QStringLiteral("KVCustomStringGrid1"));
    grid.SetColCount(10);
    grid.SetRowCount(10);
    grid.SetDefaultColWidth(kColumnWidth);
    grid.SetDefaultRowHeight(kRowHeight);
    grid.FixedColor = clGray;
    grid.Font() = TahomaFont(13, false);
    grid.TraceColor = clNavy;
    grid.TraceShadowColor = kSkyBlue;
    // The owner-draw event paints every cell whole.
    grid.DefaultDrawing = false;
    grid.OnDrawCell = [this](QObject *, int col, int row, TRect rect, TGridDrawState state) {
        KVCustomStringGrid1DrawCell(col, row, rect, state);
    };
    // The colouring marks the selected rows and columns: every press, drag
    // and release repaints.
    grid.OnMouseDown = [this](QObject *, TMouseButton, TShiftState, int x, int y) {
        RepaintGrid();
        mouseDownX = x;
        mouseDownY = y;
    };
    grid.OnMouseMove = [this](QObject *, TShiftState shift, int x, int y) {
        // A drag repaints only after moving more than 5 pixels in both directions since the last
        // repaint point. From (100, 100), a move to (104, 120) does nothing, while (106, 106)
        // repaints and becomes the new starting point. A straight horizontal or vertical drag is
        // picked up by the repaint on release.
        if ((shift & ssLeft) && std::abs(x - mouseDownX) > kMouseSlack && std::abs(y - mouseDownY) > kMouseSlack) {
            RepaintGrid();
            mouseDownX = x;
            mouseDownY = y;
        }
    };
    grid.OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { RepaintGrid(); };
}

void TAppHistogramView::RepaintGrid()
{
    KVCustomStringGrid1->Invalidate();
}

void TAppHistogramView::SetButtonCaption(TPanelButton *button, const std::string &caption)
{
    button->SetCaption(caption);
    button->update();
}

// Gives the name after the first underscore plus the unit label: "Run1_Power" with the label "Hp"
// becomes "Power (Hp)". The label is that of the group's display unit, not of the channel's own
// unit. Without a units manager, a group or a label, the bare name is returned. RefreshChannelList
// also uses this text to spot duplicates.
std::string TAppHistogramView::DisplayName(const GenericChannel &channel) const
{
    std::string name = AfterFirstUnderscore(channel.Name);
    UnitsManager *units = core ? core->GetUnitsManager() : nullptr;
    if (!units)
        return name;
    if (UnitGroup *group = units->FindGroup(static_cast<int32_t>(channel.Unit))) {
        const std::string label =
            units->UnitLabel(UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
        if (!label.empty())
            name += " (" + label + ")";
    }
    return name;
}

void TAppHistogramView::SelectFile(const std::string &path)
{
    selectedFile = path;
    // Accepts both kinds of slash, so "C:\runs/a.rpl" shows as "a.rpl". A path without any slash
    // is shown whole.
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FileSelectedLabel->setText(QStringLiteral("File Selected: ") + FromCp1252(name));
    RefreshChannelList();
}

// Rebuilds the popup from the current channels, picks defaults for unset choices and drops choices
// that no longer fit. BuildHistogram runs at the end even when there is no core or the guard was
// not obtained.
void TAppHistogramView::RefreshChannelList()
{
    KVCustomStringGrid1->SetTraceOn(false);
    // Steps chosen for the earlier channel list do not carry over to the new one.
    xStep = 0.0;
    yStep = 0.0;
    if (core) {
        ThreadSafeGuard guard(*core, kLockLabel);
        if (guard) {
            // The list is emptied before it is refilled, so no channel from the previous search
            // stays in it.
            channels->Clear(false);
            if (ChannelFactory *factory = core->GetChannelFactory())
                factory->FindMatching(channels.get(), ChannelID(), 2);
            ChannelPopup->clear();
            std::vector<std::string> captions;
            for (GenericChannel *channel = channels->First(); channel; channel = channels->Next()) {
                const std::string caption = DisplayName(*channel);
                // Entries with equal captions could not be told apart in the menu, so only the
                // first is kept: "A_Power" and "B_Power" in the same unit give one entry. A
                // skipped channel takes no popup position, so positions in the popup and in the
                // channel list can differ.
                if (std::find(captions.begin(), captions.end(), caption) != captions.end() ||
                    (channel->ChanID.ParamID & kInternalChannelBit) != 0)
                    continue;
                captions.push_back(caption);
                QString text = FromCp1252(caption);
                // Qt reads a single ampersand in menu text as a shortcut mark, so it is doubled
                // for display. The item's data keeps the plain caption, which is what the buttons
                // show later.
                text.replace(QLatin1Char('&'), QStringLiteral("&&"));
                QAction *item = ChannelPopup->addAction(text);
                item->setData(FromCp1252(caption));
                connect(item, &QAction::triggered, this, [this, item] { ChannelMenuItemClick(item); });
                // The entry just added sits at position entries - 1. Unset choices therefore take
                // the first three entries in the order data, X, Y as positions 0, 1 and 2, while a
                // choice made earlier is left alone.
                const int entries = static_cast<int>(captions.size());
                if (dataIndex == -1 && entries == 1) {
                    SetButtonCaption(DataButton, "Data: " + caption);
                    dataIndex = 0;
                } else if (xIndex == -1 && entries == 2) {
                    SetButtonCaption(XAxisButton, caption);
                    xIndex = 1;
                } else if (yIndex == -1 && entries == 3) {
                    SetButtonCaption(YAxisButton, caption);
                    yIndex = 2;
                }
            }
            // A single channel is not enough to offer, so the menu is left empty and the check
            // below resets any choice. Otherwise Time is added after all channels;
            // ChannelPopupPopup relies on it being last.
            if (ChannelPopup->actions().size() < 2) {
                ChannelPopup->clear();
            } else {
                std::string caption = "Time";
                if (UnitsManager *units = core->GetUnitsManager())
                    if (UnitGroup *group = units->FindGroup(0x60000)) {
                        const std::string label = units->UnitLabel(UnitsManager::MakeUnitId(
                            group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
                        if (!label.empty())
                            caption += " (" + label + ")";
                    }
                QAction *item = ChannelPopup->addAction(FromCp1252(caption));
                item->setObjectName(QStringLiteral("TimeChannel"));
                item->setData(FromCp1252(caption));
                connect(item, &QAction::triggered, this, [this, item] { ChannelMenuItemClick(item); });
            }
            // The codes are 0 for the X axis, 1 for the Y axis and 2 for the data channel.
            chooseFor = 2;
            // Starts at row 0, so the X headers are wiped along with the counts and the Y headers
            // in column 0.
            for (int row = 0; row < KVCustomStringGrid1->GetRowCount(); ++row)
                KVCustomStringGrid1->ClearRow(row);
            const int entries = static_cast<int>(ChannelPopup->actions().size());
            // One position beyond the end resets all three choices. If the popup shrinks to 4
            // entries while yIndex is 5, X and data are cleared too, even if their positions still
            // exist. With an empty popup, any position from 0 up triggers this.
            if (yIndex >= entries || xIndex >= entries || dataIndex >= entries) {
                SetButtonCaption(XAxisButton, " ");
                SetButtonCaption(YAxisButton, " ");
                SetButtonCaption(DataButton, "Data: ");
                xIndex = yIndex = dataIndex = -1;
            }
        }
    }
    BuildHistogram();
}

void TAppHistogramView::XAxisButtonMouseUp()
{
    // Set before the menu opens, because ChannelPopupPopup and ChannelMenuItemClick both read it.
    chooseFor = 0;
    ShowChannelPopup(ChannelPopup);
}

void TAppHistogramView::YAxisButtonMouseUp()
{
    chooseFor = 1;
    ShowChannelPopup(ChannelPopup);
}

void TAppHistogramView::DataButtonMouseUp()
{
    chooseFor = 2;
    ShowChannelPopup(ChannelPopup);
}

// Time can be an axis but not the data channel, so the last entry is disabled when choosing data.
// Everything is enabled first to undo what an earlier opening for data left behind.
void TAppHistogramView::ChannelPopupPopup()
{
    const QList<QAction *> items = ChannelPopup->actions();
    for (QAction *item : items)
        item->setEnabled(true);
    if (chooseFor == 2 && !items.isEmpty())
        items.last()->setEnabled(false);
}

void TAppHistogramView::ChannelMenuItemClick(QAction *item)
{
    // indexOf gives -1 for an action no longer in the menu, and such a click is ignored. The
    // position is what gets stored, so it is valid only until the popup is rebuilt.
    const int position = static_cast<int>(ChannelPopup->actions().indexOf(item));
    if (!item || position < 0 || !item->isEnabled())
        return;
    const std::string choice = ToCp1252(item->data().toString());
    switch (chooseFor) {
    case 1:
        SetButtonCaption(YAxisButton, choice);
        yIndex = position;
        // A step belongs to the channel it was chosen for, so a new axis channel drops it.
        // Changing the data channel keeps both steps.
        yStep = 0.0;
        break;
    case 2:
        SetButtonCaption(DataButton, "Data: " + choice);
        dataIndex = position;
        break;
    case 0:
        SetButtonCaption(XAxisButton, choice);
        xIndex = position;
        xStep = 0.0;
        break;
    default:
        break;
    }
    BuildHistogram();
}

// Accepts whole numbers from 1 to 100 and otherwise puts the last good value back. With 95 in
// force, typing a further 0 gives 950, which is refused, and the box returns to 95. Clearing the
// box also brings the old value back.
void TAppHistogramView::PercentEditChange()
{
    int value = 0;
    if (!TryStrToInt(ToCp1252(PercentEdit->text()), value))
        value = 0;
    if (value >= 1 && value <= 100 && value != percent)
        percent = value;
    // Also normalizes accepted input: "05" sets 5 and is rewritten as "5". Signals are blocked
    // during the rewrite so that it does not call this method again.
    const QString shown = QString::number(percent);
    if (PercentEdit->text() != shown) {
        const QSignalBlocker block(PercentEdit);
        PercentEdit->setText(shown);
    }
    RepaintGrid();
}

void TAppHistogramView::PercentRangeClick()
{
    RepaintGrid();
}

void TAppHistogramView::StepComboSelect(QComboBox *combo)
{
    if (combo->currentIndex() < 0)
        return;
    double step = 0.0;
    // Written as a negated comparison so that a NaN is refused along with zero and negative steps.
    if (!TryStrToFloat(ToCp1252(combo->currentText()), step) || !(step > 0.0))
        return;
    if (combo->property("Tag").toInt() == 1)
        yStep = step;
    else
        xStep = step;
    BuildHistogram();
}

// Copies the selection as tab-separated columns with CR LF between rows and none after the last.
// An empty cell becomes a single space. The bounds are inclusive, so a selection of one cell
// copies just that cell's text.
void TAppHistogramView::ActionCopyExecute()
{
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    if (!grid.hasFocus())
        return;
    const TGridRect selection = grid.GetSelection();
    std::string text;
    for (int row = selection.Top; row <= selection.Bottom; ++row) {
        if (row > selection.Top)
            text += "\r\n";
        for (int col = selection.Left; col <= selection.Right; ++col) {
            if (col > selection.Left)
                text += '\t';
            const std::string cell = grid.GetCell(col, row);
            text += cell.empty() ? std::string(" ") : cell;
        }
    }
    QApplication::clipboard()->setText(FromCp1252(text));
}

// Loads the grid's headers into the dialog and, only when it is closed with OK, writes the edited
// headers back. The grid stays as it was after Cancel or when a control is missing.
void TAppHistogramView::ActionTablePropertiesExecute()
{
    auto fail = [this] {
        MessageBox(Handle(), "Cannot edit table properties. No current table.", "Error!", MB_OK | MB_ICONERROR);
    };
    if (!MakeTablePropertiesDialog) {
        fail();
        return;
    }
    std::unique_ptr<TForm> dialog(MakeTablePropertiesDialog(this));
    if (!dialog) {
        fail();
        return;
    }
    auto edit = [&dialog](const char *name) { return dialog->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    auto preview = [&dialog](const char *name) {
        return dynamic_cast<TStringGrid *>(dialog->findChild<QWidget *>(QString::fromLatin1(name)));
    };
    QLineEdit *xMin = edit("EditXMin"), *xMax = edit("EditXMax"), *xStepEdit = edit("EditXStep");
    QLineEdit *yMin = edit("EditYMin"), *yMax = edit("EditYMax"), *yStepEdit = edit("EditYStep");
    QLineEdit *xCount = edit("EditXElementCount"), *yCount = edit("EditYElementCount");
    TStringGrid *xPreview = preview("StringGridXPreview"), *yPreview = preview("StringGridYPreview");
    if (!xMin || !xMax || !xStepEdit || !yMin || !yMax || !yStepEdit || !xCount || !yCount || !xPreview ||
        !yPreview) {
        fail();
        return;
    }
    TKVCustomStringGrid &grid = *KVCustomStringGrid1;
    // StrToFloat throws EConvertError on a header that is not a number, such as a blank one. That
    // happens before the dialog is shown, so the user gets the error message and the grid is
    // unchanged.
    try {
        if (QWidget *w = dialog->findChild<QWidget *>(QStringLiteral("ComboBoxYChannel")))
            w->setVisible(false);
        if (QWidget *w = dialog->findChild<QWidget *>(QStringLiteral("StaticText1")))
            w->setVisible(false);
        const int rows = grid.GetRowCount(), cols = grid.GetColCount();
        yMin->setText(FromCp1252(grid.GetCell(0, 1)));
        yMax->setText(FromCp1252(grid.GetCell(0, rows - 1)));
        // The step is taken from the first two headers alone: 1000 and 1250 give 250. Uneven
        // spacing further on does not show here.
        yStepEdit->setText(FromCp1252(FloatToStr(StrToFloat(grid.GetCell(0, 2)) - StrToFloat(grid.GetCell(0, 1)))));
        yPreview->SetColCount(rows - 1);
        for (int r = 1; r < rows; ++r)
            yPreview->SetCell(r - 1, 0, grid.GetCell(0, r));
        yCount->setText(QString::number(rows - 1));
        xMin->setText(FromCp1252(grid.GetCell(1, 0)));
        xMax->setText(FromCp1252(grid.GetCell(cols - 1, 0)));
        xStepEdit->setText(FromCp1252(FloatToStr(StrToFloat(grid.GetCell(2, 0)) - StrToFloat(grid.GetCell(1, 0)))));
        xPreview->SetColCount(cols - 1);
        for (int c = 1; c < cols; ++c)
            xPreview->SetCell(c - 1, 0, grid.GetCell(c, 0));
        xCount->setText(QString::number(cols - 1));

        if (dialog->ShowModal() == mrOk) {
            // One line is added for the header, then the total is capped, so surplus preview
            // values at the end are dropped.
            const int newCols = std::min(xPreview->GetColCount() + 1, HistogramTable::kMaxGridLines);
            const int newRows = std::min(yPreview->GetColCount() + 1, HistogramTable::kMaxGridLines);
            grid.SetColCount(newCols);
            grid.SetRowCount(newRows);
            for (int c = 1; c < newCols; ++c)
                grid.SetCell(c, 0, xPreview->GetCell(c - 1, 0));
            for (int r = 1; r < newRows; ++r) {
                grid.SetCell(0, r, yPreview->GetCell(r - 1, 0));
                // The old cell contents belonged to the old headers, so the body is blanked.
                for (int c = 1; c < newCols; ++c)
                    grid.SetCell(c, r, std::string());
            }
            MakeCellTable();
            maxCount = 20;
        }
    } catch (const EConvertError &) {
        fail();
    }
}

// Takes the axis values from the core's axisX and axisY records and selects the channels that
// match them. An axis without a matching channel keeps its caption and channel, but its headers
// are still replaced.
void TAppHistogramView::ButtonUseTBAxesClick()
{
    if (!core)
        return;
    {
        ThreadSafeGuard guard(*core, kLockLabel);
        if (!guard)
            return;
        const HXR_Core::MapAxis &axisX = core->axisX;
        const HXR_Core::MapAxis &axisY = core->axisY;
        auto sameAxis = [](const ChannelID &a, const ChannelID &b) {
            return a.Kind == b.Kind && a.Index == b.Index && a.ParamID == b.ParamID;
        };
        GenericChannel *matchX = nullptr;
        GenericChannel *matchY = nullptr;
        // The whole list is searched, so the last match wins. A channel that matches both axes
        // counts for X only.
        for (GenericChannel *channel = channels->First(); channel; channel = channels->Next()) {
            if (sameAxis(channel->ChanID, axisX.Channel))
                matchX = channel;
            else if (sameAxis(channel->ChanID, axisY.Channel))
                matchY = channel;
        }
        if (matchX) {
            xChannel = matchX;
            SetButtonCaption(XAxisButton, DisplayName(*matchX));
        }
        if (matchY) {
            yChannel = matchY;
            SetButtonCaption(YAxisButton, DisplayName(*matchY));
        }
        // The counts are the map editor's; no more values than the record holds.
        const int xCount = static_cast<int>(std::min<uint32_t>(axisX.Count, HXR_Core::kMaxAxisPoints));
        const int yCount = static_cast<int>(std::min<uint32_t>(axisY.Count, HXR_Core::kMaxAxisPoints));
        TKVCustomStringGrid &grid = *KVCustomStringGrid1;
        // One column more than there are points, because column 0 holds the Y headers; point c - 1
        // goes into column c. With a matching channel the stored value passes through Display
        // first, otherwise it is shown as stored.
        grid.SetColCount(xCount + 1);
        for (int c = 1; c <= xCount; ++c) {
            const double stored = axisX.Points[static_cast<size_t>(c - 1)];
            grid.SetCell(c, 0, FloatToStr(matchX ? Display(*matchX, stored, stored) : stored));
        }
        grid.SetRowCount(yCount + 1);
        for (int r = 1; r <= yCount; ++r) {
            const double stored = axisY.Points[static_cast<size_t>(r - 1)];
            grid.SetCell(0, r, FloatToStr(matchY ? Display(*matchY, stored, stored) : stored));
        }
    }
    // Runs after the guard's scope has ended, once both headers are in the grid. As after the
    // table properties dialog, maxCount goes back to 20 for the new table.
    MakeCellTable();
    maxCount = 20;
}

void TAppHistogramView::FormResize()
{
    RememberBounds();
    update();
}
