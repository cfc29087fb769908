/*
 * Builds the frame around a docked or floating form and turns mouse and key input on its grip into
 * drag and close requests. The zone stacks the grip above the form; the grip reports a drag to
 * TDockDrag as one Begin, then Moves, then one End. Both hold the form through a QPointer, which
 * turns null when the form is destroyed, so handlers test it before use.
 */
#include "platform/forms/DockHosts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/forms/TForm.h"
#include "platform/forms/TPanel.h"

TDockGrip::TDockGrip(QWidget *parent, TForm *form) : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("DockGrip"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
    setPalette(palette);
    setCursor(Qt::SizeAllCursor);
    // A click gives the grip the keyboard focus, without which Escape would not reach
    // keyPressEvent during a drag.
    setFocusPolicy(Qt::ClickFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 1, 0);
    layout->setSpacing(2);
    m_caption = new QLabel(this);
    QFont font = m_caption->font();
    font.setBold(true);
    m_caption->setFont(font);
    layout->addWidget(m_caption, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("DockClose"));
    m_close->setText(QString(QChar(0x00D7)));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(kHeight - 2, kHeight - 2);
    m_close->setCursor(Qt::ArrowCursor);
    m_close->setToolTip(QStringLiteral("Close"));
    layout->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_form)
            m_form->close();
    });
    UpdateCaption();
}

void TDockGrip::UpdateCaption()
{
    if (m_form)
        m_caption->setText(m_form->Caption());
}

void TDockGrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press only arms the drag; it begins once the mouse has moved the platform's drag distance,
    // so a plain click moves nothing.
    m_pressPos = event->globalPosition().toPoint();
    m_pressed = true;
    m_dragging = false;
}

void TDockGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_form)
        return;
    const QPoint global = event->globalPosition().toPoint();
    if (!m_dragging) {
        if ((global - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        QWidget *host = m_form->HostWidget();
        // Passes the press point relative to the host's top-left corner: a press at (110, 205) on
        // a host at (100, 200) gives (10, 5). The press position is used because the mouse has
        // already moved on.
        TDockDrag::Begin(m_form, m_pressPos - host->mapToGlobal(QPoint(0, 0)));
    }
    TDockDrag::Move(global);
}

void TDockGrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The state is copied and cleared before End, so no member of the grip is touched after that
    // call.
    const bool dragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (dragging)
        TDockDrag::End(event->globalPosition().toPoint(), true);
}

void TDockGrip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dragging) {
        // Clearing the flags here keeps the later button release from ending the drag a second
        // time.
        m_pressed = false;
        m_dragging = false;
        TDockDrag::End(QCursor::pos(), false);
        return;
    }
    QWidget::keyPressEvent(event);
}

TDockZone::TDockZone(QWidget *parent, TForm *form, bool floating)
    : QWidget(parent, floating ? Qt::Tool : Qt::Widget), m_form(form), m_floating(floating)
{
    setObjectName(floating ? QStringLiteral("FloatFrame") : QStringLiteral("DockZone"));
    setWindowTitle(form->Caption());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_grip = new TDockGrip(this, form);
    layout->addWidget(m_grip);
    // Adding the form to the layout makes it a child of the zone, so it is destroyed with the zone
    // unless it is given another parent first. The stretch gives it the height left below the
    // grip.
    layout->addWidget(form, 1);
    setMinimumSize(1, 1);
}

void TDockZone::closeEvent(QCloseEvent *event)
{
    // The floating frame's own close box: the form decides.
    event->ignore();
    if (m_form)
        m_form->close();
}

bool TDockZone::event(QEvent *event)
{
    // Only a visible floating frame records its size for the next undocking; layout before it is
    // shown must not overwrite the remembered one. The size includes the grip.
    if (m_floating && m_form && event->type() == QEvent::Resize && isVisible()) {
        m_form->SetUndockWidth(width());
        m_form->SetUndockHeight(height());
    }
    return QWidget::event(event);
}
