#pragma once

// The gear-ratio choice of the run graph: one group of radio buttons per run
// and X channel (drum), one button per segment (gear) with its ratio.
// TGearCheck is what the graph uses (texts, runs, the choice); TGearSelector
// is the modal dialog it shows. User-interface thread only.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "controls/legacy_graph/GphData.h"

class QPushButton;
class QGroupBox;
class QRadioButton;

// A captioned column of radio buttons with the class library's ItemIndex (-1: none chosen).
class TRadioGroup : public QWidget {
public:
    explicit TRadioGroup(QWidget *parent);
    void SetCaption(const std::string &caption);
    std::string Caption() const;
    void AddItem(const std::string &text);
    int ItemCount() const { return static_cast<int>(m_buttons.size()); }
    std::string Item(int i) const;
    int ItemIndex() const;
    void SetItemIndex(int i);

private:
    void LayOut();
    QGroupBox *m_box;
    std::vector<QRadioButton *> m_buttons;
};

class TGearSelector : public QDialog {
public:
    explicit TGearSelector(QWidget *owner = nullptr);
    ~TGearSelector() override;

    // Builds and places the groups; run when the dialog is shown.
    void FormShow();

    QPushButton *OKBtn;
    QPoint Column1Pos, Column2Pos;
    int RowsPerColumn = 6;
    std::string TitleText = "Select Gear Ratios";
    std::string GearText = "Gear";
    std::string RatioText = "Gear Ratio";
    std::string DrumText = "Drum";
    int RunCount = 0;
    std::vector<trgraph::TRunData *> RunList;
    int GroupCount = 0;
    std::vector<std::vector<TRadioGroup *>> RadioGroups; // per run, per X channel; null where absent

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_built = false;
};

class TGearCheck {
public:
    TGearCheck();
    ~TGearCheck();

    // Shows the dialog modally; true when confirmed with OK, then Gears holds the choice.
    bool Execute();

    TGearSelector *Selector = nullptr;
    std::vector<std::string> Strings{"Select Gear Ratios", "Gear", "Gear Ratio", "Drum", "OK"};
    int RunCount = 0;
    std::vector<trgraph::TRunData *> RunList;
    // Per run, per X channel: the chosen segment; -1 where nothing was chosen, 0 without a group.
    std::vector<std::vector<int>> Gears;
    // Shows the prepared dialog and answers its result; replaceable (tests, hosts).
    std::function<int(TGearSelector &)> ShowModal;
};
