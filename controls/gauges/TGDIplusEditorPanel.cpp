#include "controls/gauges/TGDIplusEditorPanel.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

#include "controls/gauges/TGDIplusKVLogo.h"

namespace {

// A copy of a gauge of one of the five kinds, made by its copy constructor;
// null for any other control (the logo).
std::unique_ptr<TGDIplusKVMainGauge> CopyOf(const TGDIplusKVMainGauge *g, QWidget *owner)
{
    if (auto *s = dynamic_cast<const TGDIplusKV7SegDisp *>(g))
        return std::make_unique<TGDIplusKV7SegDisp>(owner, s);
    if (auto *l = dynamic_cast<const TGDIplusKVLabelLED *>(g))
        return std::make_unique<TGDIplusKVLabelLED>(owner, l);
    if (auto *m = dynamic_cast<const TGDIplusKVMultiBar *>(g))
        return std::make_unique<TGDIplusKVMultiBar>(owner, m);
    if (auto *r = dynamic_cast<const TGDIplusKVGauge *>(g))
        return std::make_unique<TGDIplusKVGauge>(owner, r);
    if (auto *t = dynamic_cast<const TGDIplusKVTrendLite *>(g))
        return std::make_unique<TGDIplusKVTrendLite>(owner, t);
    return nullptr;
}

// The coordinate moved to the nearest multiple of the spacing (a remainder
// of half the spacing or more goes up).
int Snapped(int v, int spacing)
{
    const int r = v % spacing;
    return r < spacing / 2 ? v - r : v + spacing - r;
}

} // namespace

TGDIplusEditorPanel::TGDIplusEditorPanel(QWidget *parent) : QWidget(parent)
{
    m_logo = new TGDIplusKVLogo(this);
    m_logo->setParent(this);
    m_logo->setGeometry(10, 10, 120, 40);
    auto record = std::make_unique<GaugeData>();
    record->Gauge = m_logo;
    record->Width = m_logo->width();
    record->Height = m_logo->height();
    record->Left = m_logo->x();
    record->Top = m_logo->y();
    // Placed for real (AddLogo) once the panel has its first size.
    m_gaugeData.push_back(std::move(record));
    m_logo->show();
}

TGDIplusEditorPanel::~TGDIplusEditorPanel() = default; // the gauges are child widgets

void TGDIplusEditorPanel::AddGauge(TGDIplusKVMainGauge *gauge)
{
    if (gauge == nullptr)
        return;
    gauge->Initializing = true;
    gauge->Tag = m_nextTag++;
    gauge->setParent(this);
    gauge->SetBorderActive(m_editMode);
    gauge->SetGripSize(m_gripSize);
    gauge->SetGripColor(m_gripColor);
    gauge->SetGripShape(m_gripShape);
    gauge->OnMouseDown = [this](QObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
        GaugeMouseDown(static_cast<TGDIplusKVMainGauge *>(sender), button, shift, x, y);
    };
    gauge->OnMouseMove = [this](QObject *sender, TShiftState, int x, int y) {
        GaugeMouseMove(static_cast<TGDIplusKVMainGauge *>(sender), x, y);
    };
    gauge->OnMouseUp = [this](QObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
        GaugeMouseUp(static_cast<TGDIplusKVMainGauge *>(sender), button, shift, x, y);
    };
    m_changed = true;
    gauge->setFocus();
    gauge->show();
    gauge->SetSelected(true);
    auto record = std::make_unique<GaugeData>();
    record->Gauge = gauge;
    record->Width = gauge->width();
    record->Height = gauge->height();
    record->Left = gauge->x();
    record->Top = gauge->y();
    record->PanelWidth = LaidOut() ? width() : 0;
    record->PanelHeight = LaidOut() ? height() : 0;
    m_gaugeData.push_back(std::move(record));
    m_logo->raise();
    gauge->Initializing = false;
    gauge->DrawMainGauge();
}

void TGDIplusEditorPanel::ClearGauges()
{
    m_changed = true;
    m_logo->SetSelected(false);
    while (m_gaugeData.size() > 1) {
        delete m_gaugeData.back()->Gauge;
        m_gaugeData.pop_back();
    }
    m_reference = nullptr;
}

void TGDIplusEditorPanel::SelectAll()
{
    for (const auto &r : m_gaugeData)
        r->Gauge->SetSelected(true);
}

void TGDIplusEditorPanel::DeselectAll()
{
    for (const auto &r : m_gaugeData) {
        r->Gauge->SetSelected(false);
        r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    }
}

void TGDIplusEditorPanel::DragSelected()
{
    m_changed = true;
    for (const auto &r : m_gaugeData)
        if (r->Gauge->GetSelected())
            r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeMove);
}

