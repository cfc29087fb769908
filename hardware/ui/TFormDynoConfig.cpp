/*
 * Reads the drum constants files and shows their contents in a modal dialog, and takes the core's
 * option flags from the same records. ShowDrumInformation loads the records, sizes the dialog's
 * list, copies them in and shows it. FormShow then decodes each record and builds its group box,
 * and closing removes the boxes while the records stay.
 */
#include "hardware/ui/TFormDynoConfig.h"

#include <algorithm>
#include <cstdio>

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "hardware/DynoConfigFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/text/Text.h"

namespace {

constexpr int kMinimumLabelWidth = 100;
const char kNotFoundText[] = "Data7.cfg not found";

// Text beyond 159 characters is cut off. The format must take a string and then a value of exactly
// the type passed, since snprintf can't convert it.
std::string Formatted(const char *format, const char *caption, auto value)
{
    char text[160];
    std::snprintf(text, sizeof text, format, caption, value);
    return text;
}

} // namespace

std::vector<DrumRecord> ReadDrumRecords(const std::filesystem::path &folder)
{
    std::vector<DrumRecord> records;
    DynoConfigFile file;
    // A file that doesn't read leaves no gap in the result: if only files 1 and 3 are good, file 3
    // becomes record 1, counted from 0.
    for (int drum = 1; drum <= TFormDynoConfig::kMaxDrums; ++drum)
        if (file.Read(folder / DynoConfigFile::FileName(drum)) == DynoConfigFile::kOk)
            records.push_back(file.Record());
    return records;
}

void ReadDynoOptionFlags(HXR_Core &core)
{
    const std::vector<DrumRecord> records = ReadDrumRecords(AppPath());
    // Without a record the options are 0, which clears both flags. An option byte of 0x02 clears
    // the first flag and sets the second.
    const uint8_t options = records.empty() ? 0 : records.front()[4];
    core.dynoOptionA = (options & 0x01) != 0;
    core.dynoOptionB = (options & 0x02) != 0;
}

TFormDynoConfig::TFormDynoConfig(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormDynoConfig"));
    SetCaption(QStringLiteral("Drum Information"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 20, 10, 12);
    rows->setSpacing(16);
    LabelNotFound = new QLabel(QString::fromLatin1(kNotFoundText), this);
    LabelNotFound->setObjectName(QStringLiteral("LabelNotFound"));
    LabelNotFound->setAlignment(Qt::AlignCenter);
    LabelNotFound->setMinimumSize(100, 35);
    LabelNotFound->hide();
    rows->addWidget(LabelNotFound);
    m_boxes = new QGridLayout();
    m_boxes->setHorizontalSpacing(10);
    m_boxes->setVerticalSpacing(20);
    // The stretch gives spare height to the boxes, so the button row stays at the bottom.
    rows->addLayout(m_boxes, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setMinimumSize(75, 25);
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonOK);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        close();
    });
}

TFormDynoConfig::~TFormDynoConfig() { ClearBoxes(); }

void TFormDynoConfig::SetDrumCount(int n)
{
    // Old records are replaced by zeroed ones, so this must come before SetDrumRecord. The count
    // is clamped: 7 gives 4 slots and -1 gives none.
    m_records.assign(static_cast<size_t>(std::clamp(n, 0, kMaxDrums)), DrumRecord{});
}

void TFormDynoConfig::SetDrumRecord(int i, const DrumRecord &record)
{
    if (i < 0 || i >= DrumCount())
        return;
    m_records[static_cast<size_t>(i)] = record;
}

void TFormDynoConfig::ClearBoxes()
{
    // Deleting a box also deletes its child labels and takes it out of the grid. Clearing the list
    // afterwards leaves no dangling pointers for a second call, such as the destructor's after
    // FormClose.
    for (QGroupBox *box : DrumBoxes)
        delete box;
    DrumBoxes.clear();
}

void TFormDynoConfig::FormShow()
{
    // Showing the dialog again must not add a second set of boxes.
    ClearBoxes();
    const QFontMetrics metrics(font());
    // All texts are measured before any label is made, so that labels in every box share the width
    // of the widest line, and at least 100 pixels.
    int widest = kMinimumLabelWidth;
    std::vector<std::array<std::string, 4>> texts;
    for (const DrumRecord &bytes : m_records) {
        DrumConstants drum;
        drum.FromBytes(bytes);
        texts.push_back({Formatted("%s %u", "Serial Number: ", static_cast<unsigned>(drum.serialNumber)),
                         // In the units the drum's force is computed in
                         // (pound-force from slugs and feet per second), to
                         // the places the constants are given to.
                         Formatted("%s %.2f slug", "Drum Mass: ", static_cast<double>(drum.drumMass)),
                         Formatted("%s %.4f ft", "Drum Circumference: ", static_cast<double>(drum.circumferenceFt)),
                         Formatted("%s %d", "Number of Tabs on Drum: ", static_cast<int>(drum.tabCount))});
        // The text is measured after the same conversion that the label uses, so the width fits
        // what is displayed.
        for (const std::string &text : texts.back())
            widest = std::max(widest, metrics.horizontalAdvance(FromCp1252(text)));
    }
    for (size_t i = 0; i < m_records.size(); ++i) {
        DrumConstants drum;
        drum.FromBytes(m_records[i]);
        auto *box = new QGroupBox(FromCp1252("Drum: " + std::to_string(i + 1) + " Model: " + drum.model), this);
        box->setObjectName(QStringLiteral("DrumBox%1").arg(i + 1));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(10, 12, 10, 10);
        lines->setSpacing(10);
        for (const std::string &text : texts[i]) {
            auto *label = new QLabel(FromCp1252(text), box);
            label->setMinimumWidth(widest);
            lines->addWidget(label);
        }
        // Boxes fill the grid row by row: index 2 goes to row 1, column 0, and index 3 to row 1,
        // column 1.
        m_boxes->addWidget(box, static_cast<int>(i / 2), static_cast<int>(i % 2));
        DrumBoxes.push_back(box);
    }
    LabelNotFound->setVisible(m_records.empty());
    if (m_records.empty())
        setFixedSize(200, 100);
    else {
        // An earlier showing without records may have fixed the size at 200 by 100, which sets
        // both minimum and maximum. Both limits must be lifted before adjustSize can fit the
        // boxes.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        adjustSize();
    }
    ButtonOK->setFocus();
}

void TFormDynoConfig::FormClose() { ClearBoxes(); }

void TFormDynoConfig::ShowDrumInformation(QWidget *owner)
{
    TFormDynoConfig dialog(owner);
    const std::vector<DrumRecord> records = ReadDrumRecords(AppPath());
    // The slots must exist first, because SetDrumRecord ignores an index outside the count.
    dialog.SetDrumCount(static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        dialog.SetDrumRecord(static_cast<int>(i), records[i]);
    dialog.ShowModal();
}
