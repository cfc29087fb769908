/*
 * Builds the window common to the gauge settings dialogs and runs it modally. The constructor
 * makes the two panels, the preview area, the shared buttons and the demo timer, but leaves the
 * shared controls out of the layouts; a derived dialog adds its own controls and has FinishPanels
 * place the shared ones. Loading then goes through SelectRefreshRate, LoadSlider and ShowPreview,
 * and Execute shows the result. OK and Cancel end the showing by setting the modal result, and the
 * demo timer is stopped on the way out.
 */
#include "controls/gauges/dialogs/TGaugeEditForm.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/text/Text.h"
#include "platform/vcl/StringList.h"
#include "platform/vcl/SysUtils.h"

// Keep the list ascending: SelectRefreshRate finds the place of an unlisted period by scanning for
// the first larger entry. The constructor also selects its default by position, so an entry added
// before 500 shifts that default.
const std::vector<int> TGaugeEditForm::kRefreshRates = {100, 200, 300, 400, 500, 600, 700,
                                                        800, 900, 1000, 2000, 5000, 10000, 60000};

namespace {

QWidget *MakePanel(QWidget *owner, const char *name, int width)
{
    auto *panel = new QWidget(owner);
    panel->setObjectName(QString::fromLatin1(name));
    // A child widget does not paint its palette's Window colour unless auto-fill is on, so the
    // colour set below depends on this.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ToQColor(TGaugeEditForm::kPanelColor));
    panel->setPalette(palette);
    panel->setFixedWidth(width);
    return panel;
}

} // namespace

int SliderPosition(double value, double factor) { return static_cast<int>(std::floor(value * factor + 0.5)); }

