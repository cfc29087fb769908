#pragma once

#include <memory>

#include "platform/canvas/Bitmap.h"
#include "platform/forms/TForm.h"
#include "platform/vcl/Font.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusEditorPanel;

// The defaults an editor panel gives its new gauges, as the panel settings
// dialog reads and applies them. The setters store the default and apply it
// to the gauges already on the panel ("Apply To Current Gauges").
class IPanelGaugeDefaults {
public:
    virtual ~IPanelGaugeDefaults() = default;
    virtual TColor GetDefaultBackgroundColor() const = 0;
    virtual TColor GetDefaultBorderColor() const = 0;
    virtual TColor GetDefaultShadeColor() const = 0;
    virtual const TFont &GetDefaultTitleFont() const = 0;
    virtual const TFont &GetDefaultLabelFont() const = 0;
    virtual const TBitmap *GetDefaultBitmap() const = 0; // null when none
    virtual void SetDefaultTitleFont(const TFont &font) = 0;
    virtual void SetDefaultLabelFont(const TFont &font) = 0;
    virtual void SetDefaultBackgroundColor(TColor color) = 0;
    virtual void SetDefaultBorderColor(TColor color) = 0;
    virtual void SetDefaultShadeColor(TColor color) = 0;
    virtual void SetDefaultBitmap(const TBitmap *bitmap) = 0; // null removes it
};

// "Panel Configuration": the editor panel's colours, grid, grips and edit
// mode on the left, the defaults for new gauges on the right. The panel's
// owner creates it, shows it modally and on OK reads the controls back; the
// dialog itself changes the panel only through "Apply To Current Gauges",
// which takes effect at once and is not undone by Cancel. User-interface thread only.
class TPanelConfig : public TForm {
public:
    TPanelConfig(QWidget *owner, TGDIplusEditorPanel &panel, IPanelGaugeDefaults &defaults);
    ~TPanelConfig() override;

    void Button3Click();
    void Button1Click();
    void GaugeTitleFontClick();
    void GaugeLabelFontClick();
    void BitmapButtonClick();
    // Loads a BMP or JPEG file as the picture; a file that is not a valid
    // picture shows why and leaves the picture as it was. False then.
    bool LoadPicture(const QString &fileName);
    void ClearBitmapClick();
    void ApplyGaugeDefaultsClick();

    // Read by the panel's owner after OK.
    const TFont &TitleFont() const { return m_titleFont; }
    const TFont &LabelFont() const { return m_labelFont; }
    const TBitmap *Picture() const { return m_picture.get(); }

    TColorBox *ColorBackground = nullptr;
    TColorBox *ColorPoint = nullptr;
    QLineEdit *EditSpacing = nullptr;
    TColorBox *ColorGrip = nullptr;
    QComboBox *ComboBoxShape = nullptr;
    QLineEdit *EditSize = nullptr;
    QCheckBox *EditModeCheckBox = nullptr;
    QPushButton *Button3 = nullptr; // "OK"
    QPushButton *Button1 = nullptr; // "Cancel"
    QFrame *Bevel1 = nullptr;
    QLabel *Label7 = nullptr;
    TColorBox *GaugeBackgroundColor = nullptr;
    TColorBox *GaugeBorderColor = nullptr;
    TColorBox *GaugeShadeColor = nullptr;
    QPushButton *GaugeTitleFont = nullptr;
    QPushButton *GaugeLabelFont = nullptr;
    QPushButton *BitmapButton = nullptr;
    QFrame *Bevel2 = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *ClearBitmap = nullptr;
    QPushButton *ApplyGaugeDefaults = nullptr;

    // Tests answer the open dialog through a hook returning the chosen file
    // (empty: cancelled). An empty hook restores the dialog.
    using OpenDialogHook = std::function<QString()>;
    static OpenDialogHook SetOpenDialogHook(OpenDialogHook hook);

protected:
    void FormShow() override;

private:
    void ShowPicture();

    TGDIplusEditorPanel &m_panel;
    IPanelGaugeDefaults &m_defaults;
    TFont m_labelFont;
    TFont m_titleFont;
    std::unique_ptr<TBitmap> m_picture;
};
