/*
 * Lists the core's active channels in a four-column grid and keeps the value and unit cells
 * current from a timer. AddRemoveChannels takes the channels from the channel factory, makes a row
 * for those that pass Listed and stores their names; TmrUpdateTimer finds the channels again by
 * these names and writes what has changed. The constructor does the first fill and
 * WM_CHANNELS_CHANGED repeats it. FormShow starts the timer and hideEvent stops it. The channel
 * list holds borrowed pointers and is walked under its own lock; where the core's lock is needed
 * too, the core's comes first.
 */
#include "shell/TFrmTableView.h"

#include <algorithm>
#include <vector>

#include <QFont>
#include <QHeaderView>
#include <QHideEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/MessageHandler.h"
#include "core/UnitsManager.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Wide enough for the four columns of the simulated dyno's channels
// ("Lambdex 2 Lambda", "RPM x1000") without a horizontal scroll: the unit
// column came after the window's first size of 229 was chosen.
constexpr QSize kClientSize(300, 486);
// A ParamID with the top bit set keeps its channel out of the table: 0x80000005 is left out,
// 0x00000005 may be listed.
constexpr uint32_t kInternalKeyBit = 0x80000000u;
constexpr int kColumnModule = 0;
constexpr int kColumnChannel = 1;
constexpr int kColumnValue = 2;
// The value's unit: a bare number says nothing (engine speed in thousands of
// rpm read as "0.9" at idle).
constexpr int kColumnUnit = 3;
constexpr int kUnitColumnWidth = 40;
const char kNoValue[] = "---";

// Reads fields that other threads may change, so both callers hold the channel's own lock around
// it.
bool Listed(const GenericChannel *channel)
{
    return channel->IsActive() && (channel->ChanID.ParamID & kInternalKeyBit) == 0;
}

} // namespace

TFrmTableView::TFrmTableView(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QString::fromLatin1(kComponentName));
    SetCaption(QStringLiteral("Table View"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kClientSize);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    LstvTable = new QTableWidget(0, 4, this);
    LstvTable->setObjectName(QStringLiteral("LstvTable"));
    LstvTable->setHorizontalHeaderLabels(
        {QStringLiteral("Module"), QStringLiteral("Channel"), QStringLiteral("Value"), QStringLiteral("Unit")});
    LstvTable->verticalHeader()->hide();
    LstvTable->setShowGrid(true);
    LstvTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LstvTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    LstvTable->horizontalHeader()->setSectionsClickable(false);
    LstvTable->horizontalHeader()->setStretchLastSection(true);
    // Row height follows the font: a text height of 13 pixels gives rows of 17.
    LstvTable->verticalHeader()->setDefaultSectionSize(LstvTable->fontMetrics().height() + 4);
    rows->addWidget(LstvTable);

    TmrUpdate = new QTimer(this);
    TmrUpdate->setObjectName(QStringLiteral("TmrUpdate"));
    TmrUpdate->setInterval(kUpdatePeriodMs);
    connect(TmrUpdate, &QTimer::timeout, this, [this] { TmrUpdateTimer(); });

    // Stays null when the form's core is not an HXR_Core, so the methods test Core before using
    // it.
    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmTableView::TFrmTableView");
        if (guard) {
            if (MessageHandler *handler = Core->GetMessageHandler())
                handler->RegisterWindow(Handle());
            m_units = Core->GetUnitsManager();
        }
    }
    if (SkinObject *skin = GetSkin())
        skin->SkinWindow(LstvTable);

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        AddRemoveChannels();
        return 0;
    });
    // First fill. The timer is left stopped while the window is not visible; FormShow starts it.
    AddRemoveChannels();
}

// The channels belong to others, so the list is emptied with false and under its lock.
TFrmTableView::~TFrmTableView()
{
    TmrUpdate->stop();
    KVListLock<GenericChannel> lock(m_channels);
    m_channels.Clear(false);
}

void TFrmTableView::FormShow()
{
    // The first refresh comes one period after showing; until then the cells keep their earlier
    // text.
    TmrUpdate->start();
    if (SkinObject *skin = GetSkin())
        skin->SkinWindow(LstvTable);
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmTableView::FormShow");
        if (guard)
            if (MessageHandler *handler = Core->GetMessageHandler())
                handler->RegisterWindow(Handle());
    }
    TKVForm::FormShow();
}

