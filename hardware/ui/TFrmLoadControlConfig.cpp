#include "hardware/ui/TFrmLoadControlConfig.h"

#include <cmath>
#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "hardware/LoadControl.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

QLineEdit *Edit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaximumWidth(90);
    return edit;
}

QString Number(double value) { return FromCp1252(FloatToStr(value)); }

// The finite test turns away text that parses to an infinity or to no number, which would
// otherwise pass on into the control settings.
bool ReadNumber(const QLineEdit *edit, double &value)
{
    return TryStrToFloat(ToCp1252(edit->text()), value) && std::isfinite(value);
}

} // namespace

TFrmLoadControlConfig::TFrmLoadControlConfig(QWidget *owner, LoadControl *loadControl)
    : TForm(owner), m_loadControl(loadControl)
{
    setObjectName(QStringLiteral("FrmLoadControlConfig"));
    SetCaption(QStringLiteral("Load Control Config"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    rows->addWidget(PageControl);
    TabSheetBasic = new QWidget(PageControl);
    TabSheetBasic->setObjectName(QStringLiteral("TabSheetBasic"));
    TabSheetAdvanced = new QWidget(PageControl);
    TabSheetAdvanced->setObjectName(QStringLiteral("TabSheetAdvanced"));
    PageControl->addTab(TabSheetBasic, QStringLiteral("Basic"));
    PageControl->addTab(TabSheetAdvanced, QStringLiteral("Advanced"));

    auto *page = new QGridLayout(TabSheetBasic);
    page->setContentsMargins(10, 10, 10, 10);
    page->setHorizontalSpacing(8);
    page->setVerticalSpacing(6);
    // Puts the caption in the given column and the edit in the next, so columns 0 and 2 form two
    // pairs side by side: row(0, 2, ...) fills columns 2 and 3.
    auto row = [this, page](int r, int column, const char *caption, QLineEdit *edit) {
        auto *label = new QLabel(QString::fromLatin1(caption), TabSheetBasic);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        page->addWidget(label, r, column);
        page->addWidget(edit, r, column + 1);
    };
    EditP = Edit(TabSheetBasic, "EditP");
    EditI = Edit(TabSheetBasic, "EditI");
    EditD = Edit(TabSheetBasic, "EditD");
    EditSP = Edit(TabSheetBasic, "EditSP");
    EditP1 = Edit(TabSheetBasic, "EditP1");
    EditI1 = Edit(TabSheetBasic, "EditI1");
    EditD1 = Edit(TabSheetBasic, "EditD1");
    row(0, 0, "P Value:", EditP);
    row(1, 0, "I Value:", EditI);
    row(2, 0, "D Value:", EditD);
    row(3, 0, "Manuel Set Point:", EditSP);
    row(0, 2, "2nd P Value:", EditP1);
    row(1, 2, "2nd I Value:", EditI1);
    row(2, 2, "2nd D Value:", EditD1);
    for (QLineEdit *second : {EditP1, EditI1, EditD1})
        second->setEnabled(false);
    CheckBoxPIDs = new QCheckBox(QStringLiteral("Enable 2nd PIDs"), TabSheetBasic);
    CheckBoxPIDs->setObjectName(QStringLiteral("CheckBoxPIDs"));
    // Built unchecked and disabled, like the three edits of the second set, so the user cannot
    // separate the two sets here.
    CheckBoxPIDs->setEnabled(false);
    page->addWidget(CheckBoxPIDs, 3, 2, 1, 2);

    PIDLoadChannel = new QGroupBox(QStringLiteral("Load Channels"), TabSheetBasic);
    PIDLoadChannel->setObjectName(QStringLiteral("PIDLoadChannel"));
    auto *choices = new QHBoxLayout(PIDLoadChannel);
    RadioSpeed = new QRadioButton(QStringLiteral("Speed"), PIDLoadChannel);
    RadioSpeed->setObjectName(QStringLiteral("RadioSpeed"));
    RadioRPM = new QRadioButton(QStringLiteral("RPM"), PIDLoadChannel);
    RadioRPM->setObjectName(QStringLiteral("RadioRPM"));
    choices->addWidget(RadioSpeed);
    choices->addWidget(RadioRPM);
    choices->addStretch(1);
    m_channels = new QButtonGroup(this);
    // The button ids are the channel numbers handed to the load control, 0 for speed and 1 for
    // RPM, so they must not be renumbered for the sake of layout.
    m_channels->addButton(RadioSpeed, 0);
    m_channels->addButton(RadioRPM, 1);
    page->addWidget(PIDLoadChannel, 4, 0, 1, 4);

    ButtonApply = new QPushButton(QStringLiteral("Apply"), TabSheetBasic);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setMinimumSize(75, 25);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(ButtonApply);
    page->addLayout(buttons, 5, 0, 1, 4);
    page->setRowStretch(6, 1);

    // idClicked comes from a user's click, not from setChecked, which is why the constructor loads
    // the first settings by an explicit call.
    connect(m_channels, &QButtonGroup::idClicked, this, [this](int) { PIDLoadChannelClick(); });
    // editingFinished comes on Enter or when the edit loses the focus, not at each key, so the
    // second set follows only once a value is complete.
    for (QLineEdit *first : {EditP, EditI, EditD})
        connect(first, &QLineEdit::editingFinished, this, [this] { EditExit(); });
    connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });

    // A channel is always chosen, so that Apply never names none.
    RadioSpeed->setChecked(true);
    PIDLoadChannelClick();
}

