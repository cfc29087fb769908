/*
 * Builds a small modal dialog of three check boxes and a centred OK button. Each click goes
 * through CheckBoxClick to the owner's callback, which receives the dialog and reads the boxes, so
 * choices apply before the dialog closes. Captions come from the language table, or from the
 * built-in text when there is no core or language.
 */
#include "runs/preview/TFormSelectRunInfo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "platform/text/Text.h"

namespace {
QString Text(uint32_t id, const char *builtIn)
{
    if (ICore *core = GetCore())
        if (Language *language = core->GetLanguage())
            return FromCp1252(language->GetString(id, builtIn));
    return FromCp1252(builtIn);
}
} // namespace

TFormSelectRunInfo::TFormSelectRunInfo(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormSelectRunInfo"));
    setWindowTitle(Text(130, "Select Run Information"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 8);
    // The boxes are connected to clicked and not toggled, so an owner that presets them with
    // setChecked does not trigger the callback.
    auto box = [&](QCheckBox *&b, const char *name, uint32_t id, const char *text) {
        b = new QCheckBox(Text(id, text), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
        layout->addWidget(b);
    };
    box(CheckBoxShowMax, "CheckBoxShowMax", 131, "Show Max Values");
    box(CheckBoxShowTitles, "CheckBoxShowTitles", 132, "Show Titles");
    box(CheckBoxShowNotes, "CheckBoxShowNotes", 133, "Show Notes");
    ButtonOK = new QPushButton(Text(1, "OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setMinimumSize(75, 25);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ButtonOK);
    row->addStretch();
    layout->addLayout(row);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    resize(259, 128);
}

void TFormSelectRunInfo::CheckBoxClick()
{
    if (OnSelectionChanged)
        OnSelectionChanged(this);
}

// Accepting only ends exec; there is nothing left to apply and nothing is undone.
void TFormSelectRunInfo::ButtonOKClick() { accept(); }
