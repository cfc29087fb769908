/*
 * Builds and tears down the graph widget, holds its settings and puts its finished picture on the
 * window. Both constructors secure a data holder and then run Construct; the host next sets the
 * registry key, run list and popup menu and calls Loaded, which reads stored colours, styles and
 * label places. The destructor writes the label places back. Many property setters just clear
 * FLayoutValid and leave the redraw to a later pass, while others redraw at once. Drawing goes
 * into the off-screen bitmap FOffscreen, and paintEvent copies that bitmap to the window.
 */
#include "controls/legacy_graph/TRGraph.h"

#include "controls/legacy_graph/MagBox.h"
#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/QMBox.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

#include "platform/vcl/ColorNames.h"

using trgraph::TGphData;

namespace {

// The position in this table is the contract: GetGraphString(1) is the start title, 14 the axis
// button caption, 21 and 22 the box titles. Inserting an entry shifts every index after it, and a
// string provider has to deliver the same order.
const char *const kGraphStrings[TTRGraph::kStringCount] = {
    "NONE", "VELMORA RESEARCH", "&Solid, Thin", "&Solid, Medium", "&Solid, Thick", "&Dashed", "D&otted",
    "Das&h-Dot", "Dash-Do&t-Dot", "Change this channel", "Change this run", "Change all runs", "Line &Style",
    "Line &Color", "AXIS BUTTON", "Select colors for this run", "Max", "Area", "CF", "Smoothing", "Humidity",
    "QuickMove", "Magnifyer", "Select Gear Ratios", "Gear", "Gear Ratio", "Drum", "OK"};

// 24 header bytes plus 256 entries of 4 bytes make 1048; GetPalette reads no further into a longer
// file.
constexpr int kPaletteFileMax = 1048;
constexpr int kPaletteHeader = 24;

// Reads a little-endian 16-bit number, so the bytes 00 03 give 0x300. There is no bounds check:
// the caller must know that at + 1 lies inside the buffer.
uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

} // namespace

TTRGraph::TTRGraph(QWidget *owner) : QWidget(owner)
{
    FData = std::make_unique<TGphData>();
    Construct();
}

TTRGraph::TTRGraph(QWidget *owner, TGphData *data) : QWidget(owner)
{
    // A null pointer gets a fresh holder, because Construct dereferences FData straight away.
    FData.reset(data ? data : new TGphData);
    Construct();
}

