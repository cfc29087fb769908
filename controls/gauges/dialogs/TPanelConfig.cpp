/*
 * Runs the dialog for an editor panel's colours, grid points, grips and edit mode, and for the
 * default properties of gauges. The constructor builds the controls and fills them from the panel
 * and the defaults; fonts and picture are held as working copies in m_titleFont, m_labelFont and
 * m_picture. The button handlers change these copies, and ApplyGaugeDefaultsClick hands them to
 * the defaults with the three gauge colours. OK and Cancel only set the modal result. The defaults
 * object must outlive the dialog.
 */
#include "controls/gauges/dialogs/TPanelConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/canvas/PictureFile.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TColorBox.h"
#include "platform/text/Text.h"

namespace {

// One hook serves all dialogs. It is built on first use, so it can be set before a dialog exists.
TPanelConfig::OpenDialogHook &OpenHook()
{
    static TPanelConfig::OpenDialogHook hook;
    return hook;
}

constexpr unsigned kAllColors =
    TColorBox::cbStandardColors | TColorBox::cbExtendedColors | TColorBox::cbSystemColors | TColorBox::cbCustomColor;

} // namespace

// Returns the earlier hook so that the caller can put it back. Setting an empty hook brings back
// the file dialog, as BitmapButtonClick tests the hook before calling it.
TPanelConfig::OpenDialogHook TPanelConfig::SetOpenDialogHook(OpenDialogHook hook)
{
    OpenDialogHook previous = std::move(OpenHook());
    OpenHook() = std::move(hook);
    return previous;
}

