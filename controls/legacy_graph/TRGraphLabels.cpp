// The run graph's data labels: peak values per graph, weather conditions,
// run titles, areas under the curves, or labels the host fills itself.

#include <algorithm>
#include <cstdio>

#include "controls/legacy_graph/MultiLabel.h"
#include "controls/legacy_graph/TRGraph.h"
#include "platform/text/Text.h"

using trgraph::TChannel;
using trgraph::TRunData;

namespace {

// printf into a string; texts go in only through %s, never as the pattern.
template <typename... Args> std::string Fmt(const char *format, Args... args)
{
    // The buffer holds 511 characters plus the terminator; snprintf cuts longer text off there
    // instead of overrunning it, so a very long run title shortens the label.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

} // namespace

// A number outside 0 to 5 turns into 0, which shows no built-in label. The test for an unchanged
// type comes first, so passing 7 while the type is already 0 still redraws.
void TTRGraph::SetLabelType(int t)
{
    if (t == LabelType)
        return;
    if (t < 0 || t > 5)
        t = 0;
    LabelType = t;
    DrawGraph();
}

// Appends a hidden, draggable label to FDataLabels. The position in that list decides the label's
// role in DrawLabels: from 0 one per graph for peaks, 3 for conditions, 4 for titles, from 5 one
// per graph for areas, and 8 onwards for the host. Labels must therefore be added in that order.
TMultiLabel *TTRGraph::AddLabel()
{
    auto *l = new TMultiLabel(this);
    l->hide();
    l->Style = pbsDrag;
    l->SetTransparent(true);
    l->OnMouseEnter = [this](QObject *s) { MouseEnterLabel(s); };
    FDataLabels.push_back(l);
    return l;
}

// Once the pointer is over a label, the readout beside it would stay behind on the graph. The
// saved pixels are put back, and FHoverGraph goes to -1 so that the next move over the graph does
// not count as a continued hover.
void TTRGraph::MouseEnterLabel(QObject *)
{
    if (FHoverGraph >= 0 && DisplayCoordinates) {
        if (!FCoordSave.Empty()) {
            FOffscreen.Canvas().Draw(FCoordRect.Left, FCoordRect.Top, FCoordSave.Image());
            update();
        }
        FHoverGraph = -1;
    }
}

// Hands a dropped label over to another graph, judged by the label's top edge alone. Only the
// first ten labels are considered, and a label still within its own graph's band finds no target
// and is left as it is.
void TTRGraph::LabelMoved(QObject *sender, QObject *, int, int)
{
    const int n = std::min<int>(static_cast<int>(FDataLabels.size()), 10);
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (FDataLabels[k] == sender)
            i = k;
    if (i < 0)
        return;
    TMultiLabel *l = FDataLabels[i];
    const int g = l->GraphIndex;
    const int top = l->y();
    int target = -1;
    for (int j = 0; j < FNumGraphs && target < 0; ++j) {
        if (j == g)
            continue;
        // The bands run from one plot's bottom to the next, so the gap under a plot belongs to the
        // graph below it. With bottoms at 200 and 400, a top of 210 falls to graph 1 and a top of
        // 401 to graph 2, if that many graphs are shown.
        const bool in = j == 0   ? top <= FPlotRect[0].Bottom
                        : j == 1 ? FPlotRect[0].Bottom < top && top <= FPlotRect[1].Bottom
                                 : top > FPlotRect[1].Bottom;
        if (in)
            target = j;
    }
    if (target < 0)
        return;
    // The position is kept as a percentage of the new plot. With the plot's left edge at 50 and a
    // width of 400, a label at x 150 gets an XPercent of 25.
    const TRect r = FPlotRect[target];
    l->GraphIndex = target;
    // A plot of no size gives no percentage: the label keeps its own.
    if (r.Width() != 0)
        l->XPercent = (l->x() - r.Left) * 100.0 / r.Width();
    if (r.Height() != 0)
        l->YPercent = (top - r.Top) * 100.0 / r.Height();
    l->SetRect(r);
}

// Builds one line for run m, such as "Run 1: 72.50 u, 29.90 v, H: 40%, C: 1.00", where u and v are
// the unit texts 11 and 12 and H and C are graph strings. An unknown run gives an empty string,
// and a missing unit leaves its place blank.
std::string TTRGraph::GetConditionsString(int m) const
{
    const TRunData *run = FData->Run(m);
    if (!run || m >= FData->NumRuns)
        return {};
    auto unit = [&](size_t k) {
        return k < FData->Units.size() && FData->Units[k] ? FData->Units[k]->Text : std::string();
    };
    const std::string h = Fmt(" %s: %.0f%%,", GetGraphString(20).c_str(), run->Humidity);
    return Fmt("%s: %.2f %s, %.2f %s,%s %s: %.2f", run->Title.c_str(), run->CondValue1, unit(11).c_str(),
               run->CondValue2, unit(12).c_str(), h.c_str(), GetGraphString(0).c_str(), run->CondValue3);
}

namespace {

// Sets a text part and its font, reporting whether anything changed.
bool SetPart(QLabel *part, const std::string &text, const TFont &font, bool &changed)
{
    const QString t = FromCp1252(text);
    if (part->text() != t) {
        part->setText(t);
        changed = true;
    }
    // Qt reports -1 for the point size of a font set in pixels and for the pixel size of one set
    // in points, so both are compared to notice a change in either kind.
    const QFont f = font.ToQFont();
    if (part->font().family() != f.family() || part->font().pointSizeF() != f.pointSizeF() ||
        part->font().pixelSize() != f.pixelSize()) {
        part->setFont(f);
        changed = true;
    }
    part->setAttribute(Qt::WA_TranslucentBackground);
    // The flag is only ever raised here, so one variable can gather the changes over all the runs
    // of a label.
    return changed;
}

void SetColour(QLabel *part, TColor c)
{
    const TColor rgb = ColorToRGB(c);
    part->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3)").arg(GetRValue(rgb)).arg(GetGValue(rgb)).arg(GetBValue(rgb)));
}

} // namespace

