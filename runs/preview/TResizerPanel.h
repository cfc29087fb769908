#pragma once

#include <functional>
#include <vector>

#include <QFrame>

// One child's geometry and font size, taken in the panel's coordinates at the
// moment the records were made. Rescaling always starts from these values, so
// repeated resizing never accumulates rounding drift.
struct CONTROLDATA {
    double Top = 0, Left = 0, Height = 0, Width = 0;
    double FontSize = 0; // points; 0 when the child's font has no point size
    std::vector<CONTROLDATA> Children; // one per grandchild, in child order
};

// A panel that keeps its child widgets in proportion when it changes size.
// Initialize records every child (recursively); each later size change
// rescales them from those records by the ratio of the new size to the
// recorded one. A child moved or sized by other means is folded back into its
// record with RefreshSizes. The owner rebuilds the records (ClearAll, then
// Initialize) whenever it adds, removes or re-parents children.
class TResizerPanel : public QFrame {
    Q_OBJECT

public:
    using ManualResizeEvent = std::function<void(float heightMult, float widthMult)>;
    using CanChildResizeEvent = std::function<void(QWidget *sender, bool &move, bool &resize)>;

    explicit TResizerPanel(QWidget *parent = nullptr);
    ~TResizerPanel() override;

    bool Active = true;
    ManualResizeEvent OnManualResize;
    CanChildResizeEvent OnCanChildResize;

    void Initialize();
    void ClearAll();
    // With the panel itself every record is refreshed.
    void RefreshSizes(QWidget *control);

    bool HasRecords() const { return m_hasRecords; }
    int InitialWidth() const { return m_initialWidth; }
    int InitialHeight() const { return m_initialHeight; }

    // Nearest multiple of step; an exact half goes down (2.5 -> 2, -2.5 -> -3).
    static double RoundNumber(double value, double step);

    // Rescales the children for a new client size; what the size change runs.
    void WMSize(int newWidth, int newHeight, bool minimised = false);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static std::vector<QWidget *> ChildWidgets(const QWidget *container);
    void LoadChildren(QWidget *container, std::vector<CONTROLDATA> &records);
    void LoadChild(QWidget *control, CONTROLDATA &record);
    bool RefreshComponent(QWidget *container, std::vector<CONTROLDATA> &records, QWidget *control);
    void UpdateChildren(QWidget *container, std::vector<CONTROLDATA> &records);
    void UpdateChild(QWidget *control, CONTROLDATA &record);
    void CheckWidth(double &p, int v) const;
    void CheckHeight(double &p, int v) const;
    void CheckBoth(double &p, int v) const;
    void AdjustChildren(QWidget *container, std::vector<CONTROLDATA> &records, float wr, float hr);

    std::vector<CONTROLDATA> m_controlData;
    bool m_hasRecords = false;
    int m_initialWidth = 0;
    int m_initialHeight = 0;
    int m_newWidth = 0;
    int m_newHeight = 0;
};
