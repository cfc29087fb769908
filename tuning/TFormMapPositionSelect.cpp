/*
 * Asks for one of two positions and returns 1, 2 or 0. The constructor builds the window and
 * prepares two sets of captions; SelectPosition and SelectMap then pick a set, enable buttons,
 * mark occupied positions from the map and run the window modally. FormShow turns the two occupied
 * marks into pictures, so they must be final before the window is shown. The position buttons
 * record the choice and end the modal run.
 */
#include "tuning/TFormMapPositionSelect.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(244, 169);
constexpr int kPicture = 32;

// A map slot: an empty outline, or a slot holding a small grid of cells.
QPixmap SlotPicture(bool full)
{
    QPixmap picture(kPicture, kPicture);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, false);
    // With 32 pixels the slot starts at 3 and is 25 wide, which leaves a margin for the outline.
    const QRect slot(3, 3, kPicture - 7, kPicture - 7);
    if (!full) {
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine));
        p.setBrush(QColor(0xF4, 0xF4, 0xF4));
        p.drawRect(slot);
        return picture;
    }
    p.setPen(QPen(QColor(0x1E, 0x3C, 0x78), 1));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRect(slot);
    const QColor cells[3] = {QColor(0x84, 0xFF, 0xFF), QColor(0x97, 0xFF, 0x97), QColor(0xFF, 0x62, 0x62)};
    // Works out to (25 - 2) / 4 = 5, so the cells start at 5, 10, 15 and 20 and are 4 pixels wide,
    // with a 1-pixel gap. The colour index (r + c) % 3 shifts by one per row: row 0 gives 0, 1, 2,
    // 0 and row 1 gives 1, 2, 0, 1.
    const int step = (slot.width() - 2) / 4;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.fillRect(slot.left() + 2 + c * step, slot.top() + 2 + r * step, step - 1, step - 1, cells[(r + c) % 3]);
    return picture;
}

QLabel *NewPicture(QWidget *parent, const QString &name, bool full)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(kPicture, kPicture);
    label->setPixmap(SlotPicture(full));
    return label;
}

} // namespace