TGaugeEditForm::TGaugeEditForm(QWidget *owner, const QString &caption, int mainWidth, int advancedWidth,
                               int previewMinWidth, int clientHeight, int demoPeriodMs)
    : TForm(owner), m_advancedWidth(advancedWidth)
{
    setWindowFlag(Qt::Tool, true);
    SetCaption(caption);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    MainPanel = MakePanel(this, "MainPanel", mainWidth);
    AdvancedPanel = MakePanel(this, "AdvancedPanel", advancedWidth);
    // Hidden explicitly so that AdvancedShown answers false from the start, in step with the
    // button's "Advanced>>" caption.
    AdvancedPanel->hide();
    ScrollBox1 = new TScrollBox(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    if (previewMinWidth > 0)
        ScrollBox1->setMinimumWidth(previewMinWidth);
    row->addWidget(MainPanel);
    row->addWidget(AdvancedPanel);
    row->addWidget(ScrollBox1, 1);

    m_mainLayout = new QVBoxLayout(MainPanel);
    m_mainLayout->setContentsMargins(8, 8, 8, 8);
    m_mainLayout->setSpacing(4);
    m_advancedLayout = new QVBoxLayout(AdvancedPanel);
    m_advancedLayout->setContentsMargins(8, 8, 8, 8);
    m_advancedLayout->setSpacing(4);

    // The shared controls get their panel as parent here but no place in its layout; FinishPanels
    // adds them later, below what the derived dialog has put in.
    CheckBoxDemo = new QCheckBox(QStringLiteral("Show Demo"), MainPanel);
    CheckBoxDemo->setObjectName(QStringLiteral("CheckBoxDemo"));
    AdvancedButton = new QPushButton(QStringLiteral("Advanced>>"), MainPanel);
    AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
    Button3 = new QPushButton(QStringLiteral("OK"), MainPanel);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), MainPanel);
    CancelButton->setObjectName(QStringLiteral("Button1"));
    RefreshRate = new QComboBox(AdvancedPanel);
    RefreshRate->setObjectName(QStringLiteral("RefreshRate"));
    for (int rate : kRefreshRates)
        RefreshRate->addItem(QString::number(rate));
    RefreshRate->setCurrentIndex(4); // "500"

    Timer1 = new QTimer(this);
    Timer1->setInterval(demoPeriodMs);

    // The lambdas call the handlers through this, so a derived dialog's override of Button3Click,
    // CheckBoxDemoClick or Timer1Timer is the one that runs.
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
    connect(AdvancedButton, &QPushButton::clicked, this, [this] { AdvancedButtonClick(); });
    // The clicked signal comes from the user, not from setChecked, so code that changes the box
    // must call CheckBoxDemoClick itself to bring the timer into line.
    connect(CheckBoxDemo, &QCheckBox::clicked, this, [this] { CheckBoxDemoClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Without a preview minimum, 433 pixels are reserved for the preview instead. A main panel of
    // 200 gives 200 + 388 = 588 with a minimum of 388, and 200 + 433 = 633 with none.
    const int width = mainWidth + std::max(previewMinWidth, 0) + (previewMinWidth > 0 ? 0 : 433);
    resize(width, clientHeight);
    setMinimumWidth(width);
}

TGaugeEditForm::~TGaugeEditForm() = default;

void TGaugeEditForm::FinishPanels()
{
    // The stretch takes up spare height and so holds the rows after it at the foot. Call this once
    // per dialog, since a second call would add another stretch and another refresh-rate row.
    m_mainLayout->addStretch(1);
    m_mainLayout->addWidget(CheckBoxDemo);
    m_mainLayout->addWidget(AdvancedButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addWidget(CancelButton);
    m_mainLayout->addLayout(buttons);

    m_advancedLayout->addStretch(1);
    m_advancedLayout->addWidget(new QLabel(QStringLiteral("Refresh Rate:"), AdvancedPanel));
    auto *rate = new QHBoxLayout;
    rate->addWidget(RefreshRate, 1);
    rate->addWidget(new QLabel(QStringLiteral("milliseconds"), AdvancedPanel));
    m_advancedLayout->addLayout(rate);
}

TKVGradProgressBar *TGaugeEditForm::MakeSlider(const char *name)
{
    // The slider starts as a child of the form itself; a dialog that wants it on a panel has to
    // move it there.
    auto *slider = new TKVGradProgressBar(this);
    slider->setObjectName(QString::fromLatin1(name));
    slider->SetDrawBorder(false);
    slider->SetShowTicks(false);
    slider->SetRangeStart(0);
    slider->SetRangeStop(100);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setFixedHeight(20);
    return slider;
}

void TGaugeEditForm::LoadSlider(TKVGradProgressBar *slider, int minimum, int maximum, int position)
{
    // Widen first so that neither limit is refused against the other.
    if (minimum < slider->GetValueMax()) {
        slider->SetValueMin(minimum);
        slider->SetValueMax(maximum);
    } else {
        slider->SetValueMax(maximum);
        slider->SetValueMin(minimum);
    }
    slider->SetValueCurrent(position);
}

void TGaugeEditForm::ShowPreview(TGDIplusKVMainGauge *preview, TColor areaColor)
{
    ScrollBox1->SetColor(areaColor);
    ScrollBox1->SetPreview(preview);
}

void TGaugeEditForm::SelectRefreshRate(int milliseconds)
{
    // A period of the gauge that the fixed list lacks joins the list in its
    // numeric place, so that OK keeps it instead of failing on an empty choice.
    RefreshRate->clear();
    for (int rate : kRefreshRates)
        RefreshRate->addItem(QString::number(rate));
    const QString text = QString::number(milliseconds);
    int index = RefreshRate->findText(text);
    if (index < 0) {
        // For 750 the scan passes 100 to 700 and stops at 800, so the new entry goes in at index
        // 7. A period above 60000 reaches the end and is appended.
        index = 0;
        while (index < RefreshRate->count() && RefreshRate->itemText(index).toInt() < milliseconds)
            ++index;
        RefreshRate->insertItem(index, text);
    }
    RefreshRate->setCurrentIndex(index);
}

bool TGaugeEditForm::RefreshPeriod(int &milliseconds) const
{
    return TryStrToInt(ToCp1252(RefreshRate->currentText()), milliseconds);
}

void TGaugeEditForm::FillChannelBoxes(const TStringList *names, const TStringList *current)
{
    const std::vector<QComboBox *> boxes = ChannelBoxes();
    for (size_t n = 0; n < boxes.size(); ++n) {
        QComboBox *box = boxes[n];
        box->clear();
        if (!names)
            continue;
        for (const std::string &name : names->Items())
            box->addItem(FromCp1252(name));
        int index = -1;
        // MatchFixedString ignores case, so a stored name still finds its entry when only the
        // capitals differ.
        if (current && static_cast<int>(n) < current->Count())
            index = box->findText(FromCp1252((*current)[static_cast<int>(n)]), Qt::MatchFixedString);
        // Qt selects the first item added to an empty box, so -1 must be set explicitly to show no
        // choice when the gauge has no Nth name or the list lacks it.
        box->setCurrentIndex(index);
    }
}

void TGaugeEditForm::LeaveFocusedField()
{
    QWidget *was = QApplication::focusWidget();
    // The application's focus widget may be null or belong to another window; the form's own
    // focusWidget then tells which child last held the focus here.
    if (!was || was->window() != this)
        was = focusWidget();
    // The count is compared after the focus move: if it has changed, the exit rule already ran and
    // must not be run a second time by the event sent below.
    const unsigned exits = FieldExitCount();
    Button3->setFocus(Qt::OtherFocusReason);
    // With the window inactive (or offscreen) no focus-out is delivered: send it.
    if (FieldExitCount() == exits && was && was != Button3 && qobject_cast<QLineEdit *>(was)) {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(was, &out);
    }
}

void TGaugeEditForm::Button3Click()
{
    // Must come before the modal result, so that text still being typed goes through its exit rule
    // before the dialog ends.
    LeaveFocusedField();
    SetModalResult(mrOk);
}

void TGaugeEditForm::CancelClick() { SetModalResult(mrCancel); }

// isHidden reports the panel's own hide state, so the answer holds even while the whole dialog is
// not on screen; isVisible would be false then.
bool TGaugeEditForm::AdvancedShown() const { return !AdvancedPanel->isHidden(); }

void TGaugeEditForm::AdvancedButtonClick()
{
    if (AdvancedButton->text() == QStringLiteral("<<Advanced")) {
        AdvancedButton->setText(QStringLiteral("Advanced>>"));
        AdvancedPanel->hide();
        // The minimum drops first, because resize cannot go below it.
        setMinimumWidth(minimumWidth() - m_advancedWidth);
        resize(width() - m_advancedWidth, height());
    } else {
        AdvancedPanel->show();
        AdvancedButton->setText(QStringLiteral("<<Advanced"));
        // Here the resize comes first. With a window at its minimum of 605 and a panel of 208,
        // raising the minimum first would already widen it to 813, and the resize would then add
        // 208 again.
        resize(width() + m_advancedWidth, height());
        setMinimumWidth(minimumWidth() + m_advancedWidth);
    }
    update();
}

void TGaugeEditForm::CheckBoxDemoClick()
{
    if (CheckBoxDemo->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

void TGaugeEditForm::FormClose() { Timer1->stop(); }

int TGaugeEditForm::Execute()
{
    // Centred on the screen the first time; later showings keep where the user put it.
    if (!m_placed) {
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        m_placed = true;
    }
    const int result = ShowModal();
    FormClose();
    return result;
}

void TGaugeEditForm::keyPressEvent(QKeyEvent *event)
{
    // Keys arrive here when the focused child has not accepted them. Enter takes the same virtual
    // path as a click on OK, and returning early keeps the base class from handling the key as
    // well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Button3Click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        CancelClick();
        return;
    }
    TForm::keyPressEvent(event);
}