void TGDIplusEditorPanel::SnapToGrid()
{
    m_changed = true;
    for (const auto &r : m_gaugeData) {
        TGDIplusKVMainGauge *g = r->Gauge;
        if (g->GetSelected())
            g->MoveGauge(g->pos(), QPoint(Snapped(g->x(), m_gridSpacing), Snapped(g->y(), m_gridSpacing)));
    }
}

void TGDIplusEditorPanel::CopySelected()
{
    ClearClipboard();
    for (const auto &r : m_gaugeData) {
        if (!r->Gauge->GetSelected())
            continue;
        std::unique_ptr<TGDIplusKVMainGauge> copy = CopyOf(r->Gauge, nullptr);
        if (copy) {
            copy->setGeometry(r->Gauge->geometry());
            copy->hide();
            m_clipboard.push_back(std::move(copy));
        }
    }
}

void TGDIplusEditorPanel::CutSelected()
{
    m_changed = true;
    CopySelected();
    DeleteGauges();
}

void TGDIplusEditorPanel::PasteClipboard()
{
    DeselectAll();
    for (const auto &held : m_clipboard) {
        held->move(held->x() + 5, held->y() + 5);
        std::unique_ptr<TGDIplusKVMainGauge> copy = CopyOf(held.get(), this);
        if (!copy)
            continue;
        copy->setGeometry(held->geometry());
        AddGauge(copy.release());
    }
    update();
}

void TGDIplusEditorPanel::ClearClipboard() { m_clipboard.clear(); }

void TGDIplusEditorPanel::DeleteGauges()
{
    m_changed = true;
    m_logo->SetSelected(false);
    for (size_t i = m_gaugeData.size(); i-- > 1;) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (!g->GetSelected())
            continue;
        if (g == m_reference)
            m_reference = nullptr;
        delete g;
        m_gaugeData.erase(m_gaugeData.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (m_gaugeData.empty())
        m_reference = nullptr;
    else
        m_gaugeData.front()->Gauge->setFocus();
}

GaugeData *TGDIplusEditorPanel::RecordOf(const TGDIplusKVMainGauge *gauge)
{
    for (const auto &r : m_gaugeData)
        if (r->Gauge == gauge)
            return r.get();
    return nullptr;
}

void TGDIplusEditorPanel::TakeGeometry(GaugeData &record) const
{
    record.Width = record.Gauge->width();
    record.Height = record.Gauge->height();
    record.Left = record.Gauge->x();
    record.Top = record.Gauge->y();
    record.PanelWidth = LaidOut() ? width() : 0;
    record.PanelHeight = LaidOut() ? height() : 0;
}

bool TGDIplusEditorPanel::LaidOut() const
{
    return (testAttribute(Qt::WA_Resized) || isVisible()) && width() > 0 && height() > 0;
}

void TGDIplusEditorPanel::AddLogo()
{
    const int w = width() / 4;
    m_logo->setGeometry(width() / 2 - w / 2, 0, w, w / 4);
    TakeGeometry(*m_gaugeData.front());
    m_changed = false;
}

void TGDIplusEditorPanel::GaugeMouseDown(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift,
                                         int x, int y)
{
    if (!m_editMode || RecordOf(sender) == nullptr)
        return;
    // A press on a grip sizes the gauge itself; only a press inside edits the selection.
    const bool onGrip = sender->GetSizingMode() != TGDIplusKVMainGauge::kSizeNone &&
                        sender->GetSizingMode() != TGDIplusKVMainGauge::kSizeMove;
    if (button == TMouseButton::mbRight) {
        if (!onGrip) {
            DeselectAll();
            sender->SetSelected(true);
        }
        return;
    }
    if (button != TMouseButton::mbLeft || onGrip)
        return;
    m_moved = false;
    if (m_reference == nullptr)
        m_reference = sender;
    if ((shift & ssCtrl) != 0) {
        sender->SetSelected(!sender->GetSelected());
        if (!sender->GetSelected())
            sender->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    } else {
        if (sender->GetSelected()) {
            DragSelected();
        } else {
            DeselectAll();
            sender->SetSelected(true);
            sender->SetSizingMode(TGDIplusKVMainGauge::kSizeMove);
        }
        sender->raise();
        if (sender != m_logo)
            m_logo->raise();
    }
    int selected = 0;
    for (const auto &r : m_gaugeData)
        selected += r->Gauge->GetSelected() ? 1 : 0;
    if (selected == 1)
        m_reference = sender;
    m_senderPos = sender->pos();
    m_lastMousePoint = m_senderPos + QPoint(x, y);
}

void TGDIplusEditorPanel::GaugeMouseMove(TGDIplusKVMainGauge *sender, int x, int y)
{
    if (!m_editMode)
        return;
    // The gauge has already followed the cursor; its event's position is
    // relative to where it stood before.
    const QPoint p = m_senderPos + QPoint(x, y);
    m_senderPos = sender->pos();
    if (p == m_lastMousePoint)
        return;
    m_moved = true;
    m_changed = true;
    for (const auto &r : m_gaugeData) {
        TGDIplusKVMainGauge *g = r->Gauge;
        if (g != sender && g->GetSelected() && g->GetSizingMode() == TGDIplusKVMainGauge::kSizeMove)
            g->MoveGauge(m_lastMousePoint, p);
    }
    m_lastMousePoint = p;
}

void TGDIplusEditorPanel::GaugeMouseUp(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift,
                                       int x, int y)
{
    if (!m_editMode || button != TMouseButton::mbLeft)
        return;
    for (const auto &r : m_gaugeData) {
        if (r->Gauge->GetSelected())
            TakeGeometry(*r);
        r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    }
    if ((shift & ssCtrl) == 0 && !m_moved && sender->rect().contains(x, y)) {
        DeselectAll();
        sender->SetSelected(true);
    }
}

QRect TGDIplusEditorPanel::BandTo(QPoint p) const
{
    const int x0 = std::clamp(std::min(m_pressPoint.x(), p.x()), 0, width());
    const int x1 = std::clamp(std::max(m_pressPoint.x(), p.x()), 0, width());
    const int y0 = std::clamp(std::min(m_pressPoint.y(), p.y()), 0, height());
    const int y1 = std::clamp(std::max(m_pressPoint.y(), p.y()), 0, height());
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void TGDIplusEditorPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->position().toPoint();
    DeselectAll();
    m_reference = nullptr;
    m_banding = m_editMode;
    m_band = QRect();
}

void TGDIplusEditorPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_banding || event->buttons() != Qt::LeftButton)
        return;
    m_band = BandTo(event->position().toPoint());
    update();
}

void TGDIplusEditorPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_banding || event->button() != Qt::LeftButton)
        return;
    m_banding = false;
    const QRect band = BandTo(event->position().toPoint());
    m_band = QRect();
    m_lastRectangle = band;
    for (const auto &r : m_gaugeData)
        if (r->Gauge->geometry().intersects(band))
            r->Gauge->SetSelected(true);
    update();
}

void TGDIplusEditorPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const auto &r : m_gaugeData) {
        // A record taken before the panel was laid out has no size to scale
        // from: it is taken afresh instead.
        if (r->PanelWidth <= 0 || r->PanelHeight <= 0) {
            if (r->Gauge == m_logo && LaidOut())
                AddLogo();
            else
                TakeGeometry(*r);
            continue;
        }
        const double sx = static_cast<double>(width()) / r->PanelWidth;
        const double sy = static_cast<double>(height()) / r->PanelHeight;
        r->Gauge->setGeometry(static_cast<int>(sx * r->Left), static_cast<int>(sy * r->Top),
                              static_cast<int>(r->Width * sx), static_cast<int>(r->Height * sy));
    }
    m_logo->raise();
    update();
}

void TGDIplusEditorPanel::SetEditMode(bool value)
{
    if (value == m_editMode)
        return;
    m_editMode = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetBorderActive(value);
    update();
}

void TGDIplusEditorPanel::SetGridSpacing(int value)
{
    m_gridSpacing = std::clamp(value, kMinGridSpacing, kMaxGridSpacing);
    update();
}

void TGDIplusEditorPanel::SetClrGridpoint(TColor value)
{
    if (value == m_gridColor)
        return;
    m_gridColor = value;
    update();
}

void TGDIplusEditorPanel::SetClrBkgrnd(TColor value)
{
    if (value == m_color)
        return;
    m_color = value;
    update();
}

void TGDIplusEditorPanel::SetGripSize(int value)
{
    value = std::clamp(value, kMinGripSize, kMaxGripSize);
    if (value == m_gripSize)
        return;
    m_gripSize = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripSize(m_gripSize);
}

void TGDIplusEditorPanel::SetGripColor(TColor value)
{
    if (value == m_gripColor)
        return;
    m_gripColor = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripColor(value);
}

void TGDIplusEditorPanel::SetGripShape(TGripShape value)
{
    if (value == m_gripShape)
        return;
    m_gripShape = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripShape(value);
}

void TGDIplusEditorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(m_color));
    if (!m_editMode || m_gridSpacing <= 0)
        return;
    painter.setPen(QPen(ToQColor(m_gridColor), 2));
    for (int y = 0; y < height(); y += m_gridSpacing)
        for (int x = 0; x < width(); x += m_gridSpacing)
            painter.drawPoint(x, y);
    if (m_banding && !m_band.isNull()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_band.adjusted(0, 0, -1, -1));
    }
}
