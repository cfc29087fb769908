#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "hardware/DrumConstants.h"
#include "platform/forms/TForm.h"

class HXR_Core;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;

using DrumRecord = std::array<uint8_t, DrumConstants::kSize>;

// The records of the drum constants files in the folder, in drum order
// ("data7.cfg", "data7-2.cfg" to "data7-4.cfg"): those that read with a good
// checksum; missing, short and damaged files are passed over.
std::vector<DrumRecord> ReadDrumRecords(const std::filesystem::path &folder);

// The two dyno option flags of the core from bits 0 and 1 of the option byte
// of the first good drum constants file in the program folder; both clear
// when there is none.
void ReadDynoOptionFlags(HXR_Core &core);

// The modal "Drum Information" dialog: one group box per drum with its
// number, model, serial number, mass, circumference and number of tabs, two
// boxes to a row; "Data7.cfg not found" when it holds no record. The boxes
// are made when the dialog is shown and go when it closes.
class TFormDynoConfig : public TForm {
    Q_OBJECT

public:
    static constexpr int kMaxDrums = 4;

    explicit TFormDynoConfig(QWidget *owner = nullptr);
    ~TFormDynoConfig() override;

    // Frees the records and makes room for n (at most four).
    void SetDrumCount(int n);
    // Copies a record into slot i; ignored outside 0..n-1.
    void SetDrumRecord(int i, const DrumRecord &record);
    int DrumCount() const { return static_cast<int>(m_records.size()); }

    // Reads the four files of the program folder and shows the dialog.
    static void ShowDrumInformation(QWidget *owner);

    QPushButton *ButtonOK = nullptr;
    QLabel *LabelNotFound = nullptr;
    // The group boxes while the dialog is shown.
    std::vector<QGroupBox *> DrumBoxes;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void ClearBoxes();

    std::vector<DrumRecord> m_records;
    QGridLayout *m_boxes = nullptr;
};
