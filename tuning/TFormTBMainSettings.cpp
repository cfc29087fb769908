// The map editor's settings under "TBMain" and its options dialog.
#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/KR5Map.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "tuning/TFormEnvironmentOptions.h"
#include "tuning/TFormTBMain.h"

namespace {

// Keeps the map editor's preferences in the current user's registry key and lets the user change
// them in a modal dialog. ReadSettings fills the form's fields, the grid's two trace times and the
// map's device type, with a fallback where a value is missing, and WriteSettings stores them back
// under the same names. The options dialog is filled from that state, and once confirmed its
// values are copied back, applied to the grid and the notes, and written. The trace times live in
// StringGrid1 alone, so reading, writing and the dialog go through the grid.
constexpr double kDefaultMin = -100, kDefaultMid = 0, kDefaultMax = 100;
// Ordered from the minimum colour to the maximum colour; ReadSettings and the reset in the options
// dialog pick entries by index, so the order must not change.
constexpr TColor kDefaultColors[5] = {0x5353FF, 0x84FFFF, 0xFFFFFF, 0x97FF97, 0xFF6262};
// Both times are in milliseconds, while the options dialog shows them in seconds: 1500 appears
// there as 1.5.
constexpr int kDefaultDwellMs = 1500;
constexpr int kDefaultUpdateMs = 150;

// A value of another type, or one that does not read, counts as missing.
double ReadDouble(TRegistry &registry, const char *name, double fallback)
{
    const auto bytes = registry.TryReadBinary(name);
    double value = fallback;
    // Exactly eight bytes are accepted, so the copy below can neither read past the stored data
    // nor leave part of the double unset.
    if (!bytes || bytes->size() != sizeof value)
        return fallback;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

// Stores the raw bytes of the double, so the value comes back bit for bit and no decimal separator
// is involved. ReadDouble depends on this exact size.
void WriteDouble(TRegistry &registry, const char *name, double value)
{
    registry.WriteBinaryData(name, &value, sizeof value);
}

} // namespace

// StringGrid1 and map must already exist, since both are written to here. If the key cannot be
// opened, all settings keep the values they had.
void TFormTBMain::ReadSettings()
{
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kSettingsKey, true))
        return;
    auto integer = [&](const char *name, int fallback) { return registry.TryReadInteger(name).value_or(fallback); };
    auto boolean = [&](const char *name, bool fallback) { return registry.TryReadBool(name).value_or(fallback); };
    saveOnExit = integer("SaveOnExit", 0);
    fontSize = integer("FontSize", 1);
    showSendConfirmation = boolean("ShowSendConfirmation", false);
    getMapOnConnect = boolean("GetMapOnConnect", true);
    sgMinVal = ReadDouble(registry, "SGMinVal", kDefaultMin);
    sgMidVal = ReadDouble(registry, "SGMidVal", kDefaultMid);
    sgMaxVal = ReadDouble(registry, "SGMaxVal", kDefaultMax);
    sgMinColor = static_cast<TColor>(integer("SGMinColor", static_cast<int>(kDefaultColors[0])));
    sgMidMinColor = static_cast<TColor>(integer("SGMidMinColor", static_cast<int>(kDefaultColors[1])));
    sgMidColor = static_cast<TColor>(integer("SGMidColor", static_cast<int>(kDefaultColors[2])));
    sgMidMaxColor = static_cast<TColor>(integer("SGMidMaxColor", static_cast<int>(kDefaultColors[3])));
    sgMaxColor = static_cast<TColor>(integer("SGMaxColor", static_cast<int>(kDefaultColors[4])));
    StringGrid1->SetDwellTime(integer("DwellTime", kDefaultDwellMs));
    StringGrid1->SetUpdateTimer(integer("UpdateTime", kDefaultUpdateMs));
    const int type = integer("DeviceType", KR5Map::kDeviceRLX);
    // Anything other than the KR5 type becomes RLX, so an unknown number in the registry never
    // reaches the map.
    map->deviceType = type == KR5Map::kDeviceKR5 ? KR5Map::kDeviceKR5 : KR5Map::kDeviceRLX;
    showCellColors = boolean("ShowCellColors", true);
    showCellTrace = boolean("ShowCellTrace", false);
    showNotes = boolean("ShowNotes", true);
}

