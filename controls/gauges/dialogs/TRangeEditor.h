#pragma once

#include <array>
#include <functional>
#include <string>

#include <QObject>
#include <QTimer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;
class TColorBox;
class TGDIplusKVMainGauge;

// The value-scale block of the range dialogs (seven-segment, LED, multi-bar,
// trend): the Min and Max fields and the "Range Info" group that cuts the
// scale into two to four coloured bands. It edits the preview's range, band
// count, boundaries and band colours and keeps them in order with its
// correction rules. Row N of N ranges shows Max, read-only: the mirror field.
//
// The rules compare fields parsed strictly and stop at the first text that
// is not a number with the conversion error, which the event handlers show;
// corrections already written stay. Writing a field fires its change event,
// so a corrected boundary reaches the preview at once. The widgets are
// children of the owner dialog; the dialog places them. User-interface thread only.
class TRangeEditor : public QObject {
public:
    struct Options {
        // An emptied Range 1 field takes the Min text (multi-bar) instead of "1".
        bool emptyRange1TakesMin = false;
        // A band colour box without a selected entry is ignored (trend).
        bool ignoreUnselectedColor = false;
        // The field captions end in a colon (trend: "Min:", "Max:").
        bool colonCaptions = false;
    };

    TRangeEditor(QWidget *owner, std::function<TGDIplusKVMainGauge *()> preview, const bool *isLoaded,
                 Options options);

    // Fills the fields, colours and count box from the preview (no rule runs).
    void Load();
    // The count rule, as the count box's change runs it (nothing without a selection).
    void ComboBoxRangesChange();
    // The range check after an edit of Max (true) or Min (false).
    void CheckRanges(bool maxSide);
    void EditMinExit();
    void EditMaxExit();
    void EditRange1Exit();
    void EditRange2Exit();
    void EditRange3Exit();
    // The one-shot relayout of the rows after the form is shown (Timer3).
    void StartRelayout() { Timer3->start(); }
    void Timer3Timer();
    // The check OK runs: CheckRanges for the side edited last. False (after
    // showing the error) when a field is not a number.
    bool CheckOnOk();
    // Runs a rule, showing a conversion error instead of letting it through;
    // false when the rule stopped on one.
    bool Guarded(const std::function<void()> &rule);

    bool MaxEditedLast = true;
    QLineEdit *LastRangeEdit = nullptr;

    QLabel *LabelMin = nullptr;
    QLabel *LabelMax = nullptr;
    QLineEdit *EditMin = nullptr;
    QLineEdit *EditMax = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QComboBox *ComboBoxRanges = nullptr;
    std::array<QWidget *, 4> RangePanel{};
    std::array<QLineEdit *, 4> EditRange{};
    std::array<TColorBox *, 4> ColorRange{};
    QTimer *Timer3 = nullptr;

private:
    void LayoutRows(int count);
    int Count() const;
    static double Strict(const QLineEdit *edit);
    void SetText(QLineEdit *edit, const QLineEdit *from);

    std::function<TGDIplusKVMainGauge *()> m_preview;
    const bool *m_isLoaded;
    Options m_options;
    QWidget *m_owner;
};
