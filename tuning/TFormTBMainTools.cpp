// The map editor's Advance/Demote Map and Recover RLX actions.
#include <memory>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "fuelmodule/KR5Map.h"
#include "tuning/TFormAdvDemMap.h"
#include "tuning/TFormRecoverRLX.h"
#include "tuning/TFormTBMain.h"

namespace {

// Which of the two map positions to change; 0 when the user cancels.
int AskMapPosition(QWidget *owner)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Map Position"),
                    QStringLiteral("Which map position do you want to change?"), QMessageBox::NoButton, owner);
    QPushButton *first = box.addButton(QStringLiteral("Position 1"), QMessageBox::AcceptRole);
    QPushButton *second = box.addButton(QStringLiteral("Position 2"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == first)
        return 1;
    if (box.clickedButton() == second)
        return 2;
    return 0;
}

// Takes one position out of a two-position map: the other position stays as
// the map. A single map of that position goes; any other map stays.
void DropPosition(std::unique_ptr<KR5Map> &map, int position)
{
    if (!map || (position != 1 && position != 2))
        return;
    if (map->PosNodeCount() > 1) {
        std::unique_ptr<KR5Map> first;
        std::unique_ptr<KR5Map> second;
        map->SplitPositions(first, second);
        std::unique_ptr<KR5Map> &kept = position == 1 ? second : first;
        if (kept)
            map = std::move(kept);
    } else if (map->PosNodeCount() == 1 && map->GetPositionNumber(0) == position) {
        map.reset();
    }
}

} // namespace

void TFormTBMain::BuildToolActions()
{
    ActTuneConfiguration->setText(QStringLiteral("Advance/Demote Map"));
    ActTuneConfiguration->setEnabled(true);
    ActionRecoverRLX = new QAction(QStringLiteral("Recover RLX"), this);
    ActionRecoverRLX->setObjectName(QStringLiteral("ActionRecoverRLX"));
    addAction(ActionRecoverRLX);
    connect(ActTuneConfiguration, &QAction::triggered, this, [this] { ActTuneConfigurationExecute(); });
    connect(ActionRecoverRLX, &QAction::triggered, this, [this] { ActionRecoverRLXExecute(); });
}

void TFormTBMain::AddToolActionsToPopup()
{
    // The action is visible in the tuning module's presentation only, and so is its entry.
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ActTuneConfiguration);
}

void TFormTBMain::ActTuneConfigurationExecute()
{
    auto dialog = std::make_unique<TFormAdvDemMap>(this);
    dialog->device = device;
    dialog->operations.removePosition = [](std::unique_ptr<KR5Map> &m, int position) { DropPosition(m, position); };
    dialog->operations.chooseMap = [this](int mode, KR5Map *) { return mode == 1 ? AskMapPosition(this) : 0; };
    dialog->operations.saveMap = [this](KR5Map &m) { SaveMapToFile(m); };
    const KR5Map *before = map.get();
    dialog->Run(map);
    if (!map)
        map = std::make_unique<KR5Map>(); // the editor's map is never null
    if (dialog->Tag == 1 && dialog->rebuilt) {
        mapChanged = true;
        // The structure now differs from the device's: the next Send Map writes the whole map.
        layoutChanged[0] = layoutChanged[1] = layoutChanged[2] = true;
    }
    // The shown table belonged to the map the dialog replaced.
    if (map.get() != before)
        currentTable = nullptr;
    if (dialog->Tag == 1 && dialog->changed) {
        currentTable = nullptr;
        RefreshTableTree();
    }
}

void TFormTBMain::ActionRecoverRLXExecute()
{
    auto dialog = std::make_unique<TFormRecoverRLX>(nullptr);
    dialog->ShowModal();
}