// Catches hiding by whatever route, not just by FormCloseQuery, so no refresh runs for a window
// nobody sees.
void TFrmTableView::hideEvent(QHideEvent *event)
{
    TKVForm::hideEvent(event);
    TmrUpdate->stop();
}

// Refuses the close and hides instead, so the rows and the message registration survive until the
// next showing. The name is kept in a member and so outlives this call.
void TFrmTableView::FormCloseQuery(bool &canClose)
{
    canClose = false;
    m_closeName = kComponentName;
    setVisible(false);
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, m_closeName);
}

std::string TFrmTableView::ModuleText(uint16_t kind)
{
    // "Unknown" only when the hardware cannot be asked; a kind without a
    // module (a replayed file's channels) is named by its number.
    std::string text = "Unknown";
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmTableView::AddRemoveChannels()");
        if (HardwareManager *hardware = guard ? Core->GetHardwareManager() : nullptr) {
            HardwareManager::ModuleList modules;
            hardware->GetModulesByKind(kind, modules);
            // No module, a null first entry and an empty name all give an empty text, which the
            // test below replaces: kind 7 becomes "Module 7".
            text = !modules.empty() && modules.front() ? modules.front()->GetName() : std::string();
        }
    }
    if (text.empty())
        text = "Module " + std::to_string(kind);
    return text;
}

// Rebuilds the table from nothing rather than comparing old and new channels. If the core's lock
// is not gained, m_channels keeps its contents and the rows are made from those; if there is no
// factory, the list stays empty and so does the table.
void TFrmTableView::AddRemoveChannels()
{
    TmrUpdate->stop();
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmTableView::AddRemoveChannels()");
        if (guard) {
            // Tried again here because the constructor leaves it null when it could not get the
            // core's lock.
            if (!m_units)
                m_units = Core->GetUnitsManager();
            KVListLock<GenericChannel> lock(m_channels);
            m_channels.Clear(false);
            if (ChannelFactory *factory = Core->GetChannelFactory())
                factory->FindMatching(&m_channels, ChannelID(), 0);
        }
    }
    LstvTable->setRowCount(0);
    // Cleared together with the rows: entry i of m_rowNames must always name row i of the grid.
    m_rowNames.clear();
    // The rows are read under the list's lock and filled after it: the module
    // texts take the core's lock, which is always taken before the list's.
    struct Row {
        GenericChannel *channel;
        std::string name;
        uint16_t kind;
    };
    std::vector<Row> rows;
    {
        KVListLock<GenericChannel> lock(m_channels);
        // First and Next keep their place in the list itself, so the list's lock has to cover the
        // whole walk.
        for (GenericChannel *channel = m_channels.First(); channel; channel = m_channels.Next()) {
            std::lock_guard<GenericChannel> channelLock(*channel);
            if (Listed(channel))
                rows.push_back(Row{channel, channel->Name, channel->ChanID.Kind});
        }
    }
    for (const Row &r : rows) {
        const std::string module = ModuleText(r.kind);
        const int row = LstvTable->rowCount();
        LstvTable->insertRow(row);
        auto *moduleItem = new QTableWidgetItem(FromCp1252(module));
        moduleItem->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(r.channel)));
        LstvTable->setItem(row, kColumnModule, moduleItem);
        auto *channelItem = new QTableWidgetItem(FromCp1252(r.name));
        channelItem->setTextAlignment(Qt::AlignCenter);
        LstvTable->setItem(row, kColumnChannel, channelItem);
        auto *valueItem = new QTableWidgetItem(QString::fromLatin1(kNoValue));
        valueItem->setTextAlignment(Qt::AlignCenter);
        LstvTable->setItem(row, kColumnValue, valueItem);
        // An empty item is still needed: item() returns null for a cell without one, and the
        // refresh would then skip the unit.
        LstvTable->setItem(row, kColumnUnit, new QTableWidgetItem());
        // Kept in code page 1252, not as the converted text, because the refresh compares it
        // directly with channel->Name.
        m_rowNames.push_back(r.name);
    }
    FitColumns();
    if (Visible())
        TmrUpdate->start();
}

