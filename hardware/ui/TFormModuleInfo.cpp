/*
 * Shows a module's serial number, born-on date and firmware version in a dialog shared by six
 * kinds of module. The base form builds the labels, while each derived form supplies its byte
 * offsets and the two calls that read the module's blocks. On showing, the base form reads the
 * identity block for the serial number and date, then the version data for the firmware, and
 * decodes them at those offsets. The module has to be set before the form is shown.
 */
#include "hardware/ui/TFormModuleInfo.h"

#include <cmath>
#include <cstdio>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleCom.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ModulePendant.h"
#include "hardware/ModuleRPM.h"
#include "platform/bytes/Bytes.h"
#include "platform/text/Text.h"
#include "platform/vcl/DateTime.h"

namespace {

// Shown until a value has been read, and kept when a read fails.
const char kNoValue[] = "----";
// The dates the class library converts: 1 January 1 to 31 December 9999.
constexpr double kFirstDate = -693593.0;
// This bound is exclusive: 31 December 9999 is day 2958465, so a time of day within that date
// still passes.
constexpr double kLastDate = 2958466.0;

// The layouts hold byte offsets, not sizes. The firmware offset applies to the block from
// ReadVersion and the others to the identity block, so a changed block format needs its layout
// changed too.
constexpr ModuleInfoLayout kAirfuelLayout{6, 12, 14, 22, 52};
constexpr ModuleInfoLayout kAtmoLayout{16, 22, 24, 32, 52};
constexpr ModuleInfoLayout kComLayout{0, 6, 8, 16, 4};
constexpr ModuleInfoLayout kDrumLayout{6, 12, 14, 22, 52};
constexpr ModuleInfoLayout kPendantLayout{0, 6, 8, 16, 52};
constexpr ModuleInfoLayout kRPMLayout{6, 12, 14, 22, 52};

QLabel *CaptionLabel(QWidget *parent, const char *name, const char *text)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(140);
    return label;
}

QLabel *ValueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(QString::fromLatin1(kNoValue), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Lets the user select the value with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TFormModuleInfo::TFormModuleInfo(QWidget *owner, const char *formName, const char *caption,
                                 const ModuleInfoLayout &layout)
    : TForm(owner), m_layout(layout)
{
    setObjectName(QString::fromLatin1(formName));
    SetCaption(QString::fromLatin1(caption));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 6, 8);
    rows->setSpacing(6);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    // Without this a child widget doesn't paint its own window colour, and the palette set below
    // would not show.
    Panel1->setAutoFillBackground(true);
    QPalette panelColours = Panel1->palette();
    panelColours.setColor(QPalette::Window, QColor(0xF8, 0xF8, 0xF8));
    Panel1->setPalette(panelColours);
    Panel1->setMinimumSize(300, 101);
    auto *grid = new QGridLayout(Panel1);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(10);
    LabelSerialCaption = CaptionLabel(Panel1, "LabelSerialCaption", "Serial Number:");
    LabelSerialValue = ValueLabel(Panel1, "LabelSerialValue");
    LabelBornOnCaption = CaptionLabel(Panel1, "LabelBornOnCaption", "Born On:");
    LabelBornOnValue = ValueLabel(Panel1, "LabelBornOnValue");
    LabelFirmwareCaption = CaptionLabel(Panel1, "LabelFirmwareCaption", "Firmware version:");
    LabelFirmwareValue = ValueLabel(Panel1, "LabelFirmwareValue");
    grid->addWidget(LabelSerialCaption, 0, 0);
    grid->addWidget(LabelSerialValue, 0, 1);
    grid->addWidget(LabelBornOnCaption, 1, 0);
    grid->addWidget(LabelBornOnValue, 1, 1);
    grid->addWidget(LabelFirmwareCaption, 2, 0);
    grid->addWidget(LabelFirmwareValue, 2, 1);
    grid->setColumnStretch(1, 1);
    rows->addWidget(Panel1, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setMinimumSize(100, 25);
    ButtonOk->setDefault(true);
    buttons->addWidget(ButtonOk);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        setVisible(false);
    });

    resize(kClientWidth, kClientHeight);
}

// Joins up to six letters with two 16-bit numbers, the second padded to five digits. Letters "AB"
// with the numbers 12 and 345 give "AB1200345". A block too short for any of the three fields
// gives an empty string.
std::string TFormModuleInfo::SerialText(std::span<const uint8_t> identity, const ModuleInfoLayout &layout)
{
    if (identity.size() < layout.Letters + 6 || identity.size() < layout.Part1 + 2 || identity.size() < layout.Part2 + 2)
        return {};
    std::string letters;
    // The letters end at the first zero byte or after six, so a full field needs no terminator.
    for (size_t i = 0; i < 6 && identity[layout.Letters + i] != 0; ++i)
        letters.push_back(static_cast<char>(identity[layout.Letters + i]));
    // Two 16-bit numbers take at most ten digits, which fits with the terminator.
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%.1u%.5u", static_cast<unsigned>(GetU16LE(identity, layout.Part1)),
                  static_cast<unsigned>(GetU16LE(identity, layout.Part2)));
    return letters + numbers;
}

