// The map editor's Advance/Demote Map and Recover RLX actions.
#include <memory>

#include <QAction>
#include <QMenu>

#include "fuelmodule/KR5Map.h"
#include "tuning/TFormAdvDemMap.h"
#include "tuning/TFormRecoverRLX.h"
#include "tuning/TFormTBMain.h"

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
    dialog->operations.removePosition = [this](std::unique_ptr<KR5Map> &m, int position) { DropMapPosition(m, position); };
    dialog->operations.chooseMap = [this](int mode, KR5Map *target) { return ChooseMapPosition(mode, target); };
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