// Fills, places and shows the labels that LabelType asks for and hides the other built-in ones.
// Texts and fonts are touched only where they differ, and CheckLabels runs only after such a
// change.
void TTRGraph::DrawLabels()
{
    const int count = static_cast<int>(FDataLabels.size());
    const int runs = std::min(FData->NumRuns, kMaxRuns);
    auto hideRange = [&](int from, int to) {
        for (int i = std::max(from, 0); i < std::min(to, count); ++i)
            FDataLabels[i]->hide();
    };
    // Only the eight built-in labels are hidden here; those the host added from index 8 keep their
    // visibility.
    if (runs <= 0 || LabelType == 0) {
        hideRange(0, 8);
        return;
    }
    auto axisName = [&](int a) {
        const int tag = FAxisButtons[a] ? FAxisButtons[a]->Tag : 0;
        return trgraph::TGphData::TextAt(FData->ChannelNames, tag);
    };
    // Gives the label one line per run and shows both parts of each line again, since an earlier
    // pass may have hidden them. A run without an icon gets a null image.
    auto prepare = [&](TMultiLabel *l, bool &changed) {
        if (l->NumLabels != runs) {
            l->SetNumLabels(runs);
            changed = true;
        }
        for (int m = 0; m < runs; ++m) {
            const QImage *icon = m < static_cast<int>(FRunIcons.size()) ? &FRunIcons[m] : nullptr;
            l->SetIconImage(icon, m);
            l->LineLabels[m].first->show();
            l->LineLabels[m].second->show();
        }
    };
    const std::string maxWord = GetGraphString(16), areaWord = GetGraphString(17);
    switch (LabelType) {
    case 1:
    case 5: {
        const bool peaks = LabelType == 1;
        const int base = peaks ? 0 : 5;
        for (int g = 0; g < FNumGraphs && base + g < count; ++g) {
            TMultiLabel *l = FDataLabels[base + g];
            bool changed = false;
            prepare(l, changed);
            // Axis 0 is the x axis, and graph g has its left axis at 2g+1 and its right one at
            // 2g+2. Slots are numbered one lower, so graph 1 uses axes 3 and 4 but slots 2 and 3.
            bool leftUsed = FData->AxisInUse(2 * g + 1), rightUsed = FData->AxisInUse(2 * g + 2);
            for (int m = 0; m < runs; ++m) {
                const TRunData *run = FData->Run(m);
                QLabel *p1 = l->LineLabels[m].first, *p2 = l->LineLabels[m].second;
                const TChannel *L = run ? run->Slots[2 * g] : nullptr;
                const TChannel *R = run ? run->Slots[2 * g + 1] : nullptr;
                if (peaks) {
                    // Channels with SubID 4 or 5 get no peak value. One of them in a single run
                    // clears the flag for the whole graph, and with both flags down the label is
                    // hidden further on.
                    if (L && (L->SubID == 4 || L->SubID == 5)) {
                        L = nullptr;
                        leftUsed = false;
                    }
                    if (R && (R->SubID == 4 || R->SubID == 5)) {
                        R = nullptr;
                        rightUsed = false;
                    }
                }
                const std::string title = run ? run->Title : "????";
                const char *word = peaks ? maxWord.c_str() : areaWord.c_str();
                auto value = [&](const TChannel *c) { return static_cast<double>(peaks ? c->MaxY : c->Area); };
                std::string t1, t2;
                if (L) {
                    t1 = Fmt(peaks ? "%s %s %s = %.2f " : "%s %s %s = %.2f", title.c_str(), word,
                             axisName(2 * g + 1).c_str(), value(L));
                    if (R)
                        t2 = peaks ? Fmt("    %s %s = %.2f", word, axisName(2 * g + 2).c_str(), value(R))
                                   : Fmt("%s %s %s = %.2f", title.c_str(), word, axisName(2 * g + 2).c_str(), value(R));
                } else if (R) {
                    t1 = Fmt(peaks ? "%s %s %s = %.2f " : "%s %s %s = %.2f", title.c_str(), word,
                             axisName(2 * g + 2).c_str(), value(R));
                } else if (peaks) {
                    // Without data in either slot, a peak label still reads N/A for an axis that
                    // has a channel chosen, unless that channel's id is 4 or 5.
                    auto on = [&](int a) {
                        const int id = FData->YChannels[a - 1];
                        return !(id == 0 || id == 4 || id == 5);
                    };
                    const bool lo = on(2 * g + 1), ro = on(2 * g + 2);
                    if (lo)
                        t1 = Fmt("%s %s %s = %s ", title.c_str(), word, axisName(2 * g + 1).c_str(), "N/A");
                    if (ro && !lo)
                        t2 = Fmt("    %s %s %s = %s ", title.c_str(), word, axisName(2 * g + 2).c_str(), "N/A");
                    else if (ro)
                        t2 = Fmt("    %s %s = %s ", word, axisName(2 * g + 2).c_str(), "N/A");
                }
                SetPart(p1, t1, FMultiLabelFont, changed);
                SetPart(p2, t2, FMultiLabelFont, changed);
                if (!peaks) {
                    auto colour = [&](int s) {
                        const TPen *pen = FData->GetPen(m, s);
                        return FLineColors[SafeSlot(pen ? pen->Color : 0)][s % 2];
                    };
                    // The first part carries the right-hand value when there is no left channel,
                    // so its colour must then come from the right slot too.
                    SetColour(p1, colour(L ? 2 * g : 2 * g + 1));
                    SetColour(p2, colour(2 * g + 1));
                    if (!L && !R) {
                        p1->hide();
                        p2->hide();
                    }
                }
            }
            // GraphIndex may differ from g once the user has dragged the label to another graph,
            // so the rectangle follows the label, not the loop.
            l->SetRect(FPlotRect[std::clamp(l->GraphIndex, 0, 2)]);
            if (changed && (leftUsed || rightUsed))
                l->CheckLabels();
            if (!peaks || leftUsed || rightUsed)
                l->show();
            else
                l->hide();
        }
        if (peaks)
            hideRange(FNumGraphs, count);
        else {
            // Area labels begin at index 5, so with two graphs 5 and 6 stay and both the labels
            // before them and those after them are hidden.
            hideRange(0, 5);
            hideRange(5 + FNumGraphs, count);
        }
        break;
    }
    case 2:
    case 3: {
        const int index = LabelType == 2 ? 3 : 4;
        if (index >= count)
            break;
        TMultiLabel *l = FDataLabels[index];
        bool changed = false;
        prepare(l, changed);
        for (int m = 0; m < runs; ++m) {
            const TRunData *run = FData->Run(m);
            std::string t;
            if (LabelType == 2)
                t = GetConditionsString(m);
            else if (run)
                t = run->Info1.empty() ? run->Title : Fmt("%s %s", run->Title.c_str(), run->Info1.c_str());
            SetPart(l->LineLabels[m].first, t, FMultiLabelFont, changed);
            l->LineLabels[m].second->hide();
            // These two types use only the first part of a line, so the second is also shrunk to
            // no width.
            l->LineLabels[m].second->resize(0, l->LineLabels[m].second->height());
        }
        l->SetRect(FPlotRect[0]);
        if (changed)
            l->CheckLabels();
        l->show();
        for (int i = 0; i < count; ++i)
            if (i != index)
                FDataLabels[i]->hide();
        break;
    }
    case 4:
        // The host fills its labels before they are placed, so a GraphIndex it sets in the
        // callback takes effect in this same pass. A negative index places the label against the
        // whole control instead of one plot.
        if (OnUpdateCustomLabels)
            OnUpdateCustomLabels(this);
        for (int i = 8; i < count; ++i) {
            TMultiLabel *l = FDataLabels[i];
            l->SetRect(l->GraphIndex < 0 ? Rect(0, 0, width(), height()) : FPlotRect[std::min(l->GraphIndex, 2)]);
        }
        hideRange(0, 8);
        break;
    default: break;
    }
}
