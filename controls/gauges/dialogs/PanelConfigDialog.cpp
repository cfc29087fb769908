// The panel's settings dialog as the panel opens it: the dialog shows the
// panel's settings and new-gauge defaults; on OK they are read back in the
// order the panel applies them.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/dialogs/TPanelConfig.h"
#include "platform/forms/TColorBox.h"

namespace {

// The new-gauge defaults as the dialog edits them: held in the panel's
// settings record, so that Cancel changes nothing.
class ConfigDefaults : public IPanelGaugeDefaults {
public:
    explicit ConfigDefaults(PanelConfig &config) : m_config(config) {}
    TColor GetDefaultBackgroundColor() const override { return m_config.DefaultBackgroundColor; }
    TColor GetDefaultBorderColor() const override { return m_config.DefaultBorderColor; }
    TColor GetDefaultShadeColor() const override { return m_config.DefaultShadeColor; }
    const TFont &GetDefaultTitleFont() const override { return m_config.DefaultTitleFont; }
    const TFont &GetDefaultLabelFont() const override { return m_config.DefaultLabelFont; }
    const TBitmap *GetDefaultBitmap() const override { return m_config.DefaultBitmap.get(); }
    void SetDefaultTitleFont(const TFont &font) override { m_config.DefaultTitleFont = font; }
    void SetDefaultLabelFont(const TFont &font) override { m_config.DefaultLabelFont = font; }
    void SetDefaultBackgroundColor(TColor color) override { m_config.DefaultBackgroundColor = color; }
    void SetDefaultBorderColor(TColor color) override { m_config.DefaultBorderColor = color; }
    void SetDefaultShadeColor(TColor color) override { m_config.DefaultShadeColor = color; }
    void SetDefaultBitmap(const TBitmap *bitmap) override
    {
        m_config.DefaultBitmap = bitmap ? std::make_unique<TBitmap>(*bitmap) : nullptr;
    }

private:
    PanelConfig &m_config;
};

bool OpenPanelConfig(TGDIplusEditorPanel &panel, PanelConfig &config)
{
    ConfigDefaults defaults(config);
    TPanelConfig dialog(panel.window(), panel, defaults);
    if (dialog.ShowModal() != mrOk)
        return false;
    config.Background = dialog.ColorBackground->Selected();
    config.GripColor = dialog.ColorGrip->Selected();
    config.GridpointColor = dialog.ColorPoint->Selected();
    config.GripShapeIndex = dialog.ComboBoxShape->currentIndex();
    config.EditMode = dialog.EditModeCheckBox->isChecked();
    config.GridSpacingText = dialog.EditSpacing->text().toStdString();
    config.GripSizeText = dialog.EditSize->text().toStdString();
    config.DefaultTitleFont = dialog.TitleFont();
    config.DefaultLabelFont = dialog.LabelFont();
    config.DefaultBackgroundColor = dialog.GaugeBackgroundColor->Selected();
    config.DefaultBorderColor = dialog.GaugeBorderColor->Selected();
    config.DefaultShadeColor = dialog.GaugeShadeColor->Selected();
    config.DefaultBitmap = dialog.Picture() ? std::make_unique<TBitmap>(*dialog.Picture()) : nullptr;
    return true;
}

} // namespace

// The panel opens this dialog unless a caller (a test) puts another in.
std::function<bool(TGDIplusEditorPanel &, PanelConfig &)> TGDIplusEditorPanel::PanelConfigDialog = OpenPanelConfig;
