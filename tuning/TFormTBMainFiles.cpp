// The map editor's map files: opening ".k5m", ".r4m" and ".qxm" maps and
// saving one map position as a map container. A file is read into a new map
// that replaces the open one only once it has loaded; the changed flag is
// cleared only when a save or an open succeeded.
#include <filesystem>
#include <memory>
#include <string>

#include <QFileInfo>
#include <QTimer>

#include "fuelmodule/ChannelList.h"
#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/MapFileReport.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "tuning/TFormTBMain.h"

namespace {

// Collects what the map-file operations report while it lives.
class ReportCapture {
public:
    ReportCapture()
    {
        m_previous = SetMapFileReport([this](const std::string &text, const std::string &caption) {
            m_texts.push_back(text);
            m_caption = caption;
        });
    }
    ~ReportCapture() { SetMapFileReport(m_previous); }
    ReportCapture(const ReportCapture &) = delete;
    ReportCapture &operator=(const ReportCapture &) = delete;

    bool Empty() const { return m_texts.empty(); }
    std::string Text() const
    {
        std::string all;
        for (const std::string &t : m_texts)
            all += (all.empty() ? "" : "\r\n\r\n") + t;
        return all;
    }
    const std::string &Caption() const { return m_caption; }

private:
    MapFileReportFunction m_previous;
    std::vector<std::string> m_texts;
    std::string m_caption = kMapFileErrorCaption;
};

// What a file of one position of the map holds (its tables, axes, cells,
// notes and configuration), to tell whether the position changed since it
// was saved; the file itself also carries the time of its save.
std::string PositionContent(const KR5Map &map, int32_t position)
{
    std::unique_ptr<KR5Map> extract;
    map.ExtractPosition(extract, position);
    if (!extract)
        return {};
    std::string content;
    const auto add = [&content](const auto &bytes) {
        content.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    };
    for (const std::unique_ptr<KR5Table> &t : extract->tables) {
        add(t->header.ToBytes());
        if (t->xAxis)
            add(t->xAxis->ToBytes());
        if (t->yAxis)
            add(t->yAxis->ToBytes());
        if (t->data)
            add(t->data->cells);
    }
    for (const std::string &note : extract->notes)
        content += note + '\0';
    add(extract->deviceRecord);
    add(extract->mapRecord);
    add(extract->fuelConfig);
    add(extract->boostConfig);
    add(extract->crankConfig);
    add(extract->clampConfig);
    if (extract->looptrimConfig)
        add(*extract->looptrimConfig);
    if (extract->xformConfig)
        add(*extract->xformConfig);
    return content;
}

} // namespace

void TFormTBMain::ActionSaveMapExecute()
{
    if (transferRunning)
        return;
    // Also when the command came another way than a press or a key.
    CommitCellEdit();
    SaveMapToFile(*map);
}

void TFormTBMain::RememberUnchangedPositions()
{
    const bool two = map && map->PosNodeCount() == 2;
    for (int32_t position = 1; position <= 2; ++position)
        m_savedPositions[static_cast<size_t>(position - 1)] = two ? PositionContent(*map, position) : std::string();
}

bool TFormTBMain::SaveMapToFile(KR5Map &target)
{
    auto askName = [this]() -> QString {
        return WithFilterExtension(ChooseSaveFile ? ChooseSaveFile(SaveFilter)
                                                  : GetSaveFileName(this, QStringLiteral("Save Map"), SaveFileName, SaveFilter),
                                   SaveFilter);
    };
    auto save = [this](const KR5Map &source, const QString &name) {
        ReportCapture report;
        const uint16_t status = source.SaveMapFile(std::filesystem::path(name.toStdString()));
        if (status != 0) {
            statusHoldMs = 5000;
            SetStatus("Status: Error", "Failed saving map file.");
            MessageBox(Handle(), report.Empty() ? std::string(kMapFileNotSavedText) : report.Text(), "Error!",
                       MB_OK | MB_ICONERROR);
            return false;
        }
        mapChanged = false;
        SaveFileName = name;
        return true;
    };
    if (target.PosNodeCount() == 1) {
        if (target.GetPositionNumber(0) != 1)
            target.SetPositionNumber(1);
        const QString name = askName();
        return !name.isEmpty() && save(target, name);
    }
    if (target.PosNodeCount() == 2) {
        const int32_t chosen = ChooseMapPosition(1, &target);
        if (chosen != 1 && chosen != 2)
            return false;
        std::unique_ptr<KR5Map> extract;
        target.ExtractPosition(extract, chosen);
        if (!extract)
            return false;
        if (extract->GetPositionNumber(0) != 1)
            extract->SetPositionNumber(1);
        const QString name = askName();
        if (name.isEmpty() || !save(*extract, name))
            return false;
        // The map is saved only once each position is in a file as it stands.
        m_savedPositions[chosen - 1] = PositionContent(target, chosen);
        const int32_t other = 3 - chosen;
        const std::string otherNow = PositionContent(target, other);
        mapChanged = otherNow.empty() || otherNow != m_savedPositions[other - 1];
        return true;
    }
    return false;
}