// The value names must match those in ReadSettings letter for letter; a name changed on one side
// makes that setting fall back to its default at the next start.
void TFormTBMain::WriteSettings()
{
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kSettingsKey, true))
        return;
    registry.WriteInteger("SaveOnExit", saveOnExit);
    registry.WriteInteger("FontSize", fontSize);
    // Flags are stored as the integers 1 and 0 and come back through TryReadBool.
    registry.WriteInteger("ShowSendConfirmation", showSendConfirmation ? 1 : 0);
    registry.WriteInteger("GetMapOnConnect", getMapOnConnect ? 1 : 0);
    WriteDouble(registry, "SGMinVal", sgMinVal);
    WriteDouble(registry, "SGMidVal", sgMidVal);
    WriteDouble(registry, "SGMaxVal", sgMaxVal);
    registry.WriteInteger("SGMinColor", static_cast<int32_t>(sgMinColor));
    registry.WriteInteger("SGMidMinColor", static_cast<int32_t>(sgMidMinColor));
    registry.WriteInteger("SGMidColor", static_cast<int32_t>(sgMidColor));
    registry.WriteInteger("SGMidMaxColor", static_cast<int32_t>(sgMidMaxColor));
    registry.WriteInteger("SGMaxColor", static_cast<int32_t>(sgMaxColor));
    registry.WriteInteger("DwellTime", StringGrid1->GetDwellTime());
    registry.WriteInteger("UpdateTime", StringGrid1->GetUpdateTime());
    // Unlike ReadSettings, this also works without a map and then stores RLX, the same type a
    // missing value gives.
    registry.WriteInteger("DeviceType", map ? map->deviceType : KR5Map::kDeviceRLX);
    registry.WriteInteger("ShowCellColors", showCellColors ? 1 : 0);
    registry.WriteInteger("ShowCellTrace", showCellTrace ? 1 : 0);
    registry.WriteInteger("ShowNotes", showNotes ? 1 : 0);
}