// Common part of both constructors. The order matters: FData must exist before its events are
// wired, and the strings must be loaded before the title and button captions are fetched.
void TTRGraph::Construct()
{
    // Tells Qt not to clear the background before painting, so paintEvent has to cover the area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FAFRBaseline = 13.0f;
    FShowAFRBaseline = true;
    FUsePicture = false;
    FColorFree.fill(true);
    FAxisHit = -1;

    FData->FixedRange.fill(false);
    InstallHolderEvents();

    FStrings = std::make_unique<TStringList>();
    // FStringProvider is still empty during construction, so this loads the built-in table. A host
    // that sets a provider has to call LoadStrings again.
    LoadStrings();
    FAxisChannels.fill(0);
    FLayoutChanged = true;

    FMainTitleFont.SetColor(clBlack);
    FMainTitleFont.SetHeight(-10);
    FMainTitleFont.SetName("Verdana");
    FMainTitleFont.SetStyle(0);
    // All fonts start as copies of the main title font; the axis label font then gets its own
    // height, so that line must stay below this one.
    FMultiLabelFont = FAxisBtnFont = FSubTitleFont = FBottomTitleFont = FAxisLabelFont = FCursorFont = FMainTitleFont;
    FAxisLabelFont.SetHeight(-11);

    Radius = 10;
    FNumGraphs = 1;
    FGraphRatio.fill(1.0f);
    FSavedRatio.fill(1.0f);
    FTickLength = 5;

    FMainTitle = GetGraphString(1);
    FSubTitle.clear();
    FBottomTitle.clear();
    AxisButtonIndex = 1;

    for (int a = 0; a < kAxes; ++a) {
        FData->AxisSelection[a] = -1;
        FFormatIndex[a] = 12;
        // View and range start as 0 to 100, which gives each axis a non-empty span before any data
        // arrives.
        FViewMax[a] = FRangeMax[a] = 100;
        FViewMin[a] = FRangeMin[a] = 0;
        auto *b = new TAxisButton(this);
        b->DropdownMenu = nullptr;
        b->Style = pbsDropDown;
        b->setCursor(Qt::ArrowCursor);
        b->SetCaption(GetGraphString(14));
        b->Tag = 0;
        b->hide();
        b->SetColor(clWhite);
        b->SetTransparent(true);
        TFont f = b->GetFont();
        f.SetColor(clBlack);
        b->SetFont(f);
        // Axis 0 keeps the default orientation. Axes 1, 3 and 5 get 900 and axes 2, 4 and 6 get
        // 2700, which in GDI's tenths of a degree is a half turn apart.
        if (a > 0)
            b->SetOrientation(a % 2 == 1 ? 900 : 2700);
        FAxisButtons[a] = b;
        // Capturing the raw pointer works because the button owns this callback and is itself a
        // child of the graph.
        b->OnClick = [this, b](QObject *) { AxisBtnClick(b); };
    }

    resize(320, 320);
    FFontScale = 320.0f;
    // Read back after the resize above, so the drawing size starts in step with the widget.
    FDrawHeight = height();
    FDrawWidth = width();

    FForceBottomTitle = false;
    FShowBanner = false;
    // The field's initial value is true, and SetAutoScaling returns early on an equal value.
    // Clearing it first makes the setter do its work.
    FAutoScaling = false;
    SetAutoScaling(true);
    FShowGraphBmp = false;
    // These flags are assigned directly instead of through their setters, which would draw or
    // raise change events on a half-built graph.
    FShowTickarks = FShowShadow = FForceScale = ShowIdent = FShowNegative = FSnapToScale = true;
    FLayoutValid = DisplayCoordinates = DisplayCursor = VerticalDrag = FCursorActive = FAreaShown = false;
    QuickMove = crsrTypes = crsrTitles = false;
    ZoomMode = zmZoom;

    FMouseState = 0;
    FHoverGraph = -1;
    FDownGraph = -1;
    SetBuffer(0);
    FZoomLevel = -1;

    FCoordBitmap.Canvas().Font.SetName("Arial");
    FCoordBitmap.Canvas().Font.SetHeight(12);

    Magnifyer = false;
    DisplaySmoothing = DisplayCorrectionFactor = true;
    FAreaStart = FAreaEnd = -FLT_MAX;
    // No key is opened yet: FRegistryKey is a public field the host fills in after construction,
    // and Loaded opens it.
    FRegistry = std::make_unique<TRegistry>(HKEY_CURRENT_USER);
    setFocusPolicy(Qt::StrongFocus); // the arrow keys move the data cursor
    setMouseTracking(true);          // the coordinates readout and the splitters follow the pointer
    for (int i = 0; i < 8; ++i) {
        TMultiLabel *l = AddLabel();
        // Labels 1 and 6 start on graph 1, labels 2 and 7 on graph 2, and 0, 3, 4 and 5 on graph
        // 0. Loaded may replace this with a stored graph number.
        l->GraphIndex = i == 1 || i == 6 ? 1 : i == 2 || i == 7 ? 2 : 0;
        l->OnEndDrag = [this](QObject *sender, QObject *target, int x, int y) { LabelMoved(sender, target, x, y); };
    }
}

