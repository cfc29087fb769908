// The map editor's closed-loop (Looptrim) switch-over and the trim and
// map-position messages the device dialogs post: what they change in the
// open map and the questions they ask.
#include <array>
#include <filesystem>
#include <optional>

#include <QFileDialog>
#include <QStringList>
#include <QTimer>

#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapPositions.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "tuning/TFormTBMain.h"

namespace {

// The questions of removing a map position, asked in the editor's boxes.
class EditorPrompt : public IMapPositionPrompt {
public:
    EditorPrompt(QWidget *owner, HWND handle) : m_owner(owner), m_handle(handle) {}

    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        return MessageBox(m_handle, text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
    }

    std::optional<std::filesystem::path> ChooseSavePath(const std::string &fileName, const std::string &filter) override
    {
        // The name offered is only a pattern ("*.k5m"); the filter carries it.
        (void)fileName;
        const QString name =
            QFileDialog::getSaveFileName(m_owner, QStringLiteral("Save Map"), QString(), DialogFilter(filter));
        if (name.isEmpty())
            return std::nullopt;
        return std::filesystem::path(name.toStdString());
    }

    // "Text (*.x)|*.x" as the Qt dialogs take it: "Text (*.x)".
    static QString DialogFilter(const std::string &filter)
    {
        QStringList parts = FromCp1252(filter).split(QLatin1Char('|'));
        QStringList out;
        for (int i = 0; i < parts.size(); i += 2)
            out << parts[i];
        return out.join(QStringLiteral(";;"));
    }

private:
    QWidget *m_owner;
    HWND m_handle;
};

} // namespace

void TFormTBMain::OnLooptrimSwitched(WPARAM enabled, LPARAM changed)
{
    const bool wasRunning = Timer1->isActive();
    Timer1->stop();
    deviceChanged = true;
    if (changed != 0 && !looptrimMode && enabled != 0) {
        EditorPrompt prompt(this, Handle());
        // The closed-loop mode runs on one map position: position 1 stays.
        RemoveMapPosition(map, 2, &prompt);
        std::array<uint8_t, 48> option{};
        const bool readable = device && device->ReadOptionConfig(option.data()) == 0;
        if (!readable || !map->SupportsLooptrim(option)) {
            if (MessageBox(Handle(),
                           "Current Trimbay map does not support Looptrim and Looptrim is enabled.\n"
                           "Map will be converted to a base configuration supporting Looptrim.\n"
                           "Save current open map before proceeding?",
                           "Warning - Looptrim not Supported", MB_YESNO | MB_ICONWARNING) == IDYES) {
                const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Map"), QString(),
                                                                  QStringLiteral("Map File (*.k5m)"));
                if (!name.isEmpty())
                    map->SaveMapFile(name.toStdString());
            }
            currentTable = nullptr;
            ConvertMapToLooptrimBase(map);
        }
        looptrimMode = true;
        currentTable = nullptr;
        RebuildMap(map, map->GetPositionNumber(0), true);
        mapChanged = true;
    } else if (changed != 0 && looptrimMode && enabled == 0) {
        looptrimMode = false;
        currentTable = nullptr;
        RebuildMap(map, map->GetPositionNumber(0), false);
        mapChanged = true;
    }
    RefreshTableTree();
    if (wasRunning)
        Timer1->start();
}

void TFormTBMain::SendWithTrims(bool apply)
{
    if (!HasTrims())
        return;
    confirmSend = false;
    if (apply)
        ApplyAllTrims();
    else
        ClearAllTrims();
    mapChanged = true;
    if (currentTable)
        ShowTable(currentTable);
    ActionSendMapExecute();
    confirmSend = true;
}

void TFormTBMain::KeepFirstPosition()
{
    if (!map)
        return;
    EditorPrompt prompt(this, Handle());
    KR5Map *before = map.get();
    // The position named goes; the other one stays as the map.
    RemoveMapPosition(map, 2, &prompt);
    if (map.get() != before) {
        currentTable = nullptr;
        RefreshTableTree();
    }
}

bool TFormTBMain::HasTrims() const
{
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        if (t->header.kind != KR5Map::kKindRLXTrim && t->header.kind != KR5Map::kKindKR5Trim)
            continue;
        if (!t->xAxis || !t->yAxis || !map->TableFitsBlocks(*t))
            continue;
        const int rows = t->yAxis == &map->defaultAxis ? 1 : t->yAxis->count;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < t->xAxis->count; ++c)
                if (GetTableCellValue(*map, *t, r, c) != 0.0)
                    return true;
    }
    return false;
}

void TFormTBMain::ApplyAllTrims()
{
    for (const std::unique_ptr<KR5Table> &trim : map->tables) {
        if (trim->header.kind != KR5Map::kKindRLXTrim && trim->header.kind != KR5Map::kKindKR5Trim)
            continue;
        if (!map->TableFitsBlocks(*trim))
            continue;
        const int rows = trim->yAxis == &map->defaultAxis ? 1 : trim->yAxis->count;
        const int cols = trim->xAxis->count;
        for (const std::unique_ptr<KR5Table> &fuel : map->tables) {
            if (fuel->header.kind != KR5Map::kKindKR5Fuel || fuel->header.subKind != trim->header.subKind ||
                fuel->header.valueChannel != trim->header.valueChannel + 82 || !map->TableFitsBlocks(*fuel))
                continue;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    const double t = GetTableCellValue(*map, *trim, r, c);
                    const double f = GetTableCellValue(*map, *fuel, r, c);
                    const double folded = ((1 + 0.01 * t) * (1 + 0.01 * f) - 1) * 100;
                    SetTableCellValue(*map, *fuel, r + 1, c + 1, fuel->xAxis->count, folded);
                }
            }
        }
    }
}

void TFormTBMain::ClearAllTrims()
{
    for (const std::unique_ptr<KR5Table> &t : map->tables) {
        switch (t->header.kind) {
        case KR5Map::kKindRLXLooptrimWork:
        case KR5Map::kKindRLXTrim:
        case KR5Map::kKindKR5LooptrimWork:
        case KR5Map::kKindKR5Trim:
            if (t->data)
                t->data->cells.fill(0);
            break;
        default:
            break;
        }
    }
}
