#pragma once

#include <vector>

#include <QPoint>
#include <QPointer>
#include <QWidget>

// The class library's control bar: a strip at the top of a window on which
// tool bars sit in rows, each at a left and top of its own within the strip,
// with a grip at its left by which the user drags it along its row or into
// another one. Bars in one row never overlap: a bar that would is pushed to
// the right of its left neighbour. The strip is as high as its rows of
// visible bars. Positions are those of the bars themselves (the grip lies
// left of a bar's left), so they can be stored and given back as they are.
class TControlBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowSize = 34;
    static constexpr int kGripWidth = 11;
    // Between a bar's right edge and the next bar's grip.
    static constexpr int kBandGap = 2;
    // Between a row's top and the bars in it.
    static constexpr int kRowMargin = 2;

    TControlBar(QWidget *parent, const QString &name);

    // Puts a bar on the strip at the given place; the strip owns it then.
    void AddBar(QWidget *bar, int left, int top);
    const std::vector<QPointer<QWidget>> &Bars() const { return m_bars; }

    int BarLeft(const QWidget *bar) const;
    int BarTop(const QWidget *bar) const;
    // Moves a bar, then rearranges the rows.
    void SetBarLeft(QWidget *bar, int left);
    void SetBarTop(QWidget *bar, int top);
    void SetBarWidth(QWidget *bar, int width);
    // Shows or hides a bar; the strip grows or shrinks to its rows.
    void SetBarVisible(QWidget *bar, bool visible);

    // Puts every visible bar into its row (the nearest row to its top), pushes
    // overlapping bars to the right and fits the strip's height to the rows.
    void Arrange();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The visible bar whose grip lies under the point, or null.
    QWidget *GripAt(QPoint pos) const;
    int RowOf(int top) const;
    int Rows() const;

    std::vector<QPointer<QWidget>> m_bars;
    QPointer<QWidget> m_dragged;
    QPoint m_dragOffset;
    int m_height = kRowSize;
};