TTRGraph::~TTRGraph()
{
    // Without a registry key nothing is stored. Registry errors are swallowed below because an
    // exception leaving a destructor would end the program.
    if (!FRegistryKey.empty()) {
        try {
            if (FRegistry->OpenKey(FRegistryKey, true)) {
                for (int n = 0; n < 8 && n < static_cast<int>(FDataLabels.size()); ++n) {
                    const std::string box = "Box" + std::to_string(n);
                    FRegistry->WriteFloat(box + "X", FDataLabels[n]->XPercent);
                    FRegistry->WriteFloat(box + "Y", FDataLabels[n]->YPercent);
                    FRegistry->WriteInteger(box + "Graph", FDataLabels[n]->GraphIndex);
                }
                FRegistry->CloseKey();
            }
        } catch (const ERegistryException &) {
        }
    }
    // The boxes keep their positions under the graph's key: gone before the graph's own parts.
    delete FQuickMoveBox;
    FQuickMoveBox = nullptr;
    delete FMagBox;
    FMagBox = nullptr;
    // Deleted here while the graph's members still exist; left to the QWidget destructor, these
    // children would go only after the members were gone.
    for (TMultiLabel *l : FDataLabels)
        delete l;
    FDataLabels.clear();
    FRegistry.reset();
}

void TTRGraph::InstallHolderEvents()
{
    // Both callbacks capture this graph and live in the holder, so another holder needs the same
    // wiring before its runs are noticed.
    FData->OnAddRun = [this](QObject *sender) { NewRun(sender); };
    FData->OnClearRuns = [this](QObject *sender) { RunsCleared(sender); };
}

// Call it after FRegistryKey, ListView and magBoxPopup are set, since they are read here. A
// repeated call is allowed for: the timer and boxes are created once, and the old list connection
// is dropped before a new one is made.
void TTRGraph::Loaded()
{
    FLayoutRect = Rect(1, 1, width() - 1, height() - 1);
    setDefaultColors();
    for (int k = 0; k < kColorSlots; ++k)
        for (int j = 0; j < 2; ++j) {
            // Every slot gets a default first, so a missing or unreadable registry value leaves a
            // usable colour and a solid line.
            FLineColors[k][j] = FDefaultColors[k][j];
            FLineStyles[k][j] = psSolid;
        }
    if (!FRegistryKey.empty() && FRegistry->OpenKey(FRegistryKey, true)) {
        for (int k = 0; k < kColorSlots; ++k)
            for (int j = 0; j < 2; ++j) {
                // The slot counts from 0 but the side from 1: slot 3, side 1 is stored as
                // DColor3-2 and DStyle3-2.
                const std::string suffix = std::to_string(k) + "-" + std::to_string(j + 1);
                // Colour and style have separate try blocks, so one bad value costs only itself
                // and the loop goes on.
                try {
                    TColor c;
                    if (FRegistry->ValueExists("DColor" + suffix) &&
                        StringToColor(FRegistry->ReadString("DColor" + suffix), c))
                        FLineColors[k][j] = c;
                } catch (const ERegistryException &) {
                }
                try {
                    if (FRegistry->ValueExists("DStyle" + suffix)) {
                        const int s = FRegistry->ReadInteger("DStyle" + suffix);
                        // A style outside the pen styles is taken as solid.
                        FLineStyles[k][j] = s >= psSolid && s <= psInsideFrame ? static_cast<TPenStyle>(s) : psSolid;
                    }
                } catch (const ERegistryException &) {
                }
            }
        // Has to stay between OpenKey and CloseKey, because it reads from whichever key is open.
        ReadLabelPlaces();
        FRegistry->CloseKey();
    }
    FRunIcons.clear();
    FRunIconsExist = false;
    if (ListView) {
        if (!FListViewTimer) {
            FListViewTimer = new QTimer(this);
            FListViewTimer->setInterval(100);
            FListViewTimer->setSingleShot(false);
            connect(FListViewTimer, &QTimer::timeout, this, [this] { ListViewTimerTimer(this); });
        }
        // The timer is only prepared here and left stopped; once started it repeats every 100 ms.
        FListViewTimer->stop();
        // Without this, a second call of Loaded would leave two connections.
        disconnect(m_listSelection);
        m_listSelection = connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] {
            // Qt reports the new selection as a whole: tell each item's change.
            for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = ListView->topLevelItem(i);
                // Column 0 keeps the last reported state under UserRole + 1, and an unset value
                // reads as false. If the selection moves from run A to run B, only those two
                // differ from their marks, so RunSelected is called once for each and not for the
                // other items.
                const bool was = item->data(0, Qt::UserRole + 1).toBool();
                if (was != item->isSelected()) {
                    // The mark is updated before the call, so a selection change made inside
                    // RunSelected does not report this item a second time.
                    item->setData(0, Qt::UserRole + 1, item->isSelected());
                    RunSelected(this, item, item->isSelected());
                }
            }
        });
        FRunIconsExist = true;
    }
    if (!FQuickMoveBox) {
        FQuickMoveBox = new TQMBox(this);
        FQuickMoveBox->hide();
        FQuickMoveBox->SetParentGraph(this);
        FQuickMoveBox->hide();
        FQuickMoveBox->SetTitleBarTitle(GetGraphString(21));
    }
    if (!FMagBox) {
        FMagBox = new TMagBox(this);
        FMagBox->hide();
        FMagBox->SetParentGraph(this);
        FMagBox->hide();
        FMagBox->SetTitle(GetGraphString(22));
        FMagBox->PopupMenu = magBoxPopup;
    }
    FData->ScanAxes();
}

