#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class TForm;

// The grip above a docked or floating form: its caption and close box.
// Dragging it drags the form (TDockDrag); the close box closes the form.
class TDockGrip : public QWidget {
    Q_OBJECT

public:
    TDockGrip(QWidget *parent, TForm *form);
    void UpdateCaption();

    static constexpr int kHeight = 18;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<TForm> m_form;
    QLabel *m_caption = nullptr;
    QToolButton *m_close = nullptr;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
};

// What holds a form docked in a panel, or floating in its own tool frame:
// the grip and the form below it.
class TDockZone : public QWidget {
    Q_OBJECT

public:
    // floating: the zone is the form's own tool window (owner: the form's owner).
    TDockZone(QWidget *parent, TForm *form, bool floating);
    TForm *Form() const { return m_form; }
    TDockGrip *Grip() const { return m_grip; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointer<TForm> m_form;
    TDockGrip *m_grip = nullptr;
    bool m_floating;
};
