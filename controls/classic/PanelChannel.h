#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "platform/vcl/Color.h"

class TKVGradLabel;
class TIAeverLiquidIndicator;
class TIAgaloLED;

// One row of the channel monitor: the channel's name on a gradient label and,
// beside or below it, its value on an LCD, a lamp, or nothing (text row).
class TPanelChannel : public QWidget {
    Q_OBJECT
public:
    explicit TPanelChannel(QWidget *owner = nullptr);
    ~TPanelChannel() override;

    int GetType() const { return ChannelType; }
    void SetType(int t);
    int GetOrientation() const { return Orientation; }
    void SetOrientation(int o);
    int GetID() const { return ID; }
    void SetID(int id) { ID = id; }
    std::string GetChannelName() const;
    void SetChannelName(const std::string &s);
    float GetChannelValue() const;
    void SetChannelValue(float x);
    const std::string &GetChannelFormat() const { return ChannelFormat; }
    void SetChannelFormat(const std::string &s);
    void SetLEDValue(bool on, TColor colour);
    void SetColor(TColor c);
    TColor GetColor() const { return FColor; }

    // The value as the LCD shows it: a printf pattern of one floating-point
    // conversion; any other pattern falls back to "%3.0f".
    static std::string FormatValue(const std::string &format, float x);
    static bool ValidFloat(double x);
    static double RoundNumber(double x, double step);

    TKVGradLabel *NameLabel() const { return FLabel; }
    TIAeverLiquidIndicator *LCD() const { return FLCD; }
    TIAgaloLED *LED() const { return FLED; }

    std::function<void(TPanelChannel *)> OnVisibleChange;

    void PanelChannelResize();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;

private:
    void MakeLabel();
    int Orientation = 1;
    int ID = -1;
    std::string ChannelFormat = "%3.0f";
    int ChannelType = 0;
    TColor FColor = 0;
    TKVGradLabel *FLabel = nullptr;
    TIAeverLiquidIndicator *FLCD = nullptr;
    TIAgaloLED *FLED = nullptr;
};
