/*
 * Builds a small modal dialog that shows one run file's record, fills it from a ReplayFile and
 * puts its captions into the selected language. The constructor lays out the controls from the
 * kFields table and registers the window for broadcasts, ShowFile() then writes the values, and
 * FormShow() translates and centres the window just before it is used. Object names tie the parts
 * together: a label is named after its edit plus "Label", and both LabelOf() and Translate() find
 * it that way. Without a core the dialog still works, with its design captions.
 */
#include "shell/TFrmFileInfo.h"

#include <cstdint>
#include <string>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "platform/vcl/SysUtils.h"
#include "runs/ReplayFile.h"
#include "shell/RunFileSummary.h"

namespace {

constexpr char kLabel[] = "TFrmFileInfo::TFrmFileInfo";

// Edits in the order shown: name, design label, text id, translated default.
struct Field {
    // Object name of the edit; with "Label" appended it names the label too, so a changed name
    // changes what LabelOf() and Translate() look up.
    const char *name;
    // Shown until Translate() gets hold of a language.
    const char *label;
    uint32_t id;
    // Passed to GetString() as the fallback for the id; unlike the design label it has no colon.
    const char *text;
};
// Entry i belongs to edits[i] in the constructor, so both lists must keep the same order and
// length. Id 55 is absent here because Translate() uses it for the notes.
constexpr Field kFields[] = {
    {"Name", "File Name:", 51, "File Name"},
    {"Title", "Title:", 52, "Title"},
    {"Created", "Created On:", 53, "Created On"},
    {"Modified", "Modified On:", 54, "Modified On"},
    {"CorrectionFactor", "Correction Factor:", 56, "Correction Factor"},
    {"AbsolutePressure", "Absolute Pressure:", 57, "Absolute Pressure"},
    {"AirTemperature", "Air Temperature:", 58, "Air Temperature"},
    {"Humidity", "Humidity:", 59, "Humidity"},
    {"VaporPressure", "Vapor Pressure:", 60, "Vapor Pressure"},
    {"Altitude", "Altitude:", 61, "Altitude"},
};

// Rounds to at most two decimals and drops trailing zeros: 29.926 gives "29.93", 29.5 gives "29.5"
// and 1.0 gives "1".
QString Hundredths(double value) { return QString::fromStdString(FormatFloat("0.##", value)); }

} // namespace

TFrmFileInfo::TFrmFileInfo(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FrmFileInfo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("File Information"));

    auto *rows = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Addresses of the members, so that the loop can store each new edit in its own pointer. The
    // order is that of kFields.
    QLineEdit **edits[] = {&Name,             &Title,          &Created,  &Modified,      &CorrectionFactor,
                           &AbsolutePressure, &AirTemperature, &Humidity, &VaporPressure, &Altitude};
    for (size_t i = 0; i < std::size(kFields); ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(kFields[i].name));
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::ClickFocus); // not in the tab order
        edit->setMinimumWidth(260);
        auto *label = new QLabel(QString::fromLatin1(kFields[i].label), this);
        label->setObjectName(QString::fromLatin1(kFields[i].name) + QStringLiteral("Label"));
        label->setBuddy(edit);
        *edits[i] = edit;
        // The notes follow the dates.
        if (i == 4) {
            // At i = 4 the four rows Name to Modified are in the form and CorrectionFactor is not,
            // so the notes land between them. A field inserted earlier in the table shifts this
            // place.
            NotesLabel = new QLabel(QStringLiteral("Notes:"), this);
            NotesLabel->setObjectName(QStringLiteral("NotesLabel"));
            NotesLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
            Notes = new QPlainTextEdit(this);
            Notes->setObjectName(QStringLiteral("Notes"));
            // Room for four text lines plus 12 pixels: a line spacing of 16 gives 76.
            Notes->setFixedHeight(Notes->fontMetrics().lineSpacing() * 4 + 12);
            NotesLabel->setBuddy(Notes);
            form->addRow(NotesLabel, Notes);
        }
        form->addRow(label, edit);
    }
    rows->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TFrmFileInfo::OKButtonClick);
    // A dialog border: the window takes the size its captions need.
    rows->setSizeConstraint(QLayout::SetFixedSize);

    // Keeps the captions right when the language changes while the dialog is open.
    OnMessage(WM_LANGUAGE_CHANGED, [this](WindowMessage &) {
        Translate();
        return 0;
    });

    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core) {
        ThreadSafeGuard guard(*Core, kLabel);
        if (guard)
            if (MessageHandler *handler = Core->GetMessageHandler()) {
                // Broadcasts such as WM_LANGUAGE_CHANGED are sent to registered windows; the
                // handler for it is set above, before the window joins.
                handler->RegisterWindow(Handle());
                Trace("***** " + ToCp1252(Caption()) + " - " +
                      std::to_string(reinterpret_cast<uintptr_t>(Handle())));
            }
    }
}

