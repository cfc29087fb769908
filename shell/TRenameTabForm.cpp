/*
 * Asks for a tab's new name and keeps the answer for the caller. The constructor fills the edit
 * with the current name, and each showing starts as not accepted. OK, or Enter in the edit, stores
 * the text and the acceptance before the form closes; Cancel leaves the stored name alone.
 * Accepted() has to be asked first, because NewName() gives the name passed in until OK replaces
 * it.
 */
#include "shell/TRenameTabForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 234;
constexpr int kClientHeight = 110;
constexpr int kMaxNameLength = 30;

} // namespace

TRenameTabForm::TRenameTabForm(QWidget *owner, const QString &currentName) : TForm(owner), m_newName(currentName)
{
    setObjectName(QStringLiteral("RenameTabForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("Rename Tab"));
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Rename tab to:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(kMaxNameLength);
    Edit1->setText(currentName);
    Edit1->selectAll();
    Edit1->installEventFilter(this);
    layout->addWidget(Edit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &TRenameTabForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TRenameTabForm::Button2Click);
}

void TRenameTabForm::FormShow()
{
    // Cleared on each showing, so that closing by the title bar cannot report an acceptance left
    // from an earlier one.
    m_accepted = false;
    // Centred on the screen.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Steps back from the area's centre by half the form: at 234 by 110, rect().center() is
        // (116, 54).
        move(area.center() - rect().center());
    }
    Edit1->setFocus();
    Edit1->selectAll();
}

void TRenameTabForm::Button1Click()
{
    m_newName = Edit1->text();
    m_accepted = true;
    SetModalResult(mrOk);
    close();
}

void TRenameTabForm::Button2Click()
{
    m_accepted = false;
    SetModalResult(mrCancel);
    close();
}

void TRenameTabForm::Edit1KeyPress(QChar key)
{
    if (key == QChar(13))
        Button1Click();
}

bool TRenameTabForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter both count; returning true keeps the key from going on to
        // the edit.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Edit1KeyPress(QChar(13));
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}
