/*
 * Lets the user pick one segment for each X channel of the runs and hands the picks back as
 * indices. Execute copies runs and texts into a dialog on its stack, runs it modally and, once
 * accepted, reads the radio groups into Gears. The groups are built from the run data when the
 * dialog is first shown, so runs and texts must be set before that. RadioGroups and Gears share
 * one indexing, run then X channel, which ties a button back to its channel.
 */
#include "controls/legacy_graph/GearCheck.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdio>

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

using trgraph::TChannel;
using trgraph::TRunData;

namespace {
constexpr int kItemHeight = 32;
constexpr int kGroupWidth = 188; // two side by side in 400 pixels, room for "Gear 1: Gear Ratio = 3.50"

std::string Text(const std::string &s) { return s; }
} // namespace

TRadioGroup::TRadioGroup(QWidget *parent) : QWidget(parent), m_box(new QGroupBox(this))
{
    resize(kGroupWidth, 105);
}

void TRadioGroup::SetCaption(const std::string &caption) { m_box->setTitle(FromCp1252(caption)); }

std::string TRadioGroup::Caption() const { return ToCp1252(m_box->title()); }

// Qt makes radio buttons with the same parent exclusive, so parenting them to m_box gives one
// choice per group. Each addition places all buttons anew, as their share of the height depends on
// the count.
void TRadioGroup::AddItem(const std::string &text)
{
    auto *b = new QRadioButton(FromCp1252(text), m_box);
    m_buttons.push_back(b);
    LayOut();
}

std::string TRadioGroup::Item(int i) const
{
    return i >= 0 && i < ItemCount() ? ToCp1252(m_buttons[i]->text()) : std::string();
}

int TRadioGroup::ItemIndex() const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

// An index out of range changes nothing, so a fresh group stays without a choice and ItemIndex
// gives -1.
void TRadioGroup::SetItemIndex(int i)
{
    if (i >= 0 && i < ItemCount())
        m_buttons[i]->setChecked(true);
}

// Divides the height under the caption evenly: three items in a height of 96 leave a room of 76,
// so the buttons start at 16, 41 and 66. Only AddItem calls this, so the size must be set before
// the items are added.
void TRadioGroup::LayOut()
{
    m_box->setGeometry(0, 0, width(), height());
    const int n = std::max(1, ItemCount());
    const int top = 16, room = std::max(0, height() - top - 4);
    for (int i = 0; i < ItemCount(); ++i)
        m_buttons[i]->setGeometry(4, top + room * i / n, width() - 6, std::max(16, room / n));
}

