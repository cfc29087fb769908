// The preview graph of the run configuration dialog: the latest runs drawn
// on one graph, coloured by run, with their own channel menus, smoothing and
// labels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <QAction>
#include <QCheckBox>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>

#include "app/HXR_Core.h"
#include "controls/gauges/DrawingUtils.h"
#include "controls/graph/TAdvancedGraph.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/UnitsManager.h"
#include "hardware/CorrectionStandard.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "runs/ReplayItem.h"
#include "runs/legacy/Ravel32.h"
#include "views/TAppGraphView.h"
#include "views/TFormRunConfig.h"
#include "views/TManualScalingForm.h"

namespace {

// These shared ids feed MakeUnitId, so the preview names time units exactly as the main graph view
// does.
constexpr int16_t kTimeGroup = TAppGraphView::kTimeGroup;
constexpr int16_t kMillisecondUnit = TAppGraphView::kMillisecondUnit;
constexpr uint16_t kFromFileFlag = 2;
// UpdateLineLabels keeps one row for each of up to twelve runs, and one more row for lines that
// find no row of their own.
constexpr int kRunRows = 12;

// An all-zero id with a null source is what ChannelMenuClick stores for "None" and for time, since
// those two menu entries carry no channel.
bool IsBlank(const ChannelID &id)
{
    return id.Kind == 0 && id.TypeID == 0 && id.Index == 0 && id.ParamID == 0 && id.Source.IsNull();
}

// The same channel, or the fuel-injection controller's pair of equivalent
// channels 16 and 22. A blank choice ("None", time) names no channel.
bool Matches(const ChannelID &chosen, const ChannelID &channel)
{
    // This test comes before Equals, so that a blank choice can't match a channel whose own id
    // happens to be blank.
    if (IsBlank(chosen))
        return false;
    if (chosen.Equals(channel))
        return true;
    // Both ids must be of kind 2; the other fields are not compared here. A choice saved as
    // parameter 16 therefore still finds the channel in a run that recorded it as 22, and the
    // other way round.
    return chosen.Kind == 2 && channel.Kind == 2 &&
           ((chosen.ParamID == 16 && channel.ParamID == 22) || (chosen.ParamID == 22 && channel.ParamID == 16));
}

// Finds the replay item behind a channel. The channel's lock is held for the lookup alone, so a
// caller must not expect to hold it afterwards.
ReplayItem *ItemOf(GenericChannel *channel)
{
    std::lock_guard lock(*channel);
    return GetReplayItem(channel);
}

// Cuts at the first underscore: "Run_Engine_RPM" gives "Engine_RPM", and a name without one comes
// back whole.
std::string AfterUnderscore(const std::string &name)
{
    const size_t u = name.find('_');
    return u == std::string::npos ? name : name.substr(u + 1);
}

std::string FileNamePart(const std::string &path)
{
    // Both separators count, so a path written with backslashes is cut correctly on any platform.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Converts a value from its stored unit to the display unit selected for that unit's group.
// Without a units manager, a known group or a possible conversion the value comes back unchanged,
// so a caller always gets a number it can plot.
double ConvertToDisplay(UnitsManager *units, double value, int32_t unit)
{
    UnitGroup *group = units ? units->FindGroup(unit) : nullptr;
    if (!group)
        return value;
    double result = value;
    // The target id joins the group's own number with its current display unit, so source and
    // target belong to the same group.
    const int32_t display = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    return units->Convert(value, unit, result, display) ? result : value;
}

} // namespace

TColor TFormRunConfig::GetLineColor(int runIndex) { return TAppGraphView::GetLineColor(runIndex); }

// Mind the argument order: the first point, then the time wanted, then the second point.
double TFormRunConfig::Interpolate(double t0, double y0, double t, double t1, double y1)
{
    return TAppGraphView::Interpolate(t0, y0, t, t1, y1);
}

// A plain function pointer can't carry an object, so the dialog hands back the owner it was given.
// That pointer must come from a TFormRunConfig, as in ManualScalingClick; a null owner is ignored.
void TFormRunConfig::SetManualScaling(void *owner, bool flag)
{
    if (owner)
        static_cast<TFormRunConfig *>(owner)->ManualScaling = flag;
}

// Creates both popup menus and keeps the checkable actions in member lists. SetupGraph indexes
// those lists to tick the saved settings, so this has to run first. The channel menu stays empty
// until FillGraph fills it.
void TFormRunConfig::BuildGraphMenu()
{
    PopupMenuChannels = new QMenu(this);
    PopupMenuChannels->setObjectName(QStringLiteral("PopupMenuChannels"));
    PopupMenuGraphOptions = new QMenu(this);
    PopupMenuGraphOptions->setObjectName(QStringLiteral("PopupMenuGraphOptions"));
    // Builds a submenu whose entries exclude one another, since a QActionGroup is exclusive by
    // default. The actions are appended in the order of the titles, so an index into the list is
    // also the position in the menu.
    auto radioMenu = [this](const QString &title, const QStringList &items, std::vector<QAction *> &out) {
        QMenu *menu = PopupMenuGraphOptions->addMenu(title);
        auto *group = new QActionGroup(menu);
        for (const QString &item : items) {
            QAction *a = menu->addAction(item);
            a->setCheckable(true);
            group->addAction(a);
            out.push_back(a);
        }
        return menu;
    };
    radioMenu(QStringLiteral("Mouse Mode"), {QStringLiteral("Zoom"), QStringLiteral("Pan"), QStringLiteral("Pointer")},
              m_mouseItems);
    for (int i = 0; i < 3; ++i)
        connect(m_mouseItems[static_cast<size_t>(i)], &QAction::triggered, this, [this, i] {
            if (i == 0)
                AdvancedGraph1->SetMouseZoom();
            else if (i == 1)
                AdvancedGraph1->SetMousePan();
            else
                AdvancedGraph1->SetMouseNone();
            // The mode is read back from the graph rather than taken from the menu index, so the
            // setting holds a TMouseMode value. SetupGraph uses that value as a menu index too,
            // which needs both orders to agree.
            Settings.MouseMode = static_cast<int32_t>(AdvancedGraph1->GetMouseMode());
        });
    m_cursorItem = PopupMenuGraphOptions->addAction(QStringLiteral("Cursor"));
    m_cursorItem->setCheckable(true);
    connect(m_cursorItem, &QAction::triggered, this, [this](bool on) {
        Settings.CursorShown = on ? 1 : 0;
        AdvancedGraph1->SetShowCursor(on);
    });
    // An explicit request rescales even while manual scaling is on, unlike the automatic rescaling
    // elsewhere in the form, which checks the flag first.
    connect(PopupMenuGraphOptions->addAction(QStringLiteral("Rescale Axes")), &QAction::triggered, this,
            [this] { AdvancedGraph1->AutoScaleAxes(); AdvancedGraph1->update(); });
    m_lockItem = PopupMenuGraphOptions->addAction(QStringLiteral("Lock Axes"));
    m_lockItem->setCheckable(true);
    connect(m_lockItem, &QAction::triggered, this, [this](bool on) {
        Settings.AxesLocked = on ? 1 : 0;
        AdvancedGraph1->SetLockAxesTogether(on);
        // Ranges typed by the user must survive a change of the lock, so the axes are rescaled
        // only when manual scaling is off.
        if (!ManualScaling)
            AdvancedGraph1->AutoScaleAxes();
        AdvancedGraph1->update();
    });
    radioMenu(QStringLiteral("Number Of Graphs"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
              m_graphItems);
    connect(m_graphItems[0], &QAction::triggered, this, [this] { ShowOneGraphMenuClick(); });
    connect(m_graphItems[1], &QAction::triggered, this, [this] { ShowTwoGraphsMenuClick(); });
    connect(m_graphItems[2], &QAction::triggered, this, [this] { ShowThreeGraphsMenuClick(); });
    QMenu *smoothing = radioMenu(QStringLiteral("Smoothing"),
                                 {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5")},
                                 m_smoothItems);
    smoothing->setToolTip(QStringLiteral("Select Smoothing"));
    // The position in this menu is the smoothing level itself, 0 to 5.
    for (int i = 0; i < 6; ++i)
        connect(m_smoothItems[static_cast<size_t>(i)], &QAction::triggered, this, [this, i] { SmoothMenuClick(i); });
    std::vector<QAction *> labels;
    QMenu *display = radioMenu(QStringLiteral("Display"),
                               {QStringLiteral("Min/Max Values"), QStringLiteral("Conditions"), QStringLiteral("Axis Name"),
                                QStringLiteral("File Name"), QStringLiteral("Nothing")},
                               labels);
    display->setToolTip(QStringLiteral("Changes the line labels."));
    // The entry is hidden, not left out, so that the positions after it still line up with the
    // table of modes below.
    labels[2]->setVisible(false);
    // Label modes in menu order: Min/Max is 4, Conditions 8, Axis Name 1, File Name 2, Nothing 0.
    // SetupGraph has the same table for ticking the saved mode, and the two must change together.
    // Mode 16, the area label, has no entry here.
    const uint16_t modes[] = {4, 8, 1, 2, 0};
    for (size_t i = 0; i < labels.size(); ++i)
        connect(labels[i], &QAction::triggered, this, [this, mode = modes[i]] { LabelMenuClick(mode); });
    m_labelItems = labels;
    connect(PopupMenuGraphOptions->addAction(QStringLiteral("Manual Scaling")), &QAction::triggered, this,
            [this] { ManualScalingClick(); });
}

// Connects the graph's buttons and mouse to the menus, then brings graph, menu ticks and LabelMode
// into line with the saved settings. The menu actions must already exist.
void TFormRunConfig::SetupGraph()
{
    AdvancedGraph1->SetGraph1PercentH(1.0);
    AdvancedGraph1->SetXAxisButtonText("None");
    TStringList axisTexts;
    // One text for each possible axis, so that later code can write to a button by axis number
    // whatever the number of graphs.
    for (int a = 0; a < kAxisCount; ++a)
        axisTexts.Add("");
    AdvancedGraph1->SetYAxisButtonsText(axisTexts);
    AdvancedGraph1->OnXAxisButtonClicked = [this](QObject *, TMouseButton, TShiftState, int, int) {
        AdvancedGraph1XAxisButtonClicked();
    };
    AdvancedGraph1->OnYAxisButtonClicked = [this](QObject *, int axis, TMouseButton, TShiftState, int, int) {
        AdvancedGraph1YAxisButtonClicked(axis);
    };
    AdvancedGraph1->OnGraphMouseDown = [this](QObject *, TMouseButton button, TShiftState, int, int, int, double, double) {
        if (button == TMouseButton::mbRight)
            PopupMenuGraphOptions->popup(QCursor::pos());
    };

    // The settings keep one flag for each label mode, and the first one found set wins: file name,
    // axis name, area, min/max, conditions. UpdateLineLabels writes the flags back from LabelMode,
    // so that at most one stays set.
    if (Settings.ShowFileName)
        LabelMode = 2;
    else if (Settings.ShowAxisName)
        LabelMode = 1;
    else if (Settings.ShowAUC)
        LabelMode = 16;
    else if (Settings.ShowMinMax)
        LabelMode = 4;
    else if (Settings.ShowConditions)
        LabelMode = 8;
    else
        LabelMode = 0;
    const uint16_t modes[] = {4, 8, 1, 2, 0};
    // setChecked doesn't emit triggered, so ticking an entry here runs no click handler. With mode
    // 16 no entry is ticked.
    for (size_t i = 0; i < m_labelItems.size(); ++i)
        m_labelItems[i]->setChecked(modes[i] == LabelMode);

    // A saved mode outside 0 to 2 would index past the three menu entries, so it is ignored and
    // the graph keeps the mode it has.
    if (Settings.MouseMode >= 0 && Settings.MouseMode <= 2) {
        AdvancedGraph1->SetMouseMode(static_cast<TMouseMode>(Settings.MouseMode));
        m_mouseItems[static_cast<size_t>(Settings.MouseMode)]->setChecked(true);
    }
    if (Settings.Smoothing >= 0 && Settings.Smoothing <= 5)
        m_smoothItems[static_cast<size_t>(Settings.Smoothing)]->setChecked(true);
    AdvancedGraph1->SetNumGraphs(Settings.GraphCount);
    // Unlike setChecked, trigger also runs the click handler, which sets the pane heights and
    // button texts for that number of graphs. A saved count of 2 triggers entry 1.
    if (Settings.GraphCount >= 1 && Settings.GraphCount <= 3)
        m_graphItems[static_cast<size_t>(Settings.GraphCount - 1)]->trigger();
    // Ticking the entry below does not reach its handler, so the graph has to be told separately.
    // The same holds for the cursor.
    AdvancedGraph1->SetLockAxesTogether(Settings.AxesLocked != 0);
    m_lockItem->setChecked(Settings.AxesLocked != 0);
    AdvancedGraph1->SetShowCursor(Settings.CursorShown != 0);
    m_cursorItem->setChecked(Settings.CursorShown != 0);
    AdvancedGraph1->SetShowKey(LabelMode != 0);
}

// Gives "Time", followed by the display unit in brackets when one is known: a label of "s" makes
// "Time (s)". The plain word is used without a core, when the guard tests false, in channel mode
// 1, or when the unit has no label.
std::string TFormRunConfig::TimeCaption() const
{
    std::string caption = "Time";
    if (!Core)
        return caption;
    ThreadSafeGuard guard(*Core, "TFormRunConfig");
    if (!guard || Core->GetChannelMode() == 1)
        return caption;
    UnitsManager *units = Core->GetUnitsManager();
    if (UnitGroup *group = units ? units->FindGroup(UnitsManager::MakeUnitId(kTimeGroup, 0)) : nullptr) {
        const std::string label =
            units->UnitLabel(UnitsManager::MakeUnitId(kTimeGroup, static_cast<int16_t>(group->GetDisplayUnit())));
        if (!label.empty())
            caption += " (" + label + ")";
    }
    return caption;
}

// The caption for menu, axis button and line name: the channel's name after its first underscore,
// plus the label of the display unit. "Run_Speed" with the label "mph" becomes "Speed (mph)". If
// no unit can be found the name stands alone.
std::string TFormRunConfig::DisplayName(GenericChannel *channel) const
{
    std::string caption = AfterUnderscore(channel->Name);
    if (!Core)
        return caption;
    ThreadSafeGuard guard(*Core, "TFormRunConfig");
    // The units manager is fetched only under a guard that holds; otherwise the null pointer skips
    // the unit part.
    UnitsManager *units = guard ? Core->GetUnitsManager() : nullptr;
    if (UnitGroup *group = units ? units->FindGroup(static_cast<int32_t>(channel->Unit)) : nullptr) {
        const std::string label =
            units->UnitLabel(UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
        if (!label.empty())
            caption += " (" + label + ")";
    }
    return caption;
}

// Tells whether a channel was loaded from one of the preview's runs, by looking for its file path
// in the list of runs. Paths are compared as exact strings. A null channel, a missing list or an
// item without a file gives false.
bool TFormRunConfig::IsPreviewRunChannel(GenericChannel *channel) const
{
    const std::vector<std::string> *runs = PreviewRuns();
    ReplayItem *item = channel ? ItemOf(channel) : nullptr;
    if (!runs || !item || !item->file)
        return false;
    return std::find(runs->begin(), runs->end(), item->file->path) != runs->end();
}

bool TFormRunConfig::XIsTime() const { return m_xIsTime; }

// Collects the channels loaded from files, rebuilds the channel menu from those of the preview
// runs, and puts the saved choices on the axis buttons. Choices not found here stay in Settings,
// so they take effect again once a run with that channel is shown. It ends by redrawing the axes.
void TFormRunConfig::FillGraph()
{
    FileChannels.Clear(false);
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFormRunConfig");
        if (guard)
            if (ChannelFactory *factory = Core->GetChannelFactory())
                factory->FindMatching(&FileChannels, ChannelID{}, kFromFileFlag);
    }
    const std::string timeCaption = TimeCaption();
    PopupMenuChannels->clear();
    const int axesInUse = 2 * AdvancedGraph1->GetNumGraphs();
    bool xMatched = false;
    std::vector<bool> yMatched(kAxisCount, false);
    std::vector<QString> names;
    for (int i = 0; i < FileChannels.Count(); ++i) {
        GenericChannel *channel = FileChannels.Get(i);
        // Channels with a negative ParamID are not offered.
        if (!channel || !IsPreviewRunChannel(channel) || channel->ChanID.ParamID < 0)
            continue;
        const std::string name = DisplayName(channel);
        const QString caption = FromCp1252(name);
        // Several runs usually hold the same channel, and it should appear once: three runs with
        // "Speed (mph)" give one entry, which stands for the first one met. BuildSlotLines still
        // draws the others, as it goes through the channels of the runs and matches by id.
        if (std::any_of(names.begin(), names.end(),
                        [&](const QString &n) { return n.compare(caption, Qt::CaseInsensitive) == 0; }))
            continue;
        names.push_back(caption);
        QAction *item = PopupMenuChannels->addAction(caption);
        // The entry carries a bare pointer that ChannelMenuClick reads later, so the menu has to
        // be refilled when the loaded channels change.
        item->setData(QVariant::fromValue(static_cast<void *>(channel)));
        connect(item, &QAction::triggered, this, [this, item] { ChannelMenuClick(item); });
        if (Matches(Settings.XChannel, channel->ChanID)) {
            AdvancedGraph1->SetXAxisButtonText(name);
            xMatched = true;
        }
        // There is no early exit, because one channel may be chosen on several axes.
        for (int a = 0; a < axesInUse && a < kAxisCount; ++a)
            if (Matches(Settings.YChannels[static_cast<size_t>(a)], channel->ChanID)) {
                AdvancedGraph1->GetYAxisButtonsText()[a] = name;
                yMatched[static_cast<size_t>(a)] = true;
            }
    }
    QAction *time = PopupMenuChannels->addAction(FromCp1252(timeCaption));
    // ChannelMenuClick recognises time by this object name; the caption varies with the display
    // unit.
    time->setObjectName(QStringLiteral("TimeChannel"));
    connect(time, &QAction::triggered, this, [this, time] { ChannelMenuClick(time); });
    QAction *none = PopupMenuChannels->addAction(QStringLiteral("None"));
    none->setObjectName(QStringLiteral("NoChannel"));
    connect(none, &QAction::triggered, this, [this, none] { ChannelMenuClick(none); });

    // An X choice that matches no channel of these runs, a blank one included, falls back to time,
    // so the preview can still draw.
    m_xIsTime = !xMatched;
    if (!xMatched)
        AdvancedGraph1->SetXAxisButtonText(timeCaption);
    for (int a = 0; a < axesInUse && a < kAxisCount; ++a)
        if (!yMatched[static_cast<size_t>(a)])
            AdvancedGraph1->GetYAxisButtonsText()[a] = "None";
    RebuildAllAxes();
}

// Draws the axes in use afresh from the samples. Each graph has a left and a right axis, so two
// graphs use axes 0 to 3.
void TFormRunConfig::RebuildAllAxes()
{
    const int axesInUse = 2 * AdvancedGraph1->GetNumGraphs();
    for (int a = 0; a < axesInUse && a < kAxisCount; ++a)
        BuildSlotLines(a);
    AdvancedGraph1->DrawGraphs();
    AdvancedGraph1->update();
}

// popup returns at once, so the axis clicked is kept in members until ChannelMenuClick reads it.
void TFormRunConfig::AdvancedGraph1YAxisButtonClicked(int axis)
{
    PopupForYAxis = true;
    PopupAxis = axis;
    PopupMenuChannels->popup(QCursor::pos());
}

void TFormRunConfig::AdvancedGraph1XAxisButtonClicked()
{
    PopupForYAxis = false;
    PopupMenuChannels->popup(QCursor::pos());
}

// Stores the chosen channel for the axis whose button opened the menu, then redraws what depends
// on it.
void TFormRunConfig::ChannelMenuClick(QAction *item)
{
    QString caption = item->text();
    // Menu text can hold an ampersand that marks a shortcut key; the first one is taken out so
    // that it does not show on the axis button.
    if (const int amp = caption.indexOf(QLatin1Char('&')); amp >= 0)
        caption.remove(amp, 1);
    // Time and "None" carry no data, so the pointer is null and the stored id is blank.
    auto *channel = static_cast<GenericChannel *>(item->data().value<void *>());
    const ChannelID id = channel ? channel->ChanID : ChannelID{};
    const std::string text = ToCp1252(caption);
    if (PopupForYAxis) {
        if (PopupAxis < 0 || PopupAxis >= kAxisCount)
            return;
        Settings.YChannels[static_cast<size_t>(PopupAxis)] = id;
        AdvancedGraph1->GetYAxisButtonsText()[PopupAxis] = text;
        BuildSlotLines(PopupAxis);
    } else {
        Settings.XChannel = id;
        // Time by the item chosen, never by a channel's name.
        m_xIsTime = item->objectName() == QLatin1String("TimeChannel");
        AdvancedGraph1->SetXAxisButtonText(text);
        // Each line takes its X values from this choice, so a new X channel means rebuilding the
        // axes in use, while a new Y channel touches just its own axis.
        const int axesInUse = 2 * AdvancedGraph1->GetNumGraphs();
        for (int a = 0; a < axesInUse && a < kAxisCount; ++a)
            BuildSlotLines(a);
    }
    if (!ManualScaling)
        AdvancedGraph1->AutoScaleAxes();
    AdvancedGraph1->DrawGraphs();
    AdvancedGraph1->update();
}

// Replaces the lines of one axis: one line for each preview run that has the chosen channel.
// Samples are cut to the run's length and converted to display units; an X channel is resampled at
// the times of the Y samples, so that both arrays pair up by index. Smoothing comes last before
// the points are added.
void TFormRunConfig::BuildSlotLines(int axis)
{
    for (auto it = PreviewLines.begin(); it != PreviewLines.end();) {
        if ((*it)->YAxis == axis) {
            // The graph and PreviewLines both hold the line, so it leaves both, and its id has to
            // be read before the entry is erased. erase returns the next position, which is why
            // the loop advances only in the other branch.
            AdvancedGraph1->RemoveLine((*it)->GetID());
            it = PreviewLines.erase(it);
        } else {
            ++it;
        }
    }
    // This check follows the removal, so without a core the axis is left empty rather than showing
    // old lines.
    if (!Core || axis < 0 || axis >= kAxisCount)
        return;
    KVListT<GenericChannel> current;
    {
        ThreadSafeGuard guard(*Core, "TFormRunConfig");
        if (guard)
            if (ChannelFactory *factory = Core->GetChannelFactory())
                factory->FindMatching(&current, ChannelID{}, kFromFileFlag);
    }
    const bool time = XIsTime();
    const ChannelID chosen = Settings.YChannels[static_cast<size_t>(axis)];
    UnitsManager *units = Core->GetUnitsManager();
    Ravel32 *ravel = Core->GetRavel();

    for (int c = 0; c < FileChannels.Count(); ++c) {
        GenericChannel *y = FileChannels.Get(c);
        // A blank choice matches nothing, so an axis set to "None" ends up without lines.
        if (!y || !IsPreviewRunChannel(y) || !Matches(chosen, y->ChanID))
            continue;
        ReplayItem *yItem = ItemOf(y);
        if (!yItem || !yItem->file)
            continue;
        const ReplayFile &run = *yItem->file;
        ReplayItem *xItem = nullptr;
        GenericChannel *x = nullptr;
        if (!time) {
            // The X channel must come from the same file as the Y channel, or samples of different
            // runs would be paired. The first match ends the search, and a run without such a
            // channel is skipped below.
            for (int k = 0; k < current.Count() && !xItem; ++k) {
                GenericChannel *candidate = current.Get(k);
                ReplayItem *candidateItem = candidate ? ItemOf(candidate) : nullptr;
                if (candidateItem && candidateItem->file && candidateItem->file->path == run.path &&
                    Matches(Settings.XChannel, candidate->ChanID)) {
                    x = candidate;
                    xItem = candidateItem;
                }
            }
            if (!xItem)
                continue;
        }
        const std::string name = DisplayName(y);
        // Sample times count from the start of the run, so only the difference matters: a start of
        // 2000 and a stop of 5000 keep samples from 0 to 3000. A stop before the start gives a
        // negative length, and no sample passes.
        const double length = static_cast<double>(run.stopTime) - static_cast<double>(run.startTime);
        std::vector<float> values, times;
        std::vector<double> rawTimes;
        for (const GenericSample &s : yItem->samples) {
            // Written as a negation so that a time that is not a number is dropped too; every
            // comparison with it is false.
            if (!(s.time >= 0.0 && s.time <= length))
                continue;
            ThreadSafeGuard guard(*Core, "TFormRunConfig");
            if (!guard)
                continue;
            // The three arrays grow together or not at all, which keeps index j pointing at the
            // same sample in each. rawTimes keeps the unconverted time, because the X channel's
            // samples are searched by that.
            values.push_back(static_cast<float>(ConvertToDisplay(units, s.value, static_cast<int32_t>(y->Unit))));
            times.push_back(static_cast<float>(
                ConvertToDisplay(units, s.time, UnitsManager::MakeUnitId(kTimeGroup, kMillisecondUnit))));
            rawTimes.push_back(s.time);
        }
        const size_t n = values.size();
        std::vector<float> xs(n);
        if (!time) {
            const std::vector<GenericSample> &xsamples = xItem->samples;
            for (size_t j = 0; j < n; ++j) {
                const double t = rawTimes[j];
                // Infinity marks a point without a usable X value. It stays in place so that the
                // arrays keep their equal length.
                double v = std::numeric_limits<double>::infinity();
                if (xsamples.size() >= 2) {
                    // The samples must be in order of time. The search starts at the second one,
                    // so k is at least 1 and k - 1 is a valid index. With samples at 0, 100 and
                    // 200, a time of 150 gives k = 2 and the pair 100 and 200.
                    auto at = std::lower_bound(xsamples.begin() + 1, xsamples.end(), t,
                                               [](const GenericSample &s, double when) { return s.time < when; });
                    size_t k = static_cast<size_t>(at - xsamples.begin());
                    // A sample at exactly this time is taken as it stands. The first sample needs
                    // its own test below, because the search skips it.
                    if (k < xsamples.size() && xsamples[k].time == t && std::isfinite(xsamples[k].value)) {
                        v = xsamples[k].value;
                    } else if (xsamples[0].time == t && std::isfinite(xsamples[0].value)) {
                        v = xsamples[0].value;
                    } else {
                        // A time past the last sample uses the last pair: for samples at 0, 100
                        // and 200, a time of 250 gives k = 3, which is brought back to 2. A time
                        // before the first sample uses the first pair.
                        if (k >= xsamples.size())
                            k = xsamples.size() - 1;
                        const GenericSample &a = xsamples[k - 1], &b = xsamples[k];
                        if (std::isfinite(a.time) && std::isfinite(a.value) && std::isfinite(b.time) &&
                            std::isfinite(b.value) && std::isfinite(t))
                            v = Interpolate(a.time, a.value, t, b.time, b.value);
                    }
                }
                // Infinity is passed on unconverted, so the mark survives the change of units.
                xs[j] = std::isfinite(v) ? static_cast<float>(ConvertToDisplay(units, v, static_cast<int32_t>(x->Unit)))
                                         : std::numeric_limits<float>::infinity();
            }
        }
        // X and Y channels get the same smoothing level, so that neither lags behind the other; a
        // time axis is left as it is. This must come before the arrays are copied into the line.
        if (ravel && n > 0) {
            ravel->SmoothChannel(values.data(), static_cast<uint32_t>(n), Settings.Smoothing);
            if (!time)
                ravel->SmoothChannel(xs.data(), static_cast<uint32_t>(n), Settings.Smoothing);
        }
        TLineData *line = AdvancedGraph1->AddLine();
        line->Pen.Style = psSolid;
        TColor colour = GetLineColor(run.fileNumber);
        // Lines of a right-hand axis are lighter than the left's.
        if (axis % 2 == 1)
            colour = AdjustColorBrightness(colour, 0.65f);
        line->Pen.Color = colour;
        line->YAxis = axis;
        line->Info = run.path;
        line->Name = name;
        // UpdateLineLabels finds the line's run through this pointer, so the item has to stay
        // alive as long as the line is on the graph.
        line->UserData = yItem;
        for (size_t j = 0; j < n; ++j)
            line->AddPointData(time ? times[j] : xs[j], values[j], times[j]);
        line->SetNumData(static_cast<int>(n));
        AdvancedGraph1->HoldUpdates = false;
        AdvancedGraph1->ShowLine(line->GetID());
        PreviewLines.push_back(line);
        if (!ManualScaling)
            AdvancedGraph1->AutoScaleAxes();
    }
    current.Clear(false);
    // Labels combine lines of the same run and pane, so they are worked out again after the whole
    // axis is rebuilt.
    UpdateLineLabels();
}

// Writes the key texts for the current LabelMode. The graph's lines are first sorted into a table
// with a row for each run and a column for each axis; then the left and right lines of each pane
// share one text, so the run's file name is not repeated.
void TFormRunConfig::UpdateLineLabels()
{
    std::vector<std::string> rows;
    std::array<std::array<TLineData *, kAxisCount>, kRunRows + 1> table{};
    for (const auto &owned : AdvancedGraph1->Lines) {
        TLineData *line = owned.get();
        // Cleared on each line first, because a line whose text is merged into its neighbour's
        // gets none below.
        line->KeyText.clear();
        auto *item = static_cast<ReplayItem *>(line->UserData);
        // The extra last row takes lines without a run, and those of further runs once the twelve
        // rows are taken.
        size_t row = kRunRows;
        if (item && item->file) {
            auto it = std::find(rows.begin(), rows.end(), item->file->path);
            if (it != rows.end())
                row = static_cast<size_t>(it - rows.begin());
            else if (rows.size() < kRunRows) {
                rows.push_back(item->file->path);
                row = rows.size() - 1;
            }
        }
        if (line->YAxis >= 0 && line->YAxis < kAxisCount)
            table[row][static_cast<size_t>(line->YAxis)] = line;
    }
    // Comparing against one mode leaves at most one flag set, which is the form SetupGraph reads
    // back.
    Settings.ShowFileName = (LabelMode == 2);
    Settings.ShowAxisName = (LabelMode == 1);
    Settings.ShowAUC = (LabelMode == 16);
    Settings.ShowMinMax = (LabelMode == 4);
    Settings.ShowConditions = (LabelMode == 8);
    Settings.KeyShown = LabelMode != 0 ? 1 : 0;
    AdvancedGraph1->SetShowKey(LabelMode != 0);
    const std::string standard = CorrectionStandard(Core ? Core->GetCorrectionStandard() : 1).name;

    for (auto &row : table)
        for (size_t pane = 0; pane < 3; ++pane) {
            // Pane 1, for example, takes axes 2 and 3. If the left axis has no line, the right one
            // moves into its place and carries the text.
            TLineData *first = row[2 * pane], *second = row[2 * pane + 1];
            if (!first) {
                first = second;
                second = nullptr;
            }
            if (!first)
                continue;
            auto *item = static_cast<ReplayItem *>(first->UserData);
            const ReplayFile *run = item ? item->file : nullptr;
            std::string text;
            bool written = false;
            // Any mode but 0 begins with the file name. Mode 2 has no branch below, so the file
            // name is its whole label.
            if (LabelMode != 0 && run) {
                text = FileNamePart(run->path);
                written = true;
            }
            if (LabelMode == 1 && !first->Name.empty()) {
                if (written)
                    text += ": ";
                text += AfterUnderscore(first->Name);
                // With a run, both names go into the first line's text, as in "a.run: Speed,
                // Torque". Without one there is no common heading, so the second line gets its own
                // text.
                if (second) {
                    if (run)
                        text += ", " + AfterUnderscore(second->Name);
                    else
                        second->KeyText = AfterUnderscore(second->Name);
                }
                written = true;
            } else if (LabelMode == 16) {
                if (written)
                    text += " || ";
                text += "AUC: " + FormatFloat("0", first->Area);
                written = true;
                Settings.AUCStart = static_cast<float>(AdvancedGraph1->AUCStartX);
                Settings.AUCEnd = static_cast<float>(AdvancedGraph1->AUCEndX);
            } else if (LabelMode == 4) {
                // The extremes are worked out from the points first, so that GetYMax reads a
                // current value.
                first->FindMinMax();
                if (written)
                    text += ": ";
                text += "Max " + AfterUnderscore(first->Name) + " = " + TAppGraphView::MaxText(first->GetYMax());
                if (second) {
                    second->FindMinMax();
                    const std::string max =
                        "Max " + AfterUnderscore(second->Name) + " = " + TAppGraphView::MaxText(second->GetYMax());
                    if (run)
                        text += ", " + max;
                    else
                        second->KeyText = max;
                }
                written = true;
            } else if (LabelMode == 8) {
                // A pressure of zero is taken to mean that the run has no recorded conditions.
                if (run && run->airPressure != 0.0) {
                    if (written)
                        text += ": ";
                    // The temperature is turned from Celsius into Fahrenheit, so 25 shows as 77.
                    // The degree sign is a separate literal because an F right after it would be
                    // read as another hexadecimal digit.
                    text += FormatFloat("0.##", run->airTemperature * 1.8 + 32.0) + " \xB0" + "F, " +
                            FormatFloat("0.##", run->airPressure) + " in.-Hg, Humidity: " +
                            FormatFloat("0.##", run->humidity) + " %, " + standard + ": " +
                            FormatFloat("0.##", run->correctionFactor);
                } else if (written) {
                    text += ": No Conditions";
                }
            }
            first->KeyText = text;
        }
    AdvancedGraph1->update();
}

// Goes to a single pane: removes lines on axes 2 and above, gives the first pane the full height
// and saves the count.
void TFormRunConfig::ShowOneGraphMenuClick()
{
    for (auto it = PreviewLines.begin(); it != PreviewLines.end();) {
        if ((*it)->YAxis >= 2) {
            AdvancedGraph1->RemoveLine((*it)->GetID());
            it = PreviewLines.erase(it);
        } else {
            ++it;
        }
    }
    AdvancedGraph1->SetGraph1PercentH(1.0);
    AdvancedGraph1->SetGraph2PercentH(0.0);
    AdvancedGraph1->SetGraph3PercentH(0.0);
    AdvancedGraph1->SetNumGraphs(1);
    Settings.GraphCount = 1;
    TStringList &texts = AdvancedGraph1->GetYAxisButtonsText();
    // A shown axis without a text reads "None"; buttons of hidden panes are blanked. The shown
    // axes keep the channel names they have.
    for (int a = 0; a < texts.Count() && a < kAxisCount; ++a)
        texts[a] = a < 2 ? (texts[a].empty() ? "None" : texts[a]) : "";
    AdvancedGraph1->update();
}

// The same steps for two panes of equal height: axes 0 to 3 keep their lines, axes 4 and 5 lose
// theirs.
void TFormRunConfig::ShowTwoGraphsMenuClick()
{
    for (auto it = PreviewLines.begin(); it != PreviewLines.end();) {
        if ((*it)->YAxis >= 4) {
            AdvancedGraph1->RemoveLine((*it)->GetID());
            it = PreviewLines.erase(it);
        } else {
            ++it;
        }
    }
    AdvancedGraph1->SetGraph1PercentH(0.5);
    AdvancedGraph1->SetGraph2PercentH(0.5);
    AdvancedGraph1->SetGraph3PercentH(0.0);
    AdvancedGraph1->SetNumGraphs(2);
    Settings.GraphCount = 2;
    TStringList &texts = AdvancedGraph1->GetYAxisButtonsText();
    for (int a = 0; a < texts.Count() && a < kAxisCount; ++a)
        texts[a] = a < 4 ? (texts[a].empty() ? "None" : texts[a]) : "";
    AdvancedGraph1->update();
}

// Three panes show all six axes, so no line has to go. The heights 0.34, 0.33 and 0.33 add up to
// the whole.
void TFormRunConfig::ShowThreeGraphsMenuClick()
{
    AdvancedGraph1->SetGraph1PercentH(0.34);
    AdvancedGraph1->SetGraph2PercentH(0.33);
    AdvancedGraph1->SetGraph3PercentH(0.33);
    AdvancedGraph1->SetNumGraphs(3);
    Settings.GraphCount = 3;
    TStringList &texts = AdvancedGraph1->GetYAxisButtonsText();
    for (int a = 0; a < texts.Count() && a < kAxisCount; ++a)
        if (texts[a].empty())
            texts[a] = "None";
    AdvancedGraph1->update();
}

// The lines are built again from the original samples, so levels don't pile up: going from 5 to 1
// gives level 1, not a smoothing of smoothed data.
void TFormRunConfig::SmoothMenuClick(int level)
{
    Settings.Smoothing = level;
    RebuildAllAxes();
}

// The points stay as they are, so only the key texts are rewritten.
void TFormRunConfig::LabelMenuClick(uint16_t mode)
{
    LabelMode = mode;
    UpdateLineLabels();
}

// The dialog works directly on the preview's graph and reports the state of its box through
// SetManualScaling. Graph, callback and tick must be set before ShowModal, because the dialog
// fills its edits from them when it is shown.
void TFormRunConfig::ManualScalingClick()
{
    TManualScalingForm dialog(this);
    dialog.Graph = AdvancedGraph1;
    dialog.OnManualScaling = &TFormRunConfig::SetManualScaling;
    dialog.CallbackOwner = this;
    dialog.CheckBoxManualScaling->setChecked(ManualScaling);
    dialog.ShowModal();
}
