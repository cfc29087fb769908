#pragma once

#include <string>
#include <vector>

#include <QTimer>

#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/forms/TForm.h"
#include "platform/vcl/Color.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TGDIplusKVMainGauge;
class TKVGradProgressBar;
class TStringList;

// What the five gauge settings dialogs share: the main panel with OK, Cancel,
// "Advanced>>" and the demo switch, the advanced panel with the refresh-rate
// list, the preview area, the demo timer, and the show protocol the gauges'
// ShowConfig drives. Each kind's dialog builds its own controls into the two
// panels, fills them from a preview copy of the gauge in LoadFromGauge and
// applies every edit to that preview at once; the gauge takes the edited
// settings from the preview only after OK. Created hidden by its gauge on the
// first ShowConfig and reused for every later showing, so its size and the
// advanced panel's state stay as the user left them. User-interface thread only.
class TGaugeEditForm : public TForm {
public:
    static constexpr TColor kPanelColor = 0xF8F8F8;
    // The refresh periods offered, in milliseconds.
    static const std::vector<int> kRefreshRates;

    // mainWidth, advancedWidth: the two panels' widths; previewMinWidth: the
    // preview area's minimum width (0: none); demoPeriodMs: the demo timer.
    TGaugeEditForm(QWidget *owner, const QString &caption, int mainWidth, int advancedWidth, int previewMinWidth,
                   int clientHeight, int demoPeriodMs);
    ~TGaugeEditForm() override;

    // The preview gauge, a copy of the gauge being edited (null before the first load).
    virtual TGDIplusKVMainGauge *PreviewGauge() const = 0;
    // The dialog's channel boxes: one for the single-channel kinds, five for
    // the multi-channel ones. ShowConfig fills them.
    virtual std::vector<QComboBox *> ChannelBoxes() const = 0;
    // Fills every channel box with the names (or empties them when there is
    // no list) and selects in box N the gauge's Nth channel name when it has one.
    void FillChannelBoxes(const TStringList *names, const TStringList *current);
    // The refresh period chosen, when the list's text is a whole number.
    bool RefreshPeriod(int &milliseconds) const;

    // Handlers shared by the family.
    virtual void Button3Click();
    void CancelClick();
    void AdvancedButtonClick();
    virtual void CheckBoxDemoClick();
    virtual void Timer1Timer() = 0;
    bool AdvancedShown() const;
    // Shows the dialog modally and answers its modal result; the demo stops
    // when it closes (FormClose).
    int Execute();

    QWidget *MainPanel = nullptr;
    QWidget *AdvancedPanel = nullptr;
    TScrollBox *ScrollBox1 = nullptr;
    QPushButton *Button3 = nullptr;      // "OK"
    QPushButton *CancelButton = nullptr; // "Cancel" (Button1, in the multi-bar dialog Button4)
    QPushButton *AdvancedButton = nullptr;
    QCheckBox *CheckBoxDemo = nullptr;   // "Show Demo" (ShowDemo in the LED and trend dialogs)
    QComboBox *RefreshRate = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    // Layouts of the two panels, to which each kind adds its controls.
    QVBoxLayout *MainLayout() const { return m_mainLayout; }
    QVBoxLayout *AdvancedLayout() const { return m_advancedLayout; }
    // Puts the demo box, "Advanced>>", OK and Cancel at the foot of the main
    // panel and the refresh-rate row at the foot of the advanced panel; the
    // kinds call it when their own controls are in place.
    void FinishPanels();
    // Loading steps shared by the family.
    void ShowPreview(TGDIplusKVMainGauge *preview, TColor areaColor);
    void SelectRefreshRate(int milliseconds);
    // Sets a slider's limits and position, firing its change event when the
    // position moves, as the class library's slider does.
    static void LoadSlider(TKVGradProgressBar *slider, int minimum, int maximum, int position);
    TKVGradProgressBar *MakeSlider(const char *name);
    // Runs the exit rule of the field that holds the focus, as moving the
    // focus to OK does.
    void LeaveFocusedField();

    void FormClose() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QVBoxLayout *m_mainLayout = nullptr;
    QVBoxLayout *m_advancedLayout = nullptr;
    int m_advancedWidth = 0;
    bool m_placed = false;
};

// An integer slider position for a property value: value x factor rounded to
// the nearest step, a half up.
int SliderPosition(double value, double factor);

// The dialog of a gauge, made on its first showing and kept in the gauge's
// EditForm (a child window of the gauge, deleted with it).
template <typename Form, typename Gauge>
Form &GaugeEditFormOf(Gauge &gauge)
{
    if (!gauge.EditForm)
        gauge.EditForm = new Form(&gauge);
    return *static_cast<Form *>(gauge.EditForm);
}