// The map is kept as a bare pointer and read again when a selection runs, so it must outlive that
// call.
TFormMapPositionSelect::TFormMapPositionSelect(QWidget *owner, const KR5Map *selected) : TForm(owner), map(selected)
{
    setObjectName(QStringLiteral("FormMapPositionSelect"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    SetCaption(QStringLiteral("Position Select"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    lblTitle = new QLabel(QStringLiteral("Select a Position"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    layout->addWidget(lblTitle);
    layout->addSpacing(6);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    btnPosition1 = new QPushButton(QStringLiteral("Position 1"), this);
    btnPosition1->setObjectName(QStringLiteral("btnPosition1"));
    btnPosition2 = new QPushButton(QStringLiteral("Position 2"), this);
    btnPosition2->setObjectName(QStringLiteral("btnPosition2"));
    for (QPushButton *b : {btnPosition1, btnPosition2})
        b->setMinimumWidth(110);
    // Both pictures of a pair are created here; FormShow later shows exactly one of them.
    imgEmpty1 = NewPicture(this, QStringLiteral("imgEmpty1"), false);
    imgFull1 = NewPicture(this, QStringLiteral("imgFull1"), true);
    imgEmpty2 = NewPicture(this, QStringLiteral("imgEmpty2"), false);
    imgFull2 = NewPicture(this, QStringLiteral("imgFull2"), true);
    // Each pair of pictures shares one place beside its button.
    grid->addWidget(btnPosition1, 0, 0);
    grid->addWidget(imgEmpty1, 0, 1);
    grid->addWidget(imgFull1, 0, 1);
    grid->addWidget(btnPosition2, 1, 0);
    grid->addWidget(imgEmpty2, 1, 1);
    grid->addWidget(imgFull2, 1, 1);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(grid);
    centre->addStretch(1);
    layout->addLayout(centre);
    layout->addStretch(1);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);

    connect(btnPosition1, &QPushButton::clicked, this, [this] { btnPosition1Click(); });
    connect(btnPosition2, &QPushButton::clicked, this, [this] { btnPosition2Click(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    core = GetCore();
    // Copies both caption sets into members, so that the later selection needs no access to the
    // language. Where this callback does not run, the members keep the English defaults of the
    // header.
    TranslateUnderCore(core, "TFormMapPositionSelect::TFormMapPositionSelect", [&](Language &language) {
        auto text = [&](uint32_t id, const char *fallback) { return language.GetString(id, fallback); };
        positionCaption = text(431, "Position Select");
        positionTitle = text(432, "Select a Position");
        positionButton1 = text(433, "Position 1");
        positionButton2 = text(434, "Position 2");
        mapCaption = text(435, "Map Select");
        mapTitle = text(436, "Select a Map");
        mapButton1 = text(437, "Map 1");
        mapButton2 = text(438, "Map 2");
        btnCancel->setText(FromCp1252(text(2, "Cancel")));
    });
    position1Empty = position2Empty = 1;
    choice = 0;
    setFixedSize(kClientSize.expandedTo(sizeHint()));
}

void TFormMapPositionSelect::SetCaptions(const std::string &caption, const std::string &title,
                                         const std::string &button1, const std::string &button2)
{
    // Without the language the designed captions stay.
    if (!caption.empty())
        SetCaption(FromCp1252(caption));
    if (!title.empty())
        lblTitle->setText(FromCp1252(title));
    if (!button1.empty())
        btnPosition1->setText(FromCp1252(button1));
    if (!button2.empty())
        btnPosition2->setText(FromCp1252(button2));
}

// Walks the position nodes and clears the empty mark of position 1 or 2; null nodes and other
// numbers are passed over. It does not set a mark back to 1 or disable a button, so the caller
// must prepare the buttons first. With a null map nothing changes.
void TFormMapPositionSelect::MarkOccupied(bool enableButtons)
{
    if (!map)
        return;
    for (const std::unique_ptr<MapPosNode> &node : map->posNodes) {
        if (!node)
            continue;
        if (node->positionNumber == 1) {
            position1Empty = 0;
            if (enableButtons)
                btnPosition1->setEnabled(true);
        } else if (node->positionNumber == 2) {
            position2Empty = 0;
            if (enableButtons)
                btnPosition2->setEnabled(true);
        }
    }
}

int32_t TFormMapPositionSelect::SelectPosition()
{
    SetCaptions(positionCaption, positionTitle, positionButton1, positionButton2);
    // Both positions may be chosen, occupied or not; the map only decides the pictures.
    btnPosition1->setEnabled(true);
    btnPosition2->setEnabled(true);
    MarkOccupied(false);
    ShowModal();
    // The choice starts at 0 and is set by the two position buttons alone, so on a fresh dialog
    // Cancel yields 0.
    return choice;
}

int32_t TFormMapPositionSelect::SelectMap()
{
    SetCaptions(mapCaption, mapTitle, mapButton1, mapButton2);
    // Disabled first, then MarkOccupied enables those the map holds: a map with one node at
    // position 2 leaves button 1 grey. With a null map Cancel is what remains.
    btnPosition1->setEnabled(false);
    btnPosition2->setEnabled(false);
    MarkOccupied(true);
    ShowModal();
    return choice;
}

void TFormMapPositionSelect::FormShow()
{
    imgEmpty1->setVisible(position1Empty != 0);
    imgFull1->setVisible(position1Empty == 0);
    imgEmpty2->setVisible(position2Empty != 0);
    imgFull2->setVisible(position2Empty == 0);
    CentreOnScreen(*this);
}

void TFormMapPositionSelect::btnPosition1Click()
{
    choice = 1;
    SetModalResult(mrOk);
}

void TFormMapPositionSelect::btnPosition2Click()
{
    choice = 2;
    SetModalResult(mrOk);
}

void TFormMapPositionSelect::btnCancelClick()
{
    SetModalResult(mrCancel);
}