void TFormTBMain::ActionOpenMapExecute()
{
    if (transferRunning)
        return;
    // Also when the command came another way than a press or a key.
    CommitCellEdit();
    const bool wasRunning = Timer1->isActive();
    Timer1->stop();
    const auto restore = [&] {
        if (wasRunning)
            Timer1->start();
    };
    // A save that was cancelled or failed keeps the open map: nothing is opened over it.
    if (mapChanged && MessageBox(Handle(), "Would you like to save your current map before opening a new one?",
                                 "Save Map", MB_YESNO | MB_ICONQUESTION) == IDYES &&
        !SaveMapToFile(*map)) {
        restore();
        return;
    }
    const QString name = ChooseOpenFile
                             ? ChooseOpenFile(OpenFilter)
                             : GetOpenFileName(this, QStringLiteral("Open Map"), OpenFileName, OpenFilter);
    if (name.isEmpty()) {
        restore();
        return;
    }
    // The kind by the extension, in capitals or not.
    const QString extension = QFileInfo(name).suffix().toLower();
    const std::filesystem::path path(name.toStdString());
    if (extension != QStringLiteral("k5m") && extension != QStringLiteral("r4m") && extension != QStringLiteral("qxm")) {
        statusHoldMs = 5000;
        SetStatus("Status: Error", "Not a map file.");
        MessageBox(Handle(), "The file is not a map file (.k5m, .r4m or .qxm). The open map is unchanged.", "Error!",
                   MB_OK | MB_ICONERROR);
        restore();
        return;
    }

    // Read into a copy of the open map (the loaders keep the device's own
    // scale data and whatever the file does not carry); the open map is
    // replaced only once the file has loaded.
    std::unique_ptr<KR5Map> fresh;
    map->CopyMap(fresh);
    if (!fresh)
        fresh = std::make_unique<KR5Map>();
    uint16_t status = 0;
    ReportCapture report;
    status = extension == QStringLiteral("qxm") ? fresh->LoadQxmFile(path) : fresh->LoadMapFile(path);
    if (status != 0 || fresh->TableCount() == 0) {
        statusHoldMs = 5000;
        SetStatus("Status: Error", "Failed loading map file.");
        const std::string why = report.Empty() ? std::string(kMapFileUnreadableText) : report.Text();
        MessageBox(Handle(), why + "\r\n\r\nThe open map is unchanged.", "Error!", MB_OK | MB_ICONERROR);
        restore();
        return;
    }
    if (!report.Empty())
        MessageBox(Handle(), report.Text(), report.Caption(), MB_OK | MB_ICONWARNING);

    currentTable = nullptr;
    editTable = nullptr;
    map = std::move(fresh);
    mapChanged = false;
    RememberUnchangedPositions();
    if (map->channelList && map->channelList->Count() > 0) {
        channelList = map->channelList;
    } else if (device && device->IsConnected()) {
        auto list = std::make_shared<ChannelList>();
        if (device->ReadChannelList(*list) == 0) {
            channelList = list;
            map->channelList = list;
        }
    }
    if (map->deviceType != KR5Map::kDeviceKR5)
        map->deviceRecord.fill(0);

    if (device && device->IsConnected()) {
        std::array<uint8_t, DeviceBaseKR5::kInfoBlockBytes> devCfg{};
        if (device->ReadInfoBlock(devCfg.data()) == 0) {
            if (map->deviceInfoCode != static_cast<uint16_t>(devCfg[20] | (devCfg[21] << 8)))
                MessageBox(Handle(),
                           "The opened map type does not match the current " + deviceLabel +
                               "'s map type.\n\r\n\rYou will not be able to send this map.",
                           "Warning!", MB_OK | MB_ICONWARNING);
            else
                MessageBox(Handle(),
                           "The configuration on this map may be different from that of the device. \r\n\r\n"
                           "You should send this map to the device to ensure configuration is \r\n"
                           "synched before editing any configutation values.",
                           "Attention!", MB_OK);
        }
    }
    layoutChanged[0] = layoutChanged[1] = layoutChanged[2] = true;
    if (map->deviceType == KR5Map::kDeviceRLX) {
        layoutChanged[3] = true;
        ActionViewAutoExecute();
    } else {
        layoutChanged[3] = false;
        ActionViewBikeExecute();
    }
    OpenFileName = name;
    MapReplaced();
    SetStatus("Status: Success", "Map-File loaded.");
    restore();
}
