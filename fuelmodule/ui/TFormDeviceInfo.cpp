/*
 * Builds a small dialog that shows five facts about a device as caption and value pairs on a
 * coloured panel, with a Close button below. The constructor does all the layout and translates
 * the captions; the value labels hold only a blank until they are given a text from outside
 * through the form's label members. Closing it by the button sets the modal result to mrOk.
 */
#include "fuelmodule/ui/TFormDeviceInfo.h"

#include <string>

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"
#include "platform/vcl/Color.h"

namespace {

// Used both as the minimum and as the opening size, so the window can grow but not shrink below
// it.
constexpr QSize kClientSize(319, 206);
constexpr TColor kPanelColor = 16316664;
// Where the value column starts inside the panel.
constexpr int kValueColumnX = 88;

} // namespace

TFormDeviceInfo::TFormDeviceInfo(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormDeviceInfo"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 8);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    // The panel needs autoFillBackground as well as this palette entry: without it, Qt would not
    // fill a plain child widget with its own window colour.
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, ToQColor(kPanelColor));
    Panel1->setPalette(palette);
    auto *grid = new QGridLayout(Panel1);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(10);
    // The panel's left margin of 12 is taken off: 12 + 76 puts the value column at 88, with no
    // spacing between the columns. As this is a minimum, a wider translated caption pushes the
    // values further right.
    grid->setColumnMinimumWidth(0, kValueColumnX - 12);
    grid->setColumnStretch(1, 1);

    // Creates one caption and value pair and stores both labels in the members passed by
    // reference. Each pair goes below the rows already there, so the order of the calls is the
    // order on screen.
    const auto row = [&](QLabel *&caption, const char *captionName, const char *captionText, QLabel *&value,
                         const char *valueName) {
        const int r = grid->rowCount();
        caption = new QLabel(QString::fromLatin1(captionText), Panel1);
        caption->setObjectName(QString::fromLatin1(captionName));
        value = new QLabel(QStringLiteral(" "), Panel1);
        value->setObjectName(QString::fromLatin1(valueName));
        // Lets the user mark a value with the mouse and copy it.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, r, 0);
        grid->addWidget(value, r, 1);
    };
    row(Label1, "Label1", "Serial:", LabelSerial, "LabelSerial");
    row(Label2, "Label2", "Born On:", LabelBornOn, "LabelBornOn");
    row(Label4, "Label4", "Model:", LabelModel, "LabelModel");
    row(Label5, "Label5", "Map Type:", LabelMapType, "LabelMapType");
    row(Label6, "Label6", "FW version:", LabelFirmwareVersion, "LabelFirmwareVersion");
    // The extra row after the last pair takes the spare height and keeps the pairs together at the
    // top.
    grid->setRowStretch(grid->rowCount(), 1);
    rows->addWidget(Panel1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setDefault(true);
    buttons->addWidget(ButtonClose);
    rows->addLayout(buttons);
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });

    // The built-in title stands ready beforehand, so SetCaption has a text even if the translation
    // step does not replace it.
    std::string caption = "Device Info";
    TranslateUnderCore(m_core, "TFormDeviceInfo::TFormDeviceInfo", [&](Language &language) {
        caption = language.GetString(330, caption);
        ButtonClose->setText(FromCp1252(language.GetString(331, "Close")));
        Label5->setText(FromCp1252(language.GetString(332, "Map Type:")));
        Label4->setText(FromCp1252(language.GetString(333, "Model:")));
        Label2->setText(FromCp1252(language.GetString(334, "Born On:")));
        Label1->setText(FromCp1252(language.GetString(335, "Serial:")));
        Label6->setText(FromCp1252(language.GetString(336, "FW version:")));
    });
    SetCaption(FromCp1252(caption));

    setMinimumSize(kClientSize);
    resize(kClientSize);
    CentreOnScreen(*this);
}

void TFormDeviceInfo::ButtonCloseClick()
{
    // The result is set before close(), so it is already in place while the window is closing.
    SetModalResult(mrOk);
    close();
}