void TTRGraph::ReadLabelPlaces()
{
    for (int n = 0; n < 8 && n < static_cast<int>(FDataLabels.size()); ++n) {
        const std::string box = "Box" + std::to_string(n);
        TMultiLabel *l = FDataLabels[n];
        // Positions in percent of the label's area; a stored value that is not
        // a number leaves the label where it starts, one beyond the area is kept at its edge.
        auto percent = [&](const std::string &name, double &field) {
            try {
                if (FRegistry->ValueExists(name))
                    if (const double v = FRegistry->ReadFloat(name); std::isfinite(v))
                        field = std::clamp(v, 0.0, 100.0);
            } catch (const ERegistryException &) {
            }
        };
        percent(box + "X", l->XPercent);
        percent(box + "Y", l->YPercent);
        try {
            if (FRegistry->ValueExists(box + "Graph")) {
                const int g = FRegistry->ReadInteger(box + "Graph");
                // A graph number outside 0 to 2 is ignored rather than clamped, so the label stays
                // on the graph it was given at construction.
                if (g >= 0 && g <= 2)
                    l->GraphIndex = g;
            }
        } catch (const ERegistryException &) {
        }
    }
}

// --- strings ---

void TTRGraph::LoadStrings()
{
    // The list is filled aside and swapped in only when complete, so a provider that throws leaves
    // the old strings in use. Box titles are refreshed below; the main title and button captions
    // already set keep their text.
    auto strings = std::make_unique<TStringList>();
    if (FStringProvider)
        FStringProvider(strings.get(), kStringCount);
    else
        for (const char *s : kGraphStrings)
            strings->Add(s);
    FStrings = std::move(strings);
    if (FQuickMoveBox)
        FQuickMoveBox->SetTitleBarTitle(GetGraphString(21));
    if (FMagBox)
        FMagBox->SetTitle(GetGraphString(22));
}

std::string TTRGraph::GetGraphString(int i) const
{
    // A provider that delivers too few strings is tolerated: an index beyond the list yields an
    // empty text.
    return FStrings && i >= 0 && i < FStrings->Count() ? (*FStrings)[i] : std::string();
}

// --- palette ---

HPALETTE TTRGraph::PaletteFromBytes(const std::vector<uint8_t> &bytes)
{
    // The size test comes first, so the fixed offsets up to byte 23 are read only when they exist.
    // Version and entry count sit at 20 and 22; the chunk sizes at 4 and 16 are not consulted.
    if (bytes.size() >= kPaletteHeader && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
        std::equal(bytes.begin() + 8, bytes.begin() + 12, "PAL ") &&
        std::equal(bytes.begin() + 12, bytes.begin() + 16, "data") && U16(bytes, 20) == 0x300) {
        const int count = U16(bytes, 22);
        // The entries must all be in the file, not only announced by its header.
        if (count >= 1 && count <= kMaxPaletteEntries &&
            bytes.size() >= static_cast<size_t>(kPaletteHeader + 4 * count)) {
            std::vector<PALETTEENTRY> entries(count);
            for (int i = 0; i < count; ++i) {
                const size_t at = kPaletteHeader + 4 * i;
                entries[i] = PALETTEENTRY{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
            }
            return CreatePalette(0x300, entries);
        }
    }
    // Fallback for anything rejected above: three bits of red, three of green, two of blue, each
    // stretched to 0..255. Index 227 (binary 111 000 11) gives 255, 0, 255; index 37 (001 001 01)
    // gives 36, 36, 85.
    std::vector<PALETTEENTRY> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7),
                                  static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                                  static_cast<uint8_t>((i & 3) * 255 / 3), 0};
    return CreatePalette(0x300, entries);
}

