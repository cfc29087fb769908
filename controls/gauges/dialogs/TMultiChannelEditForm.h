#pragma once

#include <array>

#include "controls/gauges/dialogs/TRangeEditForm.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class TColorBox;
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
    // The kind's access to its preview's per-line values and titles.
    virtual double LineValue(int line) const = 0;
    virtual void SetLineValue(int line, double value) = 0;
    virtual void SetLineTitles(const TStringList &titles) = 0;
    // After the demo moved every line (the trend advances its time).
    virtual void DemoTicked() {}
    // Fills the label fields from the preview's titles and starts the demo state.
    void LoadLines(const TStringList &titles);
    void StartDemo();
    void RelayoutLines();

    bool IsLoading = false;
};