void TFormTBMain::ActTBOptionsExecute()
{
    auto dialog = std::make_unique<TFormEnvironmentOptions>(this);
    dialog->SetSaveOnExitIndex(saveOnExit);
    dialog->ComboBoxFontSize->setCurrentIndex(fontSize);
    dialog->CheckBoxShowSendConfirmation->setChecked(showSendConfirmation);
    dialog->CheckBoxGetMapOnConnect->setChecked(getMapOnConnect);
    dialog->CheckBoxShowNotes->setChecked(showNotes);
    dialog->CheckBoxShowColors->setChecked(showCellColors);
    dialog->CheckBoxShowTrace->setChecked(showCellTrace);
    // The three limits are handed over twice: as numbers, which are read back after the dialog is
    // confirmed, and as texts for the edit fields. The texts are not parsed in this method.
    dialog->sgMinVal = sgMinVal;
    dialog->sgMidVal = sgMidVal;
    dialog->sgMaxVal = sgMaxVal;
    dialog->EditSGMinVal->setText(FromCp1252(FloatToStr(sgMinVal)));
    dialog->EditSGMidVal->setText(FromCp1252(FloatToStr(sgMidVal)));
    dialog->EditSGMaxVal->setText(FromCp1252(FloatToStr(sgMaxVal)));
    dialog->ColorBoxMin->Select(sgMinColor);
    dialog->ColorBoxMidMin->Select(sgMidMinColor);
    dialog->ColorBoxMid->Select(sgMidColor);
    dialog->ColorBoxMidMax->Select(sgMidMaxColor);
    dialog->ColorBoxMax->Select(sgMaxColor);
    // Milliseconds become seconds for display: 1500 * 0.001 gives 1.5. The reverse step is at the
    // end of this method.
    dialog->EditDwell->setText(FromCp1252(FloatToStr(StringGrid1->GetDwellTime() * 0.001)));
    dialog->EditUpdate->setText(FromCp1252(FloatToStr(StringGrid1->GetUpdateTime() * 0.001)));

    // Any other way of closing the dialog leaves the fields and the registry as they were, because
    // the object that writes on leaving the scope is created after this test.
    if (dialog->ShowModal() != mrOk)
        return;
    // What the user confirmed is on disk when the dialog has closed, also
    // when a text below stops the steps: a kill later loses none of it.
    struct Written {
        TFormTBMain &editor;
        ~Written() { editor.WriteSettings(); }
    } written{*this};
    saveOnExit = dialog->SaveOnExitIndex();
    showSendConfirmation = dialog->CheckBoxShowSendConfirmation->isChecked();
    getMapOnConnect = dialog->CheckBoxGetMapOnConnect->isChecked();
    const int size = dialog->ComboBoxFontSize->currentIndex();
    // The font is applied only when the choice changed. An index outside 0 to 2, such as -1 for no
    // selection in a combo box, is remembered but not applied.
    if (size != fontSize) {
        fontSize = size;
        if (size >= 0 && size <= 2)
            ApplyFontSize(size);
    }
    showNotes = dialog->CheckBoxShowNotes->isChecked();
    MemoNotes1->setVisible(showNotes);
    LabelNotesTitle1->setVisible(showNotes);
    // The second notes field belongs to the second map position, so it is left alone when the map
    // has just one.
    if (map->PosNodeCount() == 2) {
        MemoNotes2->setVisible(showNotes);
        LabelNotesTitle2->setVisible(showNotes);
    }
    showCellColors = dialog->CheckBoxShowColors->isChecked();
    // The reset box wins over whatever limits and colours were entered in the dialog.
    if (dialog->CheckBoxColorDefaults->isChecked()) {
        sgMinVal = kDefaultMin;
        sgMidVal = kDefaultMid;
        sgMaxVal = kDefaultMax;
        sgMinColor = kDefaultColors[0];
        sgMidMinColor = kDefaultColors[1];
        sgMidColor = kDefaultColors[2];
        sgMidMaxColor = kDefaultColors[3];
        sgMaxColor = kDefaultColors[4];
    } else {
        sgMinVal = dialog->sgMinVal;
        sgMidVal = dialog->sgMidVal;
        sgMaxVal = dialog->sgMaxVal;
        sgMinColor = dialog->ColorBoxMin->Selected();
        sgMidMinColor = dialog->ColorBoxMidMin->Selected();
        sgMidColor = dialog->ColorBoxMid->Selected();
        sgMidMaxColor = dialog->ColorBoxMidMax->Selected();
        sgMaxColor = dialog->ColorBoxMax->Selected();
    }
    if (dialog->CheckBoxShowTrace->isChecked() != showCellTrace) {
        showCellTrace = dialog->CheckBoxShowTrace->isChecked();
        // The grid must know the new trace state first, because BindTraceChannels asks it whether
        // the trace is on before it adds channel uses.
        StringGrid1->SetTraceOn(showCellTrace);
        BindTraceChannels();
    }
    if (dialog->CheckBoxTraceDefaults->isChecked()) {
        StringGrid1->SetDwellTime(kDefaultDwellMs);
        StringGrid1->SetUpdateTimer(kDefaultUpdateMs);
    } else {
        // A text that is not a number stops here with the conversion error;
        // what was taken above stays.
        const double dwell = StrToFloat(ToCp1252(dialog->EditDwell->text()));
        // Seconds become whole milliseconds and the fraction is cut off, not rounded: 0.1507 gives
        // 150.7 and then 150.
        StringGrid1->SetDwellTime(static_cast<int>(std::trunc(dwell * 1000)));
        const double update = StrToFloat(ToCp1252(dialog->EditUpdate->text()));
        StringGrid1->SetUpdateTimer(static_cast<int>(std::trunc(update * 1000)));
    }
    // Showing or hiding the notes changes the room left for the grid, so the layout is computed
    // again; the repaint then brings in the new colours.
    MainPanelResize();
    StringGrid1->Invalidate();
}