TFrmFileInfo::~TFrmFileInfo()
{
    // A null Core means the constructor registered nothing, so there is nothing to take back.
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->UnregisterWindow(Handle());
}

// Answers null for a null edit and for an edit with no label of that name.
QLabel *TFrmFileInfo::LabelOf(const QLineEdit *edit) const
{
    return edit ? findChild<QLabel *>(edit->objectName() + QStringLiteral("Label")) : nullptr;
}

void TFrmFileInfo::ShowFile(const ReplayFile &file)
{
    // The path is decoded as UTF-8, whereas the title, dates and notes below are Windows-1252.
    const QString path = QString::fromStdString(file.path);
    Name->setText(RunFileName(path));
    Title->setText(FromCp1252(file.title));
    Created->setText(FromCp1252(file.creationTimeText));
    Modified->setText(FromCp1252(file.modificationTimeText));
    QString notes = FromCp1252(file.notes);
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Notes->setPlainText(notes);
    CorrectionFactor->setText(Hundredths(file.correctionFactor));
    AbsolutePressure->setText(Hundredths(file.airPressure) + QStringLiteral(" in.-Hg."));
    // Celsius to Fahrenheit, 9 * 0.2 being 9/5: 25 gives 225 * 0.2 + 32 = 77.
    AirTemperature->setText(Hundredths(file.airTemperature * 9.0 * 0.2 + 32.0) + QStringLiteral(" \u00B0F"));
    Humidity->setText(Hundredths(file.humidity) + QStringLiteral(" %"));
    VaporPressure->setText(Hundredths(file.vapourPressure) + QStringLiteral(" in.-Hg."));
    // Not cut to two decimals like the values above.
    Altitude->setText(QString::fromStdString(FloatToStr(file.altitude)) + QStringLiteral(" ft."));
    // Shows the start of a text that is longer than its edit.
    for (QLineEdit *edit : {Name, Title, Created, Modified})
        edit->setCursorPosition(0);
}

void TFrmFileInfo::Translate()
{
    if (!Core)
        return;
    // Held to the end of the method, because each text() call below still reads from the language
    // object.
    ThreadSafeGuard guard(*Core, kLabel);
    Language *language = guard ? Core->GetLanguage() : nullptr;
    if (!language)
        return;
    const auto text = [language](uint32_t id, const char *fallback) {
        return FromCp1252(language->GetString(id, fallback));
    };
    SetCaption(text(50, "File Information"));
    for (const Field &field : kFields)
        if (QLabel *label = findChild<QLabel *>(QString::fromLatin1(field.name) + QStringLiteral("Label")))
            label->setText(text(field.id, field.text));
    NotesLabel->setText(text(55, "Notes"));
    OKButton->setText(text(1, "OK"));
}

void TFrmFileInfo::FormShow()
{
    // Comes first, so that new captions are set before the window is placed.
    Translate();
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    OKButton->setFocus();
}

void TFrmFileInfo::OKButtonClick()
{
    // Set before close(), so the result is already there when the window closes.
    SetModalResult(mrOk);
    close();
}
