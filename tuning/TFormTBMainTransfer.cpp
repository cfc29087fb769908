// The map editor's transfers with the device beyond reading the whole map:
// sending the map (a cell write, or a full write that first fits the map into
// the device's map positions), sending and reading the shown table, and the
// helpers that fit positions. While a transfer runs the editor's actions and
// grid are disabled and map-changing messages wait: the please-wait window
// and the message boxes process pending messages, and nothing may change or
// replace the map being written.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/MapTransfer.h"
#include "fuelmodule/ValueCoding.h"
#include "fuelmodule/ui/TFormPleaseWait.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/SysUtils.h"
#include "tuning/EditorPrompt.h"
#include "tuning/TFormMapPositionSelect.h"
#include "tuning/TFormTBMain.h"
#include "tuning/TransferScope.h"

namespace {

// The device's engine-speed channel.
constexpr uint32_t kEngineSpeedCode = 11;

// Runs a write with the please-wait window up; the write's status pairs go to
// its two status lines.
uint16_t WithPleaseWait(const std::function<uint16_t(const KR5StatusCallback &)> &write)
{
    // The window has no parent and belongs to this call, so it is destroyed on return whatever the
    // write's result. The write runs synchronously, which keeps the raw pointer captured by the
    // status callback valid while `write` can use it.
    auto wait = std::make_unique<TFormPleaseWait>(nullptr);
    wait->show();
    wait->raise();
    // Lets the window paint before the write takes over the thread. Other pending events run here
    // too, so both callers in ActionSendMapExecute hold a TransferScope at this point.
    QApplication::processEvents();
    TFormPleaseWait *window = wait.get();
    const KR5StatusCallback status = [window](void *, const std::string &text1, const std::string &text2) {
        window->SetStatus(text1, text2);
    };
    const uint16_t result = write(status);
    wait->close();
    return result;
}

// A combined map holding the open map at the chosen position and what is
// left of the device's map (may be null) at the other.
std::unique_ptr<KR5Map> CombineAt(int32_t chosen, KR5Map &open, KR5Map *other)
{
    // The object the call is made on supplies position 1. With chosen 2 the device's remainder
    // leads and the open map follows; with chosen 1 it is the other way round.
    if (other)
        return chosen == 1 ? open.CombinePositions(other) : other->CombinePositions(&open);
    // Nothing is left of the device's map, so the open map is wrapped alone and renumbered if it
    // should sit at position 2. A failed renumbering gives null, which the caller reports as a
    // refused send instead of writing the map at the wrong position.
    std::unique_ptr<KR5Map> alone = open.CombinePositions(nullptr);
    if (alone && chosen == 2 && alone->SetPositionNumber(2) != 0)
        alone.reset();
    return alone;
}

} // namespace

void TFormTBMain::BuildTransferActions()
{
    ActionSendMap->setShortcut(QKeySequence(Qt::Key_F5));
    ActionSendTable->setShortcut(QKeySequence(Qt::Key_F6));
    ActionGetTable->setShortcut(QKeySequence(Qt::Key_F8));
    for (QAction *a : {ActionGetMap, ActionSendMap, ActionSendTable, ActionGetTable, ActionOpenMap, ActionSaveMap}) {
        a->setToolTip(a->text());
        // These shortcuts work only while focus is in the widget holding the action or in one of
        // its children, so F5, F6 and F8 don't reach the device from another window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(true);
    }
    connect(ActionSendMap, &QAction::triggered, this, [this] { ActionSendMapExecute(); });
    connect(ActionSendTable, &QAction::triggered, this, [this] { ActionSendTableExecute(); });
    connect(ActionGetTable, &QAction::triggered, this, [this] { ActionGetTableExecute(); });
    connect(ActionOpenMap, &QAction::triggered, this, [this] { ActionOpenMapExecute(); });
}

// Any raised flag makes Send Map write the whole map and makes Send Table offer that full send
// instead. Index 3 stays untouched because it stands for config changes, which
// ActionSendMapExecute asks about separately. A successful full write clears the flags.
void TFormTBMain::MarkLayoutChanged()
{
    layoutChanged[0] = layoutChanged[1] = layoutChanged[2] = true;
}

