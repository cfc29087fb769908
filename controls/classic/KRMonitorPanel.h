#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "platform/vcl/Color.h"

class TKVGradLabel;
class TPanelChannel;

// A black panel monitoring channels: an optional title and message line, then
// one row per channel (by ID), stacked in a list or spread over columns, the
// row height scaled to the panel's width and shrunk to a maximum height.
class TKRMonitorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TKRMonitorPanel(QWidget *owner = nullptr);
    ~TKRMonitorPanel() override;

    bool AddChannel(int id, const std::string &name);
    void RemoveChannel(int id);
    void ClearChannels();
    TPanelChannel *Channel(int id) const;
    const std::vector<TPanelChannel *> &Rows() const { return FRows; }
    int NumChannels() const { return static_cast<int>(FRows.size()); }

    void SetTitle(const std::string &s);
    std::string GetTitle() const;
    void SetMessage(const std::string &s);
    std::string GetMessage() const;
    void SetGradLeft(TColor c);
    void SetGradRight(TColor c);
    TColor GetGradLeft() const { return GradLeft; }
    TColor GetGradRight() const { return GradRight; }
    void SetChannelHeight(int h);
    int GetChannelHeight() const { return ChannelHeight; }
    void SetMaxHeight(int h);
    int GetMaxHeight() const { return MaxHeight; }
    void SetLayout(int v) { Layout = v; }
    void SetNumCols(int n);
    void SetBuilding(bool b);
    bool GetBuilding() const { return Building; }

    TKVGradLabel *TitleLabel() const { return FTitle; }
    TKVGradLabel *MessageLabel() const { return FMessage; }

    // The row colour: the gradient's right colour lightened by 7 in every byte.
    static TColor RowSegmentColor(TColor right);

    void PanelMonitorResize();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    int ChannelHeight = 30;
    int Layout = 1;
    int NumCols = 2;
    int MaxHeight = -1;
    bool Building = false;
    bool FLaying = false;
    bool FHasRowArray = true; // false once cleared: the two text lines then take their full height
    TColor GradLeft = 0, GradRight = 0;
    TKVGradLabel *FTitle = nullptr, *FMessage = nullptr;
    std::vector<TPanelChannel *> FRows;
};