// Reads the date as a double counting days from 30 December 1899, so 2.0 is 1 January 1900. When
// it returns false, text is left unchanged.
bool TFormModuleInfo::BornOnText(std::span<const uint8_t> identity, const ModuleInfoLayout &layout, std::string &text)
{
    ByteReader reader(identity);
    if (!reader.Seek(layout.BornOn))
        return false;
    const double days = reader.F64();
    // The range is checked before the conversion, so a short block, NaN, infinity or a day outside
    // the calendar never reaches DateToStr.
    if (!reader.Ok() || !std::isfinite(days) || days < kFirstDate || days >= kLastDate)
        return false;
    text = DateToStr(TDateTime{days});
    return true;
}

// Writes the four bytes from the highest down, in hexadecimal without padding: 0x01020A10 gives
// "1.2.A.10". The longest result, "FF.FF.FF.FF", fits the buffer.
std::string TFormModuleInfo::FirmwareText(uint32_t version)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X.%X.%X.%X", (version >> 24) & 0xFFu, (version >> 16) & 0xFFu,
                  (version >> 8) & 0xFFu, version & 0xFFu);
    return text;
}

void TFormModuleInfo::FormShow()
{
    // The derived forms' read methods use Module without a check, so this test has to come before
    // them.
    if (!HasModule())
        return;
    // The two reads are independent: if the identity can't be read, the firmware version is still
    // tried. A bad date affects only its own label, and the serial number stays shown.
    if (ReadIdentity(IdentityBuffer.data()) == 0) {
        LabelSerialValue->setText(FromCp1252(SerialText(IdentityBuffer, m_layout)));
        std::string bornOn;
        if (BornOnText(IdentityBuffer, m_layout, bornOn))
            LabelBornOnValue->setText(FromCp1252(bornOn));
    }
    if (ReadVersion(InfoBuffer.data()) != 0)
        return;
    LabelFirmwareValue->setText(FromCp1252(FirmwareText(GetU32LE(InfoBuffer, m_layout.Firmware))));
}

// ---- the six kinds ----

TFormAirfuelInfo::TFormAirfuelInfo(QWidget *owner)
    : TFormDynoInfo(owner, "FormAirfuelInfo", "Airfuel Information", kAirfuelLayout)
{
}
uint16_t TFormAirfuelInfo::ReadIdentity(uint8_t *block) { return Module->ReadIdentityBlock(block); }
uint16_t TFormAirfuelInfo::ReadVersion(uint8_t *block) { return Module->ReadInfoBlock(block); }

TFormAtmoInfo::TFormAtmoInfo(QWidget *owner) : TFormDynoInfo(owner, "FormAtmoInfo", "Atmo Information", kAtmoLayout) {}
uint16_t TFormAtmoInfo::ReadIdentity(uint8_t *block) { return Module->ReadIdentityBlock(block); }
uint16_t TFormAtmoInfo::ReadVersion(uint8_t *block) { return Module->ReadInfoBlock(block); }

TFormComInfo::TFormComInfo(QWidget *owner) : TFormDynoInfo(owner, "FormComInfo", "Com Information", kComLayout) {}
uint16_t TFormComInfo::ReadIdentity(uint8_t *block) { return Module->ReadIdentityBlock(block); }
// The gateway's firmware version comes from its version block, where the other kinds use their
// info block.
uint16_t TFormComInfo::ReadVersion(uint8_t *block) { return Module->ReadVersionBlock(block); }

TFormDrumInfo::TFormDrumInfo(QWidget *owner) : TFormDynoInfo(owner, "FormDrumInfo", "Drum Information", kDrumLayout) {}
uint16_t TFormDrumInfo::ReadIdentity(uint8_t *block)
{
    // The drum keeps its blocks itself; a failed read leaves them as they were.
    if (const uint16_t status = Module->ReadIdentityBlock())
        return status;
    const auto identity = Module->IdentityBlock();
    // The copy happens only after a good read, so a failure leaves the caller's block as it was.
    // The block must have room for the drum's whole identity block.
    std::copy(identity.begin(), identity.end(), block);
    return 0;
}
uint16_t TFormDrumInfo::ReadVersion(uint8_t *block)
{
    // A nonzero status goes back to FormShow, which then leaves the firmware label alone.
    if (const uint16_t status = Module->ReadInfoBlock())
        return status;
    const auto info = Module->InfoBlock();
    std::copy(info.begin(), info.end(), block);
    return 0;
}

TFormPendantInfo::TFormPendantInfo(QWidget *owner)
    : TFormDynoInfo(owner, "FormPendantInfo", "Pendant Information", kPendantLayout)
{
}
uint16_t TFormPendantInfo::ReadIdentity(uint8_t *block) { return Module->ReadIdentityBlock(block); }
uint16_t TFormPendantInfo::ReadVersion(uint8_t *block) { return Module->ReadInfoBlock(block); }

TFormRPMInfo::TFormRPMInfo(QWidget *owner) : TFormDynoInfo(owner, "FormRPMInfo", "RPM Information", kRPMLayout) {}
uint16_t TFormRPMInfo::ReadIdentity(uint8_t *block) { return Module->ReadIdentityBlock(block); }
uint16_t TFormRPMInfo::ReadVersion(uint8_t *block) { return Module->ReadInfoBlock(block); }