TPanelConfig::TPanelConfig(QWidget *owner, TGDIplusEditorPanel &panel, IPanelGaugeDefaults &defaults)
    : TForm(owner), m_panel(panel), m_defaults(defaults)
{
    setObjectName(QStringLiteral("PanelConfig"));
    SetCaption(QStringLiteral("Panel Configuration"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    auto colour = [this](TColorBox *&box, const char *name) {
        box = new TColorBox(this, kAllColors);
        box->setObjectName(QString::fromLatin1(name));
        box->setMinimumWidth(110);
    };
    colour(ColorBackground, "ColorBackground");
    colour(ColorPoint, "ColorPoint");
    EditSpacing = new QLineEdit(this);
    EditSpacing->setObjectName(QStringLiteral("EditSpacing"));
    colour(ColorGrip, "ColorGrip");
    ComboBoxShape = new QComboBox(this);
    ComboBoxShape->setObjectName(QStringLiteral("ComboBoxShape"));
    ComboBoxShape->addItems({QStringLiteral("Circle"), QStringLiteral("Square")});
    ComboBoxShape->setCurrentIndex(0);
    EditSize = new QLineEdit(this);
    EditSize->setObjectName(QStringLiteral("EditSize"));
    EditModeCheckBox = new QCheckBox(QStringLiteral("Edit Mode"), this);
    EditModeCheckBox->setObjectName(QStringLiteral("EditModeCheckBox"));
    EditModeCheckBox->setChecked(true);
    Button3 = new QPushButton(QStringLiteral("OK"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    auto *left = new QFormLayout;
    left->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    left->addRow(QStringLiteral("Background Color"), ColorBackground);
    left->addRow(QStringLiteral("Gridpoint Color"), ColorPoint);
    left->addRow(QStringLiteral("Gridpoint Spacing"), EditSpacing);
    left->addRow(QStringLiteral("Grip Color"), ColorGrip);
    left->addRow(QStringLiteral("Grip Shape"), ComboBoxShape);
    left->addRow(QStringLiteral("Grip Size"), EditSize);
    left->addRow(QString(), EditModeCheckBox);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addLayout(left);
    leftColumn->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button1);
    leftColumn->addLayout(buttons);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    auto *right = new QVBoxLayout(Bevel1);
    Label7 = new QLabel(QStringLiteral("Default Gauge Properties"), Bevel1);
    Label7->setObjectName(QStringLiteral("Label7"));
    QFont bold = Label7->font();
    bold.setBold(true);
    Label7->setFont(bold);
    Label7->setAlignment(Qt::AlignHCenter);
    right->addWidget(Label7);
    auto defaultColour = [this](TColorBox *&box, const char *name) {
        box = new TColorBox(Bevel1, kAllColors);
        box->setObjectName(QString::fromLatin1(name));
        box->setMinimumWidth(110);
    };
    defaultColour(GaugeBackgroundColor, "GaugeBackgroundColor");
    defaultColour(GaugeBorderColor, "GaugeBorderColor");
    defaultColour(GaugeShadeColor, "GaugeShadeColor");
    auto *colours = new QFormLayout;
    colours->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    colours->addRow(QStringLiteral("Background Color"), GaugeBackgroundColor);
    colours->addRow(QStringLiteral("Border Color"), GaugeBorderColor);
    colours->addRow(QStringLiteral("Shade Color"), GaugeShadeColor);
    right->addLayout(colours);
    // Only creates the button; the addWidget calls decide its place. ApplyGaugeDefaults is added
    // after the stretch and so sits at the bottom.
    auto button = [this](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QString::fromLatin1(caption), Bevel1);
        b->setObjectName(QString::fromLatin1(name));
    };
    button(GaugeTitleFont, "GaugeTitleFont", "Title Font");
    button(GaugeLabelFont, "GaugeLabelFont", "Label Font");
    button(BitmapButton, "BitmapButton", "Bitmap Image");
    right->addWidget(GaugeTitleFont);
    right->addWidget(GaugeLabelFont);
    right->addWidget(BitmapButton);
    Bevel2 = new QFrame(Bevel1);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::Box);
    Bevel2->setFrameShadow(QFrame::Sunken);
    auto *pictureBox = new QVBoxLayout(Bevel2);
    pictureBox->setContentsMargins(1, 1, 1, 1);
    pictureBox->setSpacing(0);
    Image1 = new QLabel(Bevel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(159, 82);
    Image1->setAlignment(Qt::AlignCenter);
    pictureBox->addWidget(Image1, 0, Qt::AlignHCenter);
    ClearBitmap = new QPushButton(QStringLiteral("Clear"), Bevel2);
    ClearBitmap->setObjectName(QStringLiteral("ClearBitmap"));
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch(1);
    clearRow->addWidget(ClearBitmap);
    pictureBox->addLayout(clearRow);
    right->addWidget(Bevel2);
    right->addStretch(1);
    button(ApplyGaugeDefaults, "ApplyGaugeDefaults", "Apply To Current Gauges");
    right->addWidget(ApplyGaugeDefaults);

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(10, 10, 10, 8);
    columns->addLayout(leftColumn);
    columns->addWidget(Bevel1);

    // Tab order as the form's resource lists it.
    QWidget *order[] = {ApplyGaugeDefaults, BitmapButton,    ClearBitmap,          ColorBackground,  ColorGrip,
                        ColorPoint,         ComboBoxShape,   Button1,              Button3,          EditModeCheckBox,
                        EditSize,           EditSpacing,     GaugeBackgroundColor, GaugeBorderColor, GaugeLabelFont,
                        GaugeShadeColor,    GaugeTitleFont};
    // Each call links one control to the one before it, so 17 entries give 16 links. The controls
    // must all exist by now, and a new one needs an entry in the array to get a place in this
    // order.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(GaugeTitleFont, &QPushButton::clicked, this, [this] { GaugeTitleFontClick(); });
    connect(GaugeLabelFont, &QPushButton::clicked, this, [this] { GaugeLabelFontClick(); });
    connect(BitmapButton, &QPushButton::clicked, this, [this] { BitmapButtonClick(); });
    connect(ClearBitmap, &QPushButton::clicked, this, [this] { ClearBitmapClick(); });
    connect(ApplyGaugeDefaults, &QPushButton::clicked, this, [this] { ApplyGaugeDefaultsClick(); });

    // Filled from the panel.
    ColorBackground->Select(panel.GetColor());
    ColorGrip->Select(panel.GetGripColor());
    ColorPoint->Select(panel.GetGridpointColor());
    EditModeCheckBox->setChecked(panel.GetEditMode());
    EditSpacing->setText(QString::number(panel.GetGridpointSpacing()));
    // Index 0 is Circle and 1 is Square, in the order the items were added; a shape other than
    // gsSquare shows as Circle.
    ComboBoxShape->setCurrentIndex(panel.GetGripShape() == gsSquare ? 1 : 0);
    EditSize->setText(QString::number(panel.GetGripSize()));
    GaugeBackgroundColor->Select(defaults.GetDefaultBackgroundColor());
    GaugeBorderColor->Select(defaults.GetDefaultBorderColor());
    GaugeShadeColor->Select(defaults.GetDefaultShadeColor());
    m_titleFont = defaults.GetDefaultTitleFont();
    m_labelFont = defaults.GetDefaultLabelFont();
    // A null pointer means there is no default picture. The dialog makes a TBitmap of its own,
    // which ClearBitmapClick can drop without deleting the default.
    if (const TBitmap *picture = defaults.GetDefaultBitmap())
        m_picture = std::make_unique<TBitmap>(*picture);
    ShowPicture();

    // The window gets the size the layout asks for, but at least 451 by 365: a hint of 430 by 380
    // gives 451 by 380.
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), 451), std::max(hint.height(), 365));
}

