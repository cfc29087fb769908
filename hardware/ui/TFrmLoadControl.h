#pragma once

#include <string>

#include "app/TKVForm.h"
#include "core/SmartPointer.h"
#include "platform/vcl/Events.h"

class DeviceCom;
class GenericChannel;
class ICore;
class LoadControl;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class TFrmLoadControlConfig;
class TGDIplusKVGauge;
class UnitsManager;

// The dockable tool window "Load Control": the user picks the controlled
// channel and drags the set point on a dial gauge (a second gauge shows the
// second drum's speed when there are two). Every command goes through the
// one LoadControl of the hardware manager. Whenever gateways come or go the
// window switches load control off and announces it (WM_LOAD_CONTROL_STATE
// 0), so control never stays engaged across a change of gateway. It never
// closes itself: a close posts WM_TOOL_WINDOW_CLOSED and the shell hides it.
// User-interface thread only.
class TFrmLoadControl : public TKVForm {
    Q_OBJECT

public:
    static constexpr char kComponentName[] = "FrmLoadControl";
    static constexpr int kRefreshMs = 200;
    static constexpr double kSpeedMaximum = 200.0;
    static constexpr double kEngineSpeedMaximum = 20000.0;
    static constexpr const char *kOffText = "Load Control Off";
    static constexpr const char *kOnText = "Load Control On";

    explicit TFrmLoadControl(QWidget *owner = nullptr);
    ~TFrmLoadControl() override;

    // The shell's switch: turns load control on or off and remembers it.
    void SetLoadControlOn(bool on);
    bool IsLoadControlOn() const { return m_on; }

    // Takes the connected gateway and switches load control off through it.
    void RefreshGateway();
    // Lists the channels load control may target.
    void RefreshChannels();

    void ComboBoxChannelsSelect();
    void GaugeValuesUpdateTimer();
    void ConfigClick();

    // The gauge angle (degrees, 0 straight down, clockwise on the screen) of
    // a point seen from the needle centre.
    static double PointAngle(int x, int y, int centreX, int centreY);
    // A gauge value rounded to the gauge's minor division.
    static double SnapToDivision(TGDIplusKVGauge &gauge, double value);

    QString StatusText() const;
    GenericChannel *SelectedChannel() const { return m_channel; }
    bool SecondGaugeShown() const;
    TFrmLoadControlConfig *ConfigForm() const { return m_config; }

    QWidget *TopPanel = nullptr;
    QLabel *LabelChannel = nullptr;
    QComboBox *ComboBoxChannels = nullptr;
    QWidget *FirstPanel = nullptr;
    QWidget *SecondPanel = nullptr;
    TGDIplusKVGauge *LoadControlGauge1 = nullptr;
    TGDIplusKVGauge *LoadControlGauge2 = nullptr;
    QStatusBar *LoadControlStatus = nullptr;
    QTimer *GaugeValuesUpdate = nullptr;
    QMenu *PopupMenu = nullptr;

protected:
    void FormActivate() override;
    void FormCloseQuery(bool &canClose) override;
    void FormResize() override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void RegisterWithBroadcaster(const char *label);
    void GaugeMouse(QObject *sender, int x, int y);
    void SetStatusText(const QString &text);
    double DisplayValue(GenericChannel *channel, double value) const;

    ICore *m_core = nullptr;
    LoadControl *m_loadControl = nullptr;
    UnitsManager *m_units = nullptr;
    TFrmLoadControlConfig *m_config = nullptr;
    SmartPointer<DeviceCom> m_gateway;
    GenericChannel *m_channel = nullptr;
    bool m_dragging = false;
    bool m_linked = true;
    bool m_on = false;
    std::string m_closeName;
    QLabel *m_statusLabel = nullptr;
};
