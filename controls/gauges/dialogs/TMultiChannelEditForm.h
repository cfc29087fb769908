#pragma once

#include <array>

#include "controls/gauges/dialogs/TRangeEditForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGDIplusKVReadoutGauge;
class TKVGradProgressBar;
class TStringList;

// The two multi-channel range dialogs (multi-bar, trend): the "Channel Info"
// group with the line count and one line per bar or trace (channel, label
// and, for the trend, colour), the per-line demo and the line rules.
class TMultiChannelEditForm : public TRangeEditForm {
public:
    static constexpr int kLines = 5;

    TMultiChannelEditForm(QWidget *owner, const QString &caption, int mainWidth, int advancedWidth,
                          int previewMinWidth, int clientHeight, TRangeEditor::Options options, bool lineColors);

    std::vector<QComboBox *> ChannelBoxes() const override;
    TGDIplusKVMainGauge *PreviewGauge() const override;

    // The line-count rule (nothing without a selection).
    void ComboBoxLinesChange();
    // The label rule: the preview's bar or trace titles become the five label texts.
    void ChannelLabelChange();
    void Timer1Timer() override;

    QGroupBox *GroupBox1 = nullptr;
    QComboBox *ComboBoxLines = nullptr;
    std::array<QWidget *, kLines> ChannelPanel{};
    std::array<QComboBox *, kLines> Channel{};
    std::array<QLineEdit *, kLines> ChannelLabel{};
    std::array<TColorBox *, kLines> ColorBox{}; // trend only
    std::array<bool, kLines> DemoRising{};

protected:
    // The kind's preview (null before the first load).
    virtual TGDIplusKVReadoutGauge *ReadoutPreview() const = 0;
    // After the demo moved every line (the trend advances its time).
    virtual void DemoTicked() {}

    // The settings both kinds' advanced pages hold.
    struct ReadoutControls {
        TKVGradProgressBar *border = nullptr;  // "Border Size"
        TKVGradProgressBar *readout = nullptr; // the readouts' height
        QCheckBox *showReadout = nullptr;
        TColorBox *background = nullptr;
        TColorBox *shade = nullptr;
        QPushButton *titleFont = nullptr;
        QPushButton *numberFont = nullptr;
        bool needSelection = false; // a colour applies only when one is chosen
    };
    // Connects them to the preview.
    void WireReadoutControls(const ReadoutControls &controls);
    // Loads them and the line count from the preview.
    void LoadReadoutControls();
    // The end of a load: the demo state, the line and range rules, the demo
    // off, and the preview drawn once with every loaded setting.
    void FinishLoading();
    // Fills the label fields from the preview's titles and starts the demo state.
    void LoadLines(const TStringList &titles);
    void StartDemo();
    void RelayoutLines();

    bool IsLoading = false;

private:
    ReadoutControls m_readout;
};