HPALETTE TTRGraph::GetPalette() const
{
    std::vector<uint8_t> bytes;
    // The relative name is looked up in the process's current directory. If the file cannot be
    // opened, the buffer stays empty and the built palette results.
    std::ifstream in("tresko95.pal", std::ios::binary);
    if (in) {
        bytes.resize(kPaletteFileMax);
        in.read(reinterpret_cast<char *>(bytes.data()), kPaletteFileMax);
        // A file shorter than the buffer ends the read early, so the buffer is cut to the bytes
        // that really arrived; PaletteFromBytes relies on that size.
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    }
    return PaletteFromBytes(bytes);
}

// --- small helpers ---

int TTRGraph::Round(double x) { return static_cast<int>(x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5)); }

// Equality within one float epsilon relative to a, so the arguments are not interchangeable in
// every case. Near 100 floats lie about 7.6e-6 apart: the direct neighbour counts as equal, the
// one after it does not. Zero is split off to avoid dividing by it and matches only zero.
bool TTRGraph::CompareFloat(float a, float b)
{
    if (a == 0)
        return b == 0;
    return std::fabs(a - b) / std::fabs(a) <= 1.1920929e-7f;
}

// Box places are fractions from 0 to 1, unlike the label places, which are percentages up to 100.
// A stored 1.4 becomes 1.0; on a false result percent is untouched, so the caller's default
// survives.
bool TTRGraph::ReadBoxPercent(TRegistry &registry, const std::string &name, double &percent)
{
    try {
        if (!registry.ValueExists(name))
            return false;
        const double v = registry.ReadFloat(name);
        if (!std::isfinite(v))
            return false;
        percent = std::clamp(v, 0.0, 1.0);
        return true;
    } catch (const ERegistryException &) {
        return false;
    }
}

// Position 80 in an extent of 320 is stored as 0.25. The fraction is not clamped here but on
// reading, and registry exceptions pass through to the caller.
void TTRGraph::WriteBoxPercent(TRegistry &registry, const std::string &name, double position, double extent)
{
    if (extent == 0 || !std::isfinite(position / extent))
        return;
    registry.WriteFloat(name, position / extent);
}

// --- properties ---

void TTRGraph::SetNumGraphs(int n)
{
    // Clamped before the comparison, so asking for 5 graphs while 3 are shown changes nothing.
    // Zero graphs is a permitted value.
    n = std::clamp(n, 0, 3);
    if (n == FNumGraphs)
        return;
    // Asked only when the count shrinks, and while FNumGraphs still holds the old number.
    if (n < FNumGraphs)
        GetPermissions();
    FNumGraphs = n;
    DoLVIcons();
    update();
    if (FQuickMoveBox)
        FQuickMoveBox->Draw();
    CalculateAxes(FOffscreen.Canvas());
}

void TTRGraph::SetAFRBaseline(float x)
{
    if (x != FAFRBaseline) {
        FAFRBaseline = x;
        ReInit();
    }
}

void TTRGraph::SetIDLabel(int i, const std::string &text)
{
    if (i < 0 || i > 2)
        return;
    if (FIDLabels[i] != text)
        FLayoutValid = false;
    FIDLabels[i] = text;
}

std::string TTRGraph::GetIDLabel(int i) const { return i >= 0 && i <= 2 ? FIDLabels[i] : std::string(); }

void TTRGraph::SetReadOnly(bool b)
{
    if (b == FReadOnly)
        return;
    FReadOnly = b;
    for (TAxisButton *button : FAxisButtons)
        button->setEnabled(!b);
}