// Measures first and limits afterwards, so it must run once the rows are filled. A module column
// measured at 30 pixels becomes 50, one at 210 becomes 150 and one at 90 stays; the value column
// has a lower limit only.
void TFrmTableView::FitColumns()
{
    LstvTable->resizeColumnsToContents();
    for (int column : {kColumnModule, kColumnChannel})
        LstvTable->setColumnWidth(column, std::clamp(LstvTable->columnWidth(column), 50, 150));
    LstvTable->setColumnWidth(kColumnValue, std::max(LstvTable->columnWidth(kColumnValue), 50));
    // The unit column takes what the others leave and grows for a long unit.
    LstvTable->setColumnWidth(kColumnUnit, kUnitColumnWidth);
}

// Stops the timer for the length of the pass, so the period counts from the end of one refresh to
// the start of the next. Channels sharing a name all show the first one's value. A row whose
// channel is gone or no longer active finds no match and keeps its last text.
void TFrmTableView::TmrUpdateTimer()
{
    TmrUpdate->stop();
    {
        KVListLock<GenericChannel> lock(m_channels);
        // The smaller count keeps i valid for both the grid and m_rowNames.
        const int rows = std::min(LstvTable->rowCount(), static_cast<int>(m_rowNames.size()));
        int widest = 0;
        for (int i = 0; i < rows; ++i) {
            // Rows go by channel name: the first active channel of that name.
            for (GenericChannel *channel = m_channels.First(); channel; channel = m_channels.Next()) {
                double value = 0.0;
                bool hasValue = false;
                uint32_t unit = 0;
                {
                    // A module task may add or trim samples meanwhile: the
                    // newest is copied under the channel's lock.
                    std::lock_guard<GenericChannel> channelLock(*channel);
                    if (!Listed(channel) || channel->Name != m_rowNames[static_cast<size_t>(i)])
                        continue;
                    // A channel without samples leaves hasValue false, and its cell shows the
                    // "---" text.
                    if (const GenericSample *sample = channel->LastSample()) {
                        value = sample->value;
                        hasValue = true;
                    }
                    unit = channel->Unit;
                }
                std::string text = kNoValue;
                // The unit the value is shown in: the group's display unit,
                // or the channel's own when the value is not converted.
                int32_t shownUnit = static_cast<int32_t>(unit);
                // Without a unit group the value is shown unconverted and the unit cell is left
                // blank.
                UnitGroup *group = m_units ? m_units->FindGroup(static_cast<int32_t>(unit)) : nullptr;
                if (group) {
                    const int32_t target =
                        UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
                    double converted = 0.0;
                    // The result goes to a separate variable, so a failed conversion leaves the
                    // raw value together with the channel's own unit.
                    if (m_units->Convert(value, static_cast<int32_t>(unit), converted, target)) {
                        value = converted;
                        shownUnit = target;
                    }
                }
                // At most two decimals, without trailing zeros: 12.346 reads "12.35" and 3.0 reads
                // "3".
                if (hasValue)
                    text = FormatFloat("0.##", value);
                if (QTableWidgetItem *item = LstvTable->item(i, kColumnUnit)) {
                    const QString label = group ? FromCp1252(m_units->UnitLabel(shownUnit)) : QString();
                    // Comparing first spares an unchanged cell a repaint four times a second.
                    if (item->text() != label) {
                        item->setText(label);
                        // The 12 pixels leave room for the cell's margins: a label 35 pixels wide
                        // needs 47 and so widens a column of 40.
                        const int needed = LstvTable->fontMetrics().horizontalAdvance(label) + 12;
                        if (needed > LstvTable->columnWidth(kColumnUnit))
                            LstvTable->setColumnWidth(kColumnUnit, needed);
                    }
                }
                if (QTableWidgetItem *item = LstvTable->item(i, kColumnValue)) {
                    const QString shown = FromCp1252(text);
                    if (item->text() != shown) {
                        item->setText(shown);
                        // Counts changed texts only. If nothing changed it stays 0, and the 12
                        // compared below cannot exceed a column that FitColumns made at least 50
                        // wide.
                        widest = std::max(widest, LstvTable->fontMetrics().horizontalAdvance(shown));
                    }
                }
                break;
            }
        }
        // A value wider than its column widens the column rather than being cut.
        if (widest + 12 > LstvTable->columnWidth(kColumnValue))
            LstvTable->setColumnWidth(kColumnValue, widest + 12);
    }
    if (Visible())
        TmrUpdate->start();
}
