#pragma once

#include <array>

#include "platform/forms/TForm.h"

class ICore;
class QLabel;
class QPushButton;

// The tuning module's error window: the active error count and the five
// error entries, each with its code and level ("0" and "None" for an entry
// that is not present), and OK. Texts are translated once, at construction.
// User-interface thread only.
class TFormErrors : public TForm {
    Q_OBJECT

public:
    static constexpr int kEntries = 5;

    explicit TFormErrors(QWidget *owner = nullptr);

    QLabel *Label8 = nullptr; // "Active Errors:"
    QLabel *LabelErrorCount = nullptr;
    QLabel *Label1 = nullptr; // "Error Codes:"
    QLabel *Label2 = nullptr; // "Code Level:"
    std::array<QLabel *, kEntries> LabelErrorCode{};
    std::array<QLabel *, kEntries> LabelCodeLevel{};
    QPushButton *ButtonOK = nullptr;

private:
    ICore *m_core = nullptr;
};