// Call this right after `map` has been given another object, before anything else uses the table
// pointers: they are plain pointers into the old map and dangle once it is destroyed.
void TFormTBMain::MapReplaced()
{
    // The shown table, a value being typed and the trace marks belong to the
    // tables of the map that went.
    currentTable = nullptr;
    // Cleared before the grid's editor is closed, so whatever the closing sets off finds no table
    // of the old map to write into.
    editTable = nullptr;
    StringGrid1->SetEditorMode(false);
    RefreshTableTree();
    BindTraceChannels();
}

// A true result tells the caller to stop handling the message: a copy is queued and comes back
// through WndProc when RunDeferredMessages runs. False means nothing was stored and the message
// should be handled now.
bool TFormTBMain::DeferDuringTransfer(const WindowMessage &message)
{
    if (!transferRunning)
        return false;
    deferredMessages.push_back(message);
    return true;
}

// Delivers queued messages in arrival order. The running flag is tested again on each pass because
// a delivered message may itself start a transfer; what is left then waits for a later call.
void TFormTBMain::RunDeferredMessages()
{
    while (!transferRunning && !deferredMessages.empty()) {
        // Taken out of the queue before it is dispatched. WndProc can lead to a nested call of
        // this method, which would otherwise deliver the same message a second time.
        WindowMessage message = std::move(deferredMessages.front());
        deferredMessages.erase(deferredMessages.begin());
        WndProc(message);
    }
}

// ActionSendMapExecute hands this to WriteMap as a callback. It just raises a flag, so it does no
// work in the middle of a write.
void TFormTBMain::MarkDeviceChanged()
{
    deviceChanged = true;
}

namespace {

// Two null axes are equal and a null never equals a real axis; otherwise the contents decide,
// since two maps hold separate axis objects.
bool SameAxis(const axisInfo_t *a, const axisInfo_t *b) { return a == b || (a && b && *a == *b); }

// The tables, their axes and cells, the notes and the records a send writes.
bool SameMapContent(const KR5Map &a, const KR5Map &b)
{
    // The table counts must match before the loop below, which indexes both lists with the same i.
    if (a.tables.size() != b.tables.size() || a.notes != b.notes || a.deviceRecord != b.deviceRecord ||
        a.mapRecord != b.mapRecord || a.fuelConfig != b.fuelConfig || a.boostConfig != b.boostConfig ||
        a.crankConfig != b.crankConfig || a.clampConfig != b.clampConfig)
        return false;
    for (size_t i = 0; i < a.tables.size(); ++i) {
        const KR5Table &x = *a.tables[i];
        const KR5Table &y = *b.tables[i];
        // The default axis is a member of its own map, so its address differs between maps; the
        // test is therefore whether each table points at its own map's default. A default axis and
        // a separate axis with equal values count as different. Cells are compared only once both
        // tables are known to have data.
        if (!(x.header == y.header) || !SameAxis(x.xAxis, y.xAxis) ||
            (x.yAxis == &a.defaultAxis) != (y.yAxis == &b.defaultAxis) || !SameAxis(x.yAxis, y.yAxis) ||
            (x.data == nullptr) != (y.data == nullptr) || (x.data && !(*x.data == *y.data)))
            return false;
    }
    return true;
}

} // namespace

// Stores a snapshot for DeviceHoldsOpenMap to compare later edits against. The device info is kept
// with it, so connecting a different device does not pass for the one that took the map.
void TFormTBMain::RememberSentMap()
{
    map->CopyMap(m_sentMap);
    m_sentDeviceInfo = deviceInfo;
}

void TFormTBMain::ForgetSentMap()
{
    m_sentMap.reset();
    m_sentDeviceInfo.clear();
}

// Answers from the remembered send without reading the device. An empty deviceInfo gives false,
// and the full content comparison comes last because it is the costly part. An edit that is undone
// makes the result true again.
bool TFormTBMain::DeviceHoldsOpenMap() const
{
    return m_sentMap && map && !deviceInfo.empty() && deviceInfo == m_sentDeviceInfo &&
           SameMapContent(*m_sentMap, *map);
}