TGearSelector::TGearSelector(QWidget *owner) : QDialog(owner), OKBtn(new QPushButton("OK", this))
{
    setWindowTitle("Select gear ratios");
    resize(390, 159);
    OKBtn->setGeometry(159, 124, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TGearSelector::~TGearSelector() = default;

void TGearSelector::showEvent(QShowEvent *event)
{
    // Building only once keeps the user's choices when the dialog is shown again.
    if (!m_built)
        FormShow();
    QDialog::showEvent(event);
}

void TGearSelector::FormShow()
{
    m_built = true;
    setWindowTitle(FromCp1252(TitleText));
    const int runs = std::min<int>(RunCount, static_cast<int>(RunList.size()));
    GroupCount = 0;
    for (int r = 0; r < runs; ++r)
        if (RunList[r])
            GroupCount += static_cast<int>(RunList[r]->XChannels.size());
    int w = 210;
    // Null channels count here too. With a count of 7, RowsPerColumn is 4: groups 1 to 4 go left,
    // 5 to 7 right.
    if (GroupCount > 6) {
        w = 400;
        RowsPerColumn = (GroupCount + 1) / 2;
    } else {
        RowsPerColumn = 6;
    }
    Column1Pos = QPoint(10, 10);
    Column2Pos = QPoint(200, 10);
    RadioGroups.assign(runs, {});
    int made = 0;
    for (int r = 0; r < runs; ++r) {
        const TRunData *run = RunList[r];
        if (!run)
            continue;
        const int xc = static_cast<int>(run->XChannels.size());
        RadioGroups[r].assign(xc, nullptr);
        for (int x = 0; x < xc; ++x) {
            const TChannel *ch = run->XChannels[x];
            if (!ch)
                continue;
            auto *g = new TRadioGroup(this);
            ++made;
            if (xc < 2)
                g->SetCaption(run->Title + ": " + run->Info1);
            else
                g->SetCaption(run->Title + " - " + DrumText + " " + std::to_string(x + 1) + ": " + run->Info1);
            // A channel without a segment table offers no gear to choose.
            const trgraph::TSegmentTable *seg = ch->Segments;
            const int count = seg ? std::max(0, seg->SegmentCount) : 0;
            g->resize(g->width(), count * kItemHeight);
            for (int m = 0; m < count; ++m) {
                char buf[256];
                // A missing factor is taken as 1, and exactly 1 shows as N/A.
                const float f = m < static_cast<int>(seg->CorrFactor.size()) ? seg->CorrFactor[m] : 1.0f;
                if (f != 1.0f)
                    std::snprintf(buf, sizeof buf, "%s %d: %s = %.2f", GearText.c_str(), m + 1, RatioText.c_str(),
                                  static_cast<double>(f));
                else
                    std::snprintf(buf, sizeof buf, "%s %d: %s = %s", GearText.c_str(), m + 1, RatioText.c_str(),
                                  "N/A");
                g->AddItem(buf);
            }
            if (seg)
                g->SetItemIndex(seg->CurrentSegment);
            // A reference, so that setY below moves the column's own position on to its next free
            // place.
            QPoint &col = made > RowsPerColumn ? Column2Pos : Column1Pos;
            g->move(col.x(), col.y());
            col.setY(col.y() + g->height() + 8);
            g->show();
            RadioGroups[r][x] = g;
        }
    }
    // The longer column sets the height: if it ends at 218, the dialog is 278 high and the button
    // starts at 243, keeping its 35 pixels from the bottom.
    const int h = std::max(Column1Pos.y(), Column2Pos.y()) + 60;
    setFixedSize(w, h);
    OKBtn->move(w / 2 - OKBtn->width() / 2, h - (159 - 124));
}

TGearCheck::TGearCheck() = default;
TGearCheck::~TGearCheck() = default;

bool TGearCheck::Execute()
{
    TGearSelector dialog;
    Selector = &dialog;
    dialog.RunList = RunList;
    dialog.RunCount = RunCount;
    if (Strings.size() == 5) {
        dialog.TitleText = Strings[0];
        dialog.GearText = Strings[1];
        dialog.RatioText = Strings[2];
        dialog.DrumText = Strings[3];
        dialog.OKBtn->setText(FromCp1252(Text(Strings[4])));
    }
    const int result = ShowModal ? ShowModal(dialog) : dialog.exec();
    bool ok = false;
    if (result == QDialog::Accepted) {
        // A ShowModal replacement can accept without showing the dialog; building the groups here
        // still yields the current segments as the choice.
        if (!dialog.RadioGroups.size() && RunCount > 0)
            dialog.FormShow();
        const int runs = std::min<int>(RunCount, static_cast<int>(RunList.size()));
        // Read while the dialog lives, since it owns the groups as child widgets. Without
        // acceptance Gears keeps its former content.
        Gears.assign(runs, {});
        for (int r = 0; r < runs; ++r) {
            const int xc = RunList[r] ? static_cast<int>(RunList[r]->XChannels.size()) : 0;
            Gears[r].assign(xc, 0);
            for (int x = 0; x < xc; ++x)
                if (r < static_cast<int>(dialog.RadioGroups.size()) &&
                    x < static_cast<int>(dialog.RadioGroups[r].size()) && dialog.RadioGroups[r][x])
                    Gears[r][x] = dialog.RadioGroups[r][x]->ItemIndex();
        }
        ok = true;
    }
    Selector = nullptr;
    return ok;
}