// The checked button's id, or -1 when none is checked; callers test for the negative value before
// casting it to uint8_t.
int TFrmLoadControlConfig::ItemIndex() const { return m_channels->checkedId(); }

// Also called by TFrmLoadControl before it shows this window. Without a load control the edits are
// left as they are.
void TFrmLoadControlConfig::PIDLoadChannelClick()
{
    if (!m_loadControl || ItemIndex() < 0)
        return;
    const LoadChannelSettings settings = m_loadControl->GetChannelSettings(static_cast<uint8_t>(ItemIndex()));
    EditP->setText(Number(settings.P1));
    EditI->setText(Number(settings.I1));
    EditD->setText(Number(settings.D1));
    // With the box off the second edits show the first set, even if the stored second set differs;
    // a following Apply then stores the first set in both places.
    const bool second = CheckBoxPIDs->isChecked();
    EditP1->setText(Number(second ? settings.P2 : settings.P1));
    EditI1->setText(Number(second ? settings.I2 : settings.I1));
    EditD1->setText(Number(second ? settings.D2 : settings.D1));
    EditSP->setText(QString::number(settings.SetPoint1));
}

// Copies text, not parsed values, so an entry that is no number is copied too and is caught at
// Apply.
void TFrmLoadControlConfig::EditExit()
{
    if (CheckBoxPIDs->isChecked())
        return;
    EditP1->setText(EditP->text());
    EditI1->setText(EditI->text());
    EditD1->setText(EditD->text());
}

// All or nothing: one edit that cannot be read stops the whole Apply before anything is changed,
// and the typed text stays for correction.
void TFrmLoadControlConfig::ButtonApplyClick()
{
    if (!m_loadControl || ItemIndex() < 0)
        return;
    // What was typed last counts, whether or not the edit was left first.
    EditExit();
    double p1 = 0, i1 = 0, d1 = 0, p2 = 0, i2 = 0, d2 = 0, setPoint = 0;
    const bool numeric = ReadNumber(EditP, p1) && ReadNumber(EditI, i1) && ReadNumber(EditD, d1) &&
                         ReadNumber(EditP1, p2) && ReadNumber(EditI1, i2) && ReadNumber(EditD1, d2) &&
                         ReadNumber(EditSP, setPoint);
    constexpr double kLargest = static_cast<double>(std::numeric_limits<int32_t>::max());
    // The limit keeps the cast to int32_t below within range: 2147483647 passes, while 2147483648
    // and -2147483648 are both refused.
    if (!numeric || std::fabs(setPoint) > kLargest) {
        MessageBox(nullptr, kNotNumericText, "", MB_OK);
        return;
    }
    // Starts from the current settings, so fields without an edit in this window keep their
    // values.
    LoadChannelSettings settings = m_loadControl->GetChannelSettings(static_cast<uint8_t>(ItemIndex()));
    // Only the low four bits name the channel; the high four are carried over. With 0x20 stored
    // and RPM chosen the result is 0x21.
    settings.Channel = static_cast<uint8_t>((settings.Channel & 0xF0) | (ItemIndex() & 0x0F));
    settings.P1 = static_cast<float>(p1);
    settings.I1 = static_cast<float>(i1);
    settings.D1 = static_cast<float>(d1);
    settings.P2 = static_cast<float>(p2);
    settings.I2 = static_cast<float>(i2);
    settings.D2 = static_cast<float>(d2);
    // Both set points get the same whole number, as when dragging on the dial. The fraction is cut
    // toward zero: 12.7 becomes 12.
    settings.SetPoint1 = settings.SetPoint2 = static_cast<int32_t>(std::trunc(setPoint));
    // Only a refused set point is reported; any other result passes without a message. The edits
    // are not reloaded in either case.
    if (m_loadControl->SetChannelSettings(settings) == LoadControl::kSetPointRefused)
        MessageBox(nullptr, LoadControl::kNegativeSetPointText, "", MB_OK);
}