TPanelConfig::~TPanelConfig() = default;

// Uses the parent's top-level window, so a parent embedded in a larger form centres the dialog on
// that form. With the owner's centre at 500, 400 and a dialog of 451 by 365, the corner goes to
// 275, 218, as the halves are cut to 225 and 182. Without a parent the position is left alone.
void TPanelConfig::FormShow()
{
    // Centred on the owner's window.
    if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Writes neither the panel nor the defaults; the edited values stay in the controls.
void TPanelConfig::Button3Click() { SetModalResult(mrOk); }

void TPanelConfig::Button1Click() { SetModalResult(mrCancel); }

// The font dialog works on a copy, so m_titleFont changes only when RunFontDialog returns true.
// The defaults receive it in ApplyGaugeDefaultsClick.
void TPanelConfig::GaugeTitleFontClick()
{
    TFont font = m_titleFont;
    if (RunFontDialog(this, font, false))
        m_titleFont = font;
}

void TPanelConfig::GaugeLabelFontClick()
{
    TFont font = m_labelFont;
    if (RunFontDialog(this, font, false))
        m_labelFont = font;
}

// A hook, when set, supplies the file name in place of the dialog. An empty name leaves the
// picture as it is.
void TPanelConfig::BitmapButtonClick()
{
    const QString file = OpenHook() ? OpenHook()()
                                    : GetOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Bitmaps (*.bmp);;JPEG Image File (*.jpg)"));
    if (!file.isEmpty())
        LoadPicture(file);
}

// Changes the working picture only once the file has been read. On a status other than Ok it shows
// a message with the file's name, without its folder, returns false and keeps the earlier picture.
bool TPanelConfig::LoadPicture(const QString &fileName)
{
    QImage image;
    const PictureResult result = LoadPictureFile(std::filesystem::path(fileName.toStdString()), image);
    if (result.status != PictureStatus::Ok) {
        MessageBox(nullptr, PictureErrorText(ToCp1252(QFileInfo(fileName).fileName()), result), "Panel Configuration",
                   MB_OK | MB_ICONERROR);
        return false;
    }
    if (!m_picture)
        m_picture = std::make_unique<TBitmap>();
    // The conversion hands over one pixel format, 32 bits with alpha, whatever the file held.
    m_picture->LoadFromImage(image.convertToFormat(QImage::Format_ARGB32));
    ShowPicture();
    return true;
}

// From here on a null m_picture stands for "no picture": ShowPicture blanks the image and
// ApplyGaugeDefaultsClick passes null.
void TPanelConfig::ClearBitmapClick()
{
    if (!m_picture)
        return;
    m_picture.reset();
    ShowPicture();
}

// A missing and an empty bitmap both blank the label. Otherwise the picture is fitted into the
// label's 159 by 82 with its proportions kept, enlarged as well as reduced: 100 by 164 becomes 50
// by 82. Only the shown pixmap is scaled; m_picture keeps its full size.
void TPanelConfig::ShowPicture()
{
    if (!m_picture || m_picture->Empty()) {
        Image1->clear();
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(m_picture->Image())
                          .scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Takes fonts and picture from the working copies and the colours straight from their boxes.
// Override cursors form a stack, so an early return added here would have to restore the cursor
// too.
void TPanelConfig::ApplyGaugeDefaultsClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_defaults.SetDefaultTitleFont(m_titleFont);
    m_defaults.SetDefaultLabelFont(m_labelFont);
    m_defaults.SetDefaultBackgroundColor(GaugeBackgroundColor->Selected());
    m_defaults.SetDefaultBorderColor(GaugeBorderColor->Selected());
    m_defaults.SetDefaultShadeColor(GaugeShadeColor->Selected());
    // Lends the pointer: m_picture still owns the bitmap after the call.
    m_defaults.SetDefaultBitmap(m_picture.get());
    QApplication::restoreOverrideCursor();
}
