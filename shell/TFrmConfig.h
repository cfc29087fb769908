#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"

class HXR_Core;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class UnitGroup;

// The settings dialog "Configuration": the user interface language, the
// display unit of each unit group (one at a time or all at once by a default
// system), the power-correction standard, advanced engine-speed filtering and
// the default base folder for runs. Created hidden by the main window and
// shown modally; the core changes only on OK or Apply, which then has the
// open run files reopened. WM_UNIT_DEFAULTS sent to it runs the default-units
// step. User-interface thread only; every access to the core is under its
// lock.
class TFrmConfig : public TForm, public MessageReceiver {
    Q_OBJECT

public:
    // The unit systems of DefaultUnitsCombo, in item order.
    enum UnitSystem { kSAE = 0, kMetric = 1, kJapanese = 2 };
    // The characters a run path may not hold. The path separator '/' is not
    // among them: every folder path of this platform has it.
    static constexpr char kRefusedPathCharacters[] = "*?<>|";

    explicit TFrmConfig(QWidget *owner = nullptr);
    ~TFrmConfig() override;

    // The unit index a unit system chooses in a group (1 for a group it
    // does not name).
    static uint16_t DefaultUnitIndex(UnitSystem system, int16_t group);

    void RefreshConfig();
    void LstvUnitGroupsSelectItem(QTreeWidgetItem *item);
    void LstvUnitTypesSelectItem(QTreeWidgetItem *item);
    // The default-units step: every working copy takes the selected system's
    // units; nothing happens before the dialog was first shown.
    void DefaultUnitsComboSelect();
    void EditDefaultRunPathChange();
    void ButtonBrowseClick();
    void ApplySettings();
    void ButtonOKClick();
    void ButtonApplyClick();
    void ButtonCancelClick();

    // The working copies, one per unit group of the units manager, in its order.
    const std::vector<std::unique_ptr<UnitGroup>> &WorkingCopies() const { return m_copies; }

    QTabWidget *PageControl1 = nullptr;
    QTreeWidget *LstvLanguage = nullptr;
    QTreeWidget *LstvUnitGroups = nullptr;
    QTreeWidget *LstvUnitTypes = nullptr;
    QComboBox *DefaultUnitsCombo = nullptr;
    QComboBox *CmbCF = nullptr;
    QCheckBox *CheckBoxRPMFiltering = nullptr;
    QLineEdit *EditDefaultRunPath = nullptr;
    QPushButton *ButtonBrowse = nullptr;
    QPushButton *ButtonOK = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonApply = nullptr;

protected:
    void FormShow() override;

private:
    // The unit rows of the selected group's copy, its chosen unit marked.
    void FillUnitTypes(QTreeWidgetItem *groupRow);
    UnitGroup *CopyOf(QTreeWidgetItem *groupRow) const;

    HXR_Core *m_core = nullptr;
    std::vector<std::unique_ptr<UnitGroup>> m_copies;
    // The row of LstvUnitTypes that carries the check mark; -1 for none.
    int m_markedRow = -1;
    bool m_checkingPath = false;
    // The default run path as stored, and the folder shown for it; the
    // stored text is replaced only when the shown one was changed.
    std::string m_storedRunPath = "C:\\DynoRuns";
    QString m_shownRunPath;
};