void TTRGraph::SetBuffer(int n)
{
    FBuffer = n;
    // The holder keeps its own copy of the buffer, so the two must be changed together through
    // this setter.
    FData->BufferPercent = static_cast<float>(n);
}

void TTRGraph::SetForceScale(bool b)
{
    // The early return also stops recursion: a change handler that sets the same value again ends
    // here. The field is already updated when the event is raised, so a handler reads the new
    // state.
    if (b == FForceScale)
        return;
    FForceScale = b;
    if (FQuickMoveBox)
        FQuickMoveBox->Draw();
    FLayoutValid = false;
    if (OnForceScaleChange)
        OnForceScaleChange(this);
}

void TTRGraph::SetShowNegative(bool b)
{
    if (b == FShowNegative)
        return;
    FShowNegative = b;
    for (int r = 0; r < FData->NumRuns; ++r)
        FData->ScanRun(r);
    FLayoutValid = false;
}

void TTRGraph::SetAutoScaling(bool b)
{
    if (b == FAutoScaling)
        return;
    FAutoScaling = b;
    // Turning automatic scaling on also turns snapping on, and OnSnapToScaleChange then fires
    // before OnAutoScalingChange. Turning it off leaves snapping as it is.
    if (b)
        SetSnapToScale(true);
    FLayoutValid = false;
    if (OnAutoScalingChange)
        OnAutoScalingChange(this);
}

void TTRGraph::SetSnapToScale(bool b)
{
    if (b == FSnapToScale)
        return;
    FSnapToScale = b;
    if (FQuickMoveBox)
        FQuickMoveBox->Draw();
    if (OnSnapToScaleChange)
        OnSnapToScaleChange(this);
}

void TTRGraph::SetShowBanner(bool b)
{
    if (b != FShowBanner) {
        FShowBanner = b;
        FLayoutValid = false;
    }
}

void TTRGraph::SetShowGraphBmp(bool b)
{
    if (b != FShowGraphBmp) {
        FShowGraphBmp = b;
        // Cleared before drawing, so the pass that follows starts with the layout marked stale.
        FLayoutValid = false;
        DrawGraph();
    }
}

void TTRGraph::SetShowTickarks(bool b)
{
    if (b != FShowTickarks) {
        FShowTickarks = b;
        FLayoutValid = false;
        DrawGraph();
    }
}

void TTRGraph::SetShowShadow(bool b)
{
    if (b != FShowShadow) {
        FShowShadow = b;
        FLayoutValid = false;
        DrawGraph();
    }
}

void TTRGraph::SetShowAFRBaseline(bool b)
{
    if (b != FShowAFRBaseline) {
        FShowAFRBaseline = b;
        ReInit();
    }
}

void TTRGraph::SetAxisLabelFont(const TFont &f)
{
    // Fonts are not compared with the old value: each call marks the layout stale, and nothing is
    // drawn until a later pass.
    FAxisLabelFont.Assign(f);
    FLayoutValid = false;
}

void TTRGraph::SetMainTitleFont(const TFont &f)
{
    FMainTitleFont.Assign(f);
    FLayoutValid = false;
}

void TTRGraph::SetSubTitleFont(const TFont &f)
{
    FSubTitleFont.Assign(f);
    FLayoutValid = false;
}

namespace {
// Shared by the six title and label setters below. Setting an equal text keeps the layout valid; a
// new one only marks it stale and draws nothing.
void SetText(std::string &field, const std::string &t, bool &layoutValid)
{
    if (field != t) {
        field = t;
        layoutValid = false;
    }
}
} // namespace

void TTRGraph::SetTitle(const std::string &t) { SetText(FMainTitle, t, FLayoutValid); }
void TTRGraph::SetSubTitle(const std::string &t) { SetText(FSubTitle, t, FLayoutValid); }
void TTRGraph::SetBtmTitle(const std::string &t) { SetText(FBottomTitle, t, FLayoutValid); }
void TTRGraph::LeftLabel(const std::string &t) { SetText(FLeftAxisLabel, t, FLayoutValid); }
void TTRGraph::RightLabel(const std::string &t) { SetText(FRightAxisLabel, t, FLayoutValid); }
void TTRGraph::BottomLabel(const std::string &t) { SetText(FBottomAxisLabel, t, FLayoutValid); }

