/*
 * Pairs two small arrow buttons with a text field: a click goes through Step to SetPosition, which
 * clamps the number, stores it and writes it into the field. Typing is not watched; the text is
 * read at the next step.
 */
#include "controls/gauges/dialogs/TUpDown.h"

#include <algorithm>

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

// The position starts at the minimum, but the field keeps its text until the first SetPosition.
// The minimum must not exceed the maximum, as std::clamp requires.
TUpDown::TUpDown(QWidget *owner, QLineEdit *associate, int minimum, int maximum)
    : QWidget(owner), m_associate(associate), m_min(minimum), m_max(maximum), m_position(minimum)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    UpButton = new QToolButton(this);
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(this);
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {UpButton, DownButton}) {
        b->setFixedSize(16, 10);
        // Holding an arrow down repeats its clicked signal, so the value keeps stepping.
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
    connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
    if (m_associate)
        m_associate->setText(QString::number(m_position));
}

// With limits 0 to 10, a field showing 25 steps down to 24 and is clamped to 10; empty or
// non-numeric text falls back on the stored position.
void TUpDown::Step(int delta)
{
    // The arrows start from what the field shows when it holds a number.
    bool ok = false;
    const int shown = m_associate ? m_associate->text().trimmed().toInt(&ok) : 0;
    SetPosition((ok ? shown : m_position) + delta);
}
