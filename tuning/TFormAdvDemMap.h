#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/SmartPointer.h"
#include "fuelmodule/KR5MapPositions.h"
#include "platform/forms/TForm.h"
#include "tuning/AdvDemMapModel.h"

class DeviceBaseKR5;
class ICore;
class KR5Map;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

// "Advance/Demote Map": the RPM resolution of one map position of the tuning
// module's map and, for the fuel, ignition and target air/fuel tables, one
// table, one per cylinder, one per gear or one per cylinder and gear. It
// offers only what the device's closed-loop trim configuration allows and on
// OK lays the position out anew through the map model. The map editor
// creates it for one run. User-interface thread only.
class TFormAdvDemMap : public TForm {
    Q_OBJECT

public:
    explicit TFormAdvDemMap(QWidget *owner = nullptr);
    ~TFormAdvDemMap() override;

    // Runs the dialog over the map in the holder (the editor's open map),
    // which it may replace: a single map is changed in place; of two
    // positions the user picks one, and the holder then takes a new
    // two-position map (see advdem::RunOnMap).
    void Run(std::unique_ptr<KR5Map> &map);

    // ---- components
    QWidget *PanelMain = nullptr;
    QLabel *LabelRPMRes = nullptr;
    QComboBox *ComboBoxRPMRes = nullptr;
    QLabel *LabelFuelTbls = nullptr;
    QComboBox *ComboBoxFuelTbls = nullptr;
    QLabel *LabelIgnTbls = nullptr;
    QComboBox *ComboBoxIgnTbls = nullptr;
    QLabel *LabelTargetAFRTbls = nullptr;
    QComboBox *ComboBoxTargetAFRTbls = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // ---- members
    // A copy of the editor's holder of the connected fuel module.
    SmartPointer<DeviceBaseKR5> device;
    // The editor's routines.
    advdem::Operations operations;
    // Copies read from the device when the dialog shows.
    advdem::DeviceRecords records;
    // The single-position map being edited: the editor's own map, or a copy
    // of one of its two positions. Set only while the dialog runs.
    std::unique_ptr<KR5Map> *working = nullptr;
    std::unique_ptr<TableCoverage> currentRecord;
    bool changed = true;
    // The map was really laid out anew (the editor then marks its map as
    // changed and its layout as differing from the device).
    bool rebuilt = false;
    // 0 until OK ends the dialog, then 1.
    int Tag = 0;
    std::array<std::string, 4> structureNames{};
    std::string invalidText;
    std::string incompatibleCaption;
    std::string overwriteCaption;
    std::string cylinderQuestion;
    std::string gearQuestion;
    std::string overwriteQuestion;
    ICore *core = nullptr;

    // The codes as the combos hold them; none when nothing is selected.
    static std::optional<uint32_t> SelectedCode(const QComboBox *combo);
    bool TargetRowShown() const;

    void ComboBoxFuelTblsChange();
    void ComboBoxIgnTblsChange();
    void ComboBoxTargetAFRTblsChange();
    void ButtonOKClick();
    void ButtonCancelClick();

protected:
    void FormShow() override;

private:
    void Translate();
    void FillList(QComboBox *combo, const std::vector<uint32_t> &codes);
    void FillTargetList();
    void SelectCode(QComboBox *combo, std::optional<uint32_t> code);
    void UpdateOKButton();
    std::string StructureName(uint32_t code) const;

    QFormLayout *m_rows = nullptr;
    std::string m_caption = "Advance/Demote Map ";
};
