/*
 * Builds a dialog with an editable drop-down list of names and OK and Cancel buttons, and keeps
 * the text that was chosen or typed. SetNames and SetWorkspaceMode prepare the list and the prompt
 * before the dialog is shown. Button clicks and the Enter and Escape keys all end in OKButtonClick
 * or CancelButtonClick, which set the modal result and close the form. Only the OK path fills
 * EnteredName and sets IsAccepted, so a caller can tell the two outcomes apart afterwards.
 */
#include "views/TSaveWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 289;
constexpr int kClientHeight = 127;
constexpr int kSideMargin = 40;
constexpr int kTopMargin = 9;
constexpr int kComboWidth = 209;

bool IsEnter(const QKeyEvent *key)
{
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both are
    // tested.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

TSaveWindow::TSaveWindow(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("SaveWindow"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("Save As..."));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kTopMargin);
    layout->setSpacing(6);
    SaveWorkspaceLabel = new QLabel(QStringLiteral("Save Workspace As:"), this);
    SaveWorkspaceLabel->setObjectName(QStringLiteral("SaveWorkspaceLabel"));
    layout->addWidget(SaveWorkspaceLabel);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Must come before the lineEdit() call below, which returns null while the combo box is not
    // editable.
    ComboBox1->setEditable(true);
    // Typing never adds to the list: the list is the caller's names.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumWidth(kComboWidth);
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
    layout->addWidget(ComboBox1);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TSaveWindow::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSaveWindow::CancelButtonClick);
}

void TSaveWindow::SetWorkspaceMode(bool workspace)
{
    SaveWorkspaceLabel->setText(workspace ? QStringLiteral("Save Workspace as:") : QStringLiteral("Save Layout as:"));
}

void TSaveWindow::SetNames(const QStringList &names, int selected)
{
    ComboBox1->clear();
    ComboBox1->addItems(names);
    // Adding items to an emptied combo box makes the first one current, so the index is set even
    // when nothing is preselected. An index outside the list counts as none: with three names, 2
    // picks the last and 3 becomes -1.
    ComboBox1->setCurrentIndex(selected >= 0 && selected < names.size() ? selected : -1);
    if (ComboBox1->currentIndex() < 0)
        ComboBox1->setEditText(QString());
}

void TSaveWindow::FormShow()
{
    ComboBox1->setFocus();
    // With the whole text selected, the first typed character replaces a preselected name.
    ComboBox1->lineEdit()->selectAll();
}

void TSaveWindow::OKButtonClick()
{
    IsAccepted = true;
    // The text is taken as it stands, whether picked or typed, and may be empty.
    EnteredName = ComboBox1->currentText();
    SetModalResult(mrOk);
    close();
}

void TSaveWindow::CancelButtonClick()
{
    SetModalResult(mrCancel);
    close();
}

// Serves key presses that reach the form itself; those aimed at the combo box are caught earlier,
// in eventFilter.
void TSaveWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CancelButtonClick();
        return;
    }
    if (IsEnter(event)) {
        OKButtonClick();
        return;
    }
    TForm::keyPressEvent(event);
}

bool TSaveWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // An open drop-down list takes its own Enter and Escape.
        if (!ComboBox1->view()->isVisible()) {
            if (IsEnter(key)) {
                OKButtonClick();
                // Returning true ends the event here, so the same key press can't go on to trigger
                // a second OK or Cancel.
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                CancelButtonClick();
                return true;
            }
        }
    }
    return TForm::eventFilter(watched, event);
}
