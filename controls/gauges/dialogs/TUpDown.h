#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The class library's up-down control bound to an edit field: its arrows
// step a position within its limits and write it into the field (whose
// change event then fires); the field itself still takes any typed text.
class TUpDown : public QWidget {
public:
    TUpDown(QWidget *owner, QLineEdit *associate, int minimum, int maximum);

    int Position() const { return m_position; }
    // Sets the position (clamped to the limits) and writes it into the field.
    void SetPosition(int position);
    void Step(int delta);

    QToolButton *UpButton = nullptr;
    QToolButton *DownButton = nullptr;

private:
    QLineEdit *m_associate;
    int m_min;
    int m_max;
    int m_position;
};