// Checks the text in the grid, not the stored cells, and stops at the first bad one so that a
// single message appears. Without a shown table there is nothing to object to and the result is
// true. Row 0 and column 0 are left out.
bool TFormTBMain::ShownTableInRange()
{
    if (!currentTable || !map)
        return true;
    const auto [minimum, maximum] = GetTableValueLimits(currentTable->header, map->deviceType, &map->boostConfig);
    for (int c = 1; c < StringGrid1->GetColCount(); ++c) {
        for (int r = 1; r < StringGrid1->GetRowCount(); ++r) {
            double v = 0;
            // Text that is not a number fails the parse, misses both exceptions below and is
            // reported as out of range.
            const bool number = TryStrToFloat(StringGrid1->GetCell(c, r), v);
            // Zero is accepted in a target lambda table of this kind even when the minimum is
            // above zero.
            if (number && currentTable->header.kind == KR5Map::kKindRLXTargetLambda && v == 0.0)
                continue;
            if (number && v >= minimum && v <= maximum)
                continue;
            SetStatus("Status: Warning!", "Some table values are out of range!");
            statusHoldMs = 5000;
            MessageBox(Handle(), "Some table values are out of range.", "Error!", MB_OK | MB_ICONERROR);
            return false;
        }
    }
    return true;
}

// A map with more than one position needs the device's map switch on, any other map needs it off.
// Two positions with the switch off give true, as does one position with the switch on; a missing
// device counts as off. For a KR5 map, true forces the full write in ActionSendMapExecute even
// with no layout flag raised. `map` must not be null.
bool TFormTBMain::PositionsDisagree()
{
    const bool switchOn = device && device->IsMapSwitchEnabled();
    return map->PosNodeCount() > 1 ? !switchOn : switchOn;
}

// Can leave `target` null, when its single position is the one dropped, so callers must test it
// afterwards. A map that does not hold the position stays as it is.
void TFormTBMain::DropMapPosition(std::unique_ptr<KR5Map> &target, int32_t position)
{
    if (!target || (position != 1 && position != 2))
        return;
    if (target->PosNodeCount() > 1) {
        std::unique_ptr<KR5Map> part1, part2;
        target->SplitPositions(part1, part2);
        // Dropping 1 when part1 is at position 1 keeps part2; dropping 2 then keeps part1. If the
        // part to keep is null, the target is left unchanged.
        std::unique_ptr<KR5Map> &keep = part1 && part1->GetPositionNumber(0) == position ? part2 : part1;
        if (keep)
            target = std::move(keep);
        return;
    }
    if (target->PosNodeCount() == 1 && target->GetPositionNumber(0) == position)
        target.reset();
}

// Any other mode gives 0 without opening the dialog. ActionSendMapExecute takes every result
// except 1 and 2 as the user declining.
int32_t TFormTBMain::ChooseMapPosition(int mode, const KR5Map *target)
{
    if (mode != 0 && mode != 1)
        return 0;
    TFormMapPositionSelect dialog(this, target);
    return mode == 0 ? dialog.SelectPosition() : dialog.SelectMap();
}

// Returns a new map and leaves the open one alone, or null when the device is not ready or the
// read fails. Only the first of these shows a message here.
std::unique_ptr<KR5Map> TFormTBMain::ReadDeviceMap()
{
    // Called from a send, the timer is already stopped; remembering its state keeps this method
    // from restarting it in the middle of that transfer.
    const bool wasRunning = Timer1->isActive();
    Timer1->stop();
    std::unique_ptr<KR5Map> other;
    if (!DeviceReady()) {
        statusHoldMs = 5000;
        const std::string text = deviceLabel + " not connected or communicating.";
        SetStatus("Status: Error", text);
        MessageBox(Handle(), text, "Error!", MB_OK | MB_ICONERROR);
    } else {
        other = std::make_unique<KR5Map>();
        // The new map starts with the open map's device identity and configuration, in place
        // before ReadMap receives it.
        other->deviceValue = map->deviceValue;
        other->deviceInfoCode = map->deviceInfoCode;
        other->deviceType = map->deviceType;
        other->deviceRecord = map->deviceRecord;
        other->mapRecord = map->mapRecord;
        other->controllerMode = map->controllerMode;
        other->fuelScalar = map->fuelScalar;
        other->fuelConfig = map->fuelConfig;
        other->boostConfig = map->boostConfig;
        other->crankConfig = map->crankConfig;
        other->clampConfig = map->clampConfig;
        // These blocks are owned through unique_ptr, so their bytes are copied into new ones; the
        // two maps must not share them.
        if (map->looptrimConfig)
            other->looptrimConfig = std::make_unique<std::array<uint8_t, 46>>(*map->looptrimConfig);
        if (map->xformConfig)
            other->xformConfig = std::make_unique<std::array<uint8_t, 5>>(*map->xformConfig);
        other->channelList = channelList;
        if (device->ReadMap(*other) == 0) {
            // Set again after the read, so the code is the open map's whatever ReadMap stored. A
            // map combined from this one has to match the device's code at the next send.
            other->deviceInfoCode = map->deviceInfoCode;
            other->BuildUserTableList(true);
        } else {
            other.reset();
        }
    }
    if (wasRunning)
        Timer1->start();
    return other;
}