void TTRGraph::SetBanner(const TBitmap &b) { FBannerImage.Assign(b); }
void TTRGraph::SetWaterMark(const TBitmap &b) { FBackGroundImage.Assign(b); }

// Picks the colour field and, for the five text colours, the font that must follow it. The names
// cross over: cpAxisLabel colours the axis button font, while cpAxisScale colours FAxisLabelFont.
void TTRGraph::SetColor(ColorProperty which, TColor c)
{
    TColor *field = nullptr;
    TFont *font = nullptr;
    switch (which) {
    case cpFade: field = &FColorFade; break;
    case cpBackground: field = &FColorBackground; break;
    case cpBorder: field = &FColorBorder; break;
    case cpFrame: field = &FColorFrame; break;
    case cpGrid: field = &FColorGrid; break;
    case cpGraph: field = &FColorGraph; break;
    case cpShadow: field = &FColorShadow; break;
    case cpTickMarks: field = &FColorTickMarks; break;
    case cpAxisLabel: field = &FColorAxisLabel; font = &FAxisBtnFont; break;
    case cpAxisScale: field = &FColorAxisScale; font = &FAxisLabelFont; break;
    case cpSubTitle: field = &FColorSubTitle; font = &FSubTitleFont; break;
    case cpBottomTitle: field = &FColorBottomTitle; font = &FBottomTitleFont; break;
    case cpMainTitle: field = &FColorMainTitle; font = &FMainTitleFont; break;
    }
    if (!field || *field == c)
        return;
    *field = c;
    // The font has to take the colour before DrawGraph, or the redraw would still use the old one.
    if (font)
        font->SetColor(c);
    DrawGraph();
}

TColor TTRGraph::GetColor(ColorProperty which) const
{
    switch (which) {
    case cpFade: return FColorFade;
    case cpBackground: return FColorBackground;
    case cpBorder: return FColorBorder;
    case cpFrame: return FColorFrame;
    case cpGrid: return FColorGrid;
    case cpGraph: return FColorGraph;
    case cpShadow: return FColorShadow;
    case cpTickMarks: return FColorTickMarks;
    case cpAxisLabel: return FColorAxisLabel;
    case cpAxisScale: return FColorAxisScale;
    case cpSubTitle: return FColorSubTitle;
    case cpBottomTitle: return FColorBottomTitle;
    case cpMainTitle: return FColorMainTitle;
    }
    // Reached only by a value outside the enumeration.
    return clBlack;
}

void TTRGraph::setVisible(bool visible)
{
    // Set before the base call, because showing a widget can deliver a pending resize event at
    // once; that leads through WMSize to DrawGraph, which draws only while this flag is set.
    m_visible = visible;
    QWidget::setVisible(visible);
}

// --- painting ---

void TTRGraph::Paint()
{
    if (!FBottomTitle.empty())
        DrawBottomTitle(FOffscreen.Canvas());
    // Only queues a paintEvent, so the bottom title is already in the bitmap when it gets copied
    // to the window.
    update();
}

void TTRGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Before the first drawing pass there is no picture, and Qt has cleared nothing, so the whole
    // area is filled with the border colour.
    if (FOffscreen.Empty())
        p.fillRect(rect(), ToQColor(FColorBorder));
    else
        p.drawImage(0, 0, FOffscreen.Image());
}

void TTRGraph::resizeEvent(QResizeEvent *) { WMSize(); }

// The picture is rebuilt for the new size rather than stretched. The box pointers are tested
// because a resize can arrive before Loaded has created them.
void TTRGraph::WMSize()
{
    FLayoutValid = false;
    DrawGraph();
    if (FQuickMoveBox)
        FQuickMoveBox->Draw();
    // The magnifier is redrawn only when it is switched on and a data cursor is both active and
    // displayed.
    if (FMagBox && Magnifyer && FCursorActive && DisplayCursor)
        FMagBox->Draw();
}