// Checks the table and device, pauses a running stream, compares map types, then does a full write
// or a cell write and resumes the stream. Reading back, remembering the map and delivering waiting
// messages follow once the transfer is over.
void TFormTBMain::ActionSendMapExecute()
{
    if (transferRunning)
        return;
    // Also when the command came another way than a press or a key.
    CommitCellEdit();
    const bool wasRunning = Timer1->isActive();
    Timer1->stop();
    bool trimsAsked = false;
    bool getAfter = false;
    // Only a map the device took may be read back over the editor's.
    bool sent = false;
    {
        // The enclosing block ends this scope before the steps at the bottom: RunDeferredMessages
        // delivers nothing while transferRunning is set.
        TransferScope scope(*this);
        // Called on the spot, so an early return leaves only the transfer part; the waiting
        // messages and the timer are still dealt with below.
        [&] {
            if (!ShownTableInRange())
                return;
            if (!DeviceReady()) {
                statusHoldMs = 5000;
                SetStatus("Status: Error", "No " + deviceLabel + " connected.");
                return;
            }
            DeviceBaseKR5 &d = *device;
            std::array<uint8_t, 9> streams{};
            uint16_t result = d.ReadStreamList(streams.data(), static_cast<uint32_t>(streams.size()));
            // The stream number arrives low byte first: bytes 0x34 and 0x12 give 0x1234. It means
            // something only when streams[0] is above zero, which the next line tests.
            const uint16_t stream = static_cast<uint16_t>(streams[1] | (streams[2] << 8));
            const bool stopped = result == 0 && streams[0] > 0 && d.StopStream(stream) == 0;
            // A stream that is listed but will not stop counts as a failure, so the info block is
            // not read and nothing is written.
            if (result == 0 && streams[0] > 0 && !stopped)
                result = 1;
            std::array<uint8_t, DeviceBaseKR5::kInfoBlockBytes> devCfg{};
            if (result == 0)
                result = d.ReadInfoBlock(devCfg.data());
            // Every way out of the lambda from here on must call this, or a stream paused above
            // stays stopped. It does nothing if none was stopped.
            const auto restart = [&] {
                if (stopped)
                    d.StartStream(stream);
            };
            if (result != 0) {
                statusHoldMs = 5000;
                SetStatus("Status: Error", "Failed getting map type.");
                MessageBox(Handle(), "Failed getting map type.", "Error!", MB_OK | MB_ICONERROR);
                restart();
                return;
            }
            // Bytes 20 and 21 hold the device's map type, low byte first. The comparison comes
            // before any prompt or write, so a map of another type changes nothing on the device.
            if (map->deviceInfoCode != static_cast<uint16_t>(devCfg[20] | (devCfg[21] << 8))) {
                MessageBox(Handle(),
                           "The opened map type does not match the current " + deviceLabel +
                               "'s map type.\n\r\n\rYou are not allowed to send this map.",
                           "Error!", MB_OK | MB_ICONERROR);
                restart();
                return;
            }

            const uint8_t engine = channelList ? channelList->IdOfCode(kEngineSpeedCode) : ChannelList::kNoId;
            bool running = d.IsEngineRunning(engine);
            // `cancelled` skips the write; `declined` also keeps the ending silent. Answering No
            // to the config question sets both, while giving up on the running engine sets only
            // `cancelled` and ends with the failure message.
            bool cancelled = false;
            bool declined = false;
            if (layoutChanged[3] && MessageBox(Handle(), "You have made changes to the config. Continue?", "Warning!",
                                               MB_YESNO | MB_ICONWARNING) == IDNO)
                cancelled = declined = true;
            const auto anyLayout = [this] {
                return std::any_of(layoutChanged.begin(), layoutChanged.end(), [](bool b) { return b; });
            };
            // The controller is rewritten through its boot loader: the engine must be off.
            while (anyLayout() && running && !cancelled && map->deviceType == KR5Map::kDeviceRLX) {
                // Read again before asking, so an engine turned off since the last look ends the
                // loop without another prompt. OK simply goes round again.
                running = d.IsEngineRunning(engine);
                if (running && MessageBox(Handle(), "You must turn off vehicle before continuing.", "Warning!",
                                          MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL)
                    cancelled = true;
                if (running && cancelled) {
                    statusHoldMs = 5000;
                    SetStatus("Status: Error", "Vehicle still running.");
                    QApplication::processEvents();
                    // Makes the closing branch report the send as failed, since no write sets a
                    // result on this path.
                    result = DeviceBaseKR5::kRefused;
                }
            }

            bool mismatch = false;
            if (!cancelled && map->deviceType == KR5Map::kDeviceKR5) {
                if (confirmSend && HasTrims()) {
                    PromptApplyTrims("Choose \"Accept\" to apply trims and send map.\n\n"
                                     "Choose \"Clear\" to send map without applying trims.\n\n"
                                     "Regardless of choice, trim tables will be cleared.");
                    // Whichever answer was given, the map is read back from the device after a
                    // successful send.
                    trimsAsked = true;
                }
                CheckLooptrimSupport();
                // After the Looptrim check, which may have changed the positions.
                mismatch = PositionsDisagree();
            }

            bool wrote = false;
            if (!cancelled) {
                // Changed cells alone take the short path at the end; a changed structure or a
                // position count at odds with the device's map switch needs the whole map written.
                if (anyLayout() || mismatch) {
                    if (d.IsMapSwitchEnabled()) {
                        if (map->HasLooptrimTables()) {
                            map->RemoveLooptrimTables();
                            MapReplaced();
                        }
                        // With the switch on the device works with two positions, so a map with
                        // one is completed from the device's own map before the write.
                        if (map->PosNodeCount() == 1) {
                            std::unique_ptr<KR5Map> other = ReadDeviceMap();
                            if (other) {
                                if (other->HasLooptrimTables())
                                    other->RemoveLooptrimTables();
                                const int32_t chosen = ChooseMapPosition(0, other.get());
                                if (chosen == 1 || chosen == 2) {
                                    // The open map takes the chosen place, so the device's map
                                    // gives it up first. Choosing 2 with a device map of both
                                    // positions leaves its position 1, and the combined map is
                                    // that plus the open one. If nothing remains, `other` is null
                                    // and CombineAt handles it.
                                    DropMapPosition(other, chosen);
                                    std::unique_ptr<KR5Map> combined = CombineAt(chosen, *map, other.get());
                                    if (combined) {
                                        // The assignment destroys the previous map, so MapReplaced
                                        // has to follow at once. When combining fails, the open
                                        // map stays in place and the refusal prevents the write.
                                        map = std::move(combined);
                                        MapReplaced();
                                        getAfter = true;
                                    } else {
                                        result = DeviceBaseKR5::kRefused;
                                    }
                                } else {
                                    declined = true;
                                }
                            }
                        }
                    } else {
                        EditorPrompt prompt(*this);
                        // Kept only for comparing addresses and must not be dereferenced
                        // afterwards, since RemoveMapPosition may replace the map it is given.
                        const KR5Map *before = map.get();
                        RemoveMapPosition(map, 2, &prompt);
                        if (map.get() != before)
                            MapReplaced();
                        getAfter = true;
                    }
                    if (!declined && result == 0) {
                        result = WithPleaseWait([&](const KR5StatusCallback &status) {
                            return d.WriteMap(*map, status, nullptr, [this](void *) { MarkDeviceChanged(); },
                                              nullptr);
                        });
                        wrote = true;
                        // After a failed write the flags stay raised, so the next Send Map tries
                        // the whole map again and Send Table keeps offering it.
                        if (result == 0)
                            layoutChanged = {};
                    }
                } else {
                    result = WithPleaseWait(
                        [&](const KR5StatusCallback &status) { return d.WriteMapData(*map, status, nullptr); });
                    wrote = true;
                }
            }

            if (declined) {
                // Declined by the user: nothing more is said, the flags stay.
            } else if (result == 0 && wrote) {
                sent = true;
                if (showSendConfirmation)
                    MessageBox(Handle(), "Finished sending map.", "Success!", MB_OK);
            } else if (result != 0) {
                statusHoldMs = 5000;
                SetStatus("Status: Error", "Failed sending map.");
                MessageBox(Handle(), "Failed sending map.", "Error!", MB_OK | MB_ICONERROR);
            }
            restart();
        }();
    }
    // Positions or trims may have been altered on the way, so the editor reloads what the device
    // now holds. RememberSentMap comes afterwards, so the snapshot is of the map the editor ends
    // up with.
    if (sent && map->deviceType == KR5Map::kDeviceKR5 && (trimsAsked || getAfter))
        GetMapFromDevice();
    // Before the device's return after the write, which may be waiting.
    if (sent)
        RememberSentMap();
    RunDeferredMessages();
    if (wasRunning)
        Timer1->start();
}

// Writes just the shown table's cells, straight to the address in its header. That address comes
// from the open map, which is why any layout flag diverts to a full send first.
void TFormTBMain::ActionSendTableExecute()
{
    if (transferRunning)
        return;
    // Also when the command came another way than a press or a key.
    CommitCellEdit();
    if (!ShownTableInRange())
        return;
    if (std::any_of(layoutChanged.begin(), layoutChanged.end(), [](bool b) { return b; })) {
        if (MessageBox(Handle(),
                       "Can't send table until the map is synchonized with the " + deviceLabel +
                           ". Would you like to send the entire map?",
                       "Error.", MB_YESNO | MB_ICONERROR) == IDYES)
            ActionSendMapExecute();
        // Leaves after either answer: a full send has already included this table, and a No must
        // not write cells into a different layout.
        return;
    }
    if (!DeviceReady() || !currentTable || !TableShowable(*currentTable))
        return;
    uint16_t result = 0;
    {
        // The block closes the scope before the status is set and the waiting messages are
        // delivered.
        TransferScope scope(*this);
        result = device->WriteTableData(currentTable->header.dataAddress,
                                        MapTransfer::TableDataLength(*currentTable, map->deviceType),
                                        currentTable->data->cells.data());
    }
    statusHoldMs = 5000;
    if (result != 0)
        SetStatus("Status: Error!", "Failed writing table data!");
    else
        SetStatus("Status: Succes.", "Finished writing table data.");
    RunDeferredMessages();
}

void TFormTBMain::ActionGetTableExecute()
{
    if (transferRunning)
        return;
    Timer1->stop();
    StringGrid1->SetSelection({1, 1, 1, 1});
    StringGrid1->SetEditorMode(false);
    StringGrid1->Invalidate();
    // The early returns below leave only this lambda, so waiting messages are still delivered and
    // the timer is started again.
    [&] {
        // Asks only if the same axis is both shared and changed; a shared axis left alone, or a
        // changed one belonging to this table only, goes through without a question.
        if (currentTable && ((currentTable->xAxisShared && currentTable->xAxisChanged) ||
                             (currentTable->yAxisShared && currentTable->yAxisChanged))) {
            if (MessageBox(Handle(),
                           "This table shares an axis with other tables that may have been changed.\r\n"
                           "Getting this table may result in changes to other tables.\r\n\r\nContinue?",
                           "Warning!", MB_YESNO | MB_ICONWARNING) == IDNO)
                return;
        }
        // With a ready device but no shown table neither branch runs, and the command ends without
        // a message.
        if (currentTable && DeviceReady()) {
            if (!TableShowable(*currentTable))
                return;
            // Read aside first: a read that fails half-way changes no cell.
            const uint32_t length = MapTransfer::TableDataLength(*currentTable, map->deviceType);
            // The same length sizes this buffer, the read and the copy, so the table's cell
            // storage must hold at least that many bytes.
            std::vector<uint8_t> cells(length);
            uint16_t result = 0;
            {
                TransferScope scope(*this);
                result = device->ReadTableData(currentTable->header.dataAddress, length, cells.data());
            }
            if (result == 0)
                std::copy(cells.begin(), cells.end(), currentTable->data->cells.begin());
            statusHoldMs = 5000;
            if (result != 0) {
                SetStatus("Status: Error", "Failed getting table data.");
            } else {
                SetStatus("Status: Success", "Finished getting table data.");
                // The grid still shows the old text after the copy, so the table is shown again
                // before the trace channels are bound to it.
                ShowTable(currentTable);
                BindTraceChannels();
            }
        } else if (!DeviceReady()) {
            statusHoldMs = 5000;
            const std::string text = deviceLabel + " not connected or communicating.";
            SetStatus("Status: Error", text);
            MessageBox(Handle(), text, "Error!", MB_OK | MB_ICONERROR);
        }
    }();
    RunDeferredMessages();
    Timer1->start();
}
