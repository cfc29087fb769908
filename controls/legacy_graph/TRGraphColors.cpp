// The twelve colour slots: default colours, the tables the drawing reads,
// their reset and the run pens' accessors.
#include "controls/legacy_graph/TRGraph.h"

#include "platform/vcl/ColorNames.h"

namespace {

// Indexed by colour slot, so reordering the entries changes which default each slot gets.
constexpr TColor kBaseColors[TTRGraph::kColorSlots] = {
    clBlue, clRed, clGreen, clNavy, clMaroon, clOlive, clFuchsia, clPurple, clLime, clTeal,
    RGBColor(255, 128, 0), clAqua};

// Half way to white, component by component.
TColor Lightened(TColor c)
{
    // System colours have to be resolved to plain RGB before their components can be read.
    c = ColorToRGB(c);
    // RGB 255, 128, 0 becomes 255, 191, 127.
    return RGBColor((GetRValue(c) + 255) >> 1, (GetGValue(c) + 255) >> 1, (GetBValue(c) + 255) >> 1);
}

} // namespace

// Side 0 of each slot gets the base colour and side 1 its lightened form. Only the defaults
// change; the line colours take them over in ResetColors.
void TTRGraph::setDefaultColors()
{
    // The screen here is true-colour, so the nearest colour is the colour itself.
    for (int k = 0; k < kColorSlots; ++k) {
        FDefaultColors[k][0] = kBaseColors[k];
        FDefaultColors[k][1] = Lightened(kBaseColors[k]);
    }
}

// Makes both sides of every default black; as with the coloured defaults, ResetColors is what
// carries them into the drawing tables.
void TTRGraph::setBWColors()
{
    for (auto &slot : FDefaultColors)
        slot.fill(clBlack);
}

// An invalid slot or side gives 0, which is also black, so the result alone does not reveal a bad
// index.
TColor TTRGraph::GetLineColor(int slot, int side) const
{
    return SlotColorValid(slot) && side >= 0 && side <= 1 ? FLineColors[slot][side] : 0;
}

TColor TTRGraph::GetDefaultColor(int slot, int side) const
{
    return SlotColorValid(slot) && side >= 0 && side <= 1 ? FDefaultColors[slot][side] : 0;
}

TPenStyle TTRGraph::GetLineStyle(int slot, int side) const
{
    return SlotColorValid(slot) && side >= 0 && side <= 1 ? FLineStyles[slot][side] : psSolid;
}

// Copies only colour and style, so the pen keeps its width. On false the pen is untouched.
bool TTRGraph::DipPen(int slot, int side, TPen *pen) const
{
    if (!pen || !SlotColorValid(slot) || side < 0 || side > 1)
        return false;
    pen->Color = FLineColors[slot][side];
    pen->Style = FLineStyles[slot][side];
    return true;
}

// Returns the run's own pen, not a copy, so changes through the pointer reach the run directly.
TPen *TTRGraph::GetDataPen(int run, int s) const
{
    if (run < 0 || run > 11 || run >= FData->NumRuns || s < 0 || s > 5)
        return nullptr;
    return FData->GetPen(run, s);
}

// Updates the run's pen and, separately, the tables the drawing reads. The table write does not
// depend on the run being loaded.
void TTRGraph::SetDataPen(int run, int s, const TPen &pen)
{
    if (run >= 0 && run < FData->NumRuns && s >= 0 && s < 6)
        if (TPen *p = FData->GetPen(run, s))
            *p = pen;
    // Two table entries per slot: run 3 with s 1 gives 7, which is slot 3, side 1.
    const int flat = run * 2 + s;
    if (flat >= 0 && flat < 2 * kColorSlots) {
        FLineColors[flat / 2][flat % 2] = pen.Color;
        FLineStyles[flat / 2][flat % 2] = pen.Style;
    }
}

// States are offset by two from the pen styles: 2 or less gives the first style, 5 gives style 3,
// and large values stop at psInsideFrame.
void TTRGraph::SetPenState(int run, int s, int state)
{
    if (TPen *p = GetDataPen(run, s))
        p->Style = static_cast<TPenStyle>(std::clamp(state - 2, 0, static_cast<int>(psInsideFrame)));
}

bool TTRGraph::GetColorAvailable(int slot) const { return SlotColorValid(slot) && FColorFree[slot]; }

// Copies the defaults into the line colours, so the defaults must be filled first. Without a
// registry key the reset still happens, in memory only.
void TTRGraph::ResetColors()
{
    const bool open = !FRegistryKey.empty() && FRegistry->OpenKey(FRegistryKey, true);
    for (int k = 0; k < kColorSlots; ++k)
        for (int j = 0; j < 2; ++j) {
            FLineColors[k][j] = FDefaultColors[k][j];
            const std::string name = "DColor" + std::to_string(k) + "-" + std::to_string(j + 1);
            // Only values already stored are overwritten; a reset adds no new ones. The side is
            // counted from one in the name, so slot 0, side 0 is "DColor0-1".
            if (open && FRegistry->ValueExists(name))
                FRegistry->WriteString(name, ColorToString(FDefaultColors[k][j]));
            if (k < FRunCount)
                if (trgraph::TRunData *run = FData->Run(k))
                    for (int p = j; p < 6; p += 2)
                        if (run->Pens[p])
                            run->Pens[p]->Color = k;
        }
    DoLVIcons();
    if (open)
        FRegistry->CloseKey();
}

// Makes both sides of every slot solid, and with them the first two pens of each run; pens 2 to 5
// keep their style.
void TTRGraph::ResetStyles()
{
    const bool open = !FRegistryKey.empty() && FRegistry->OpenKey(FRegistryKey, true);
    for (int k = 0; k < kColorSlots; ++k) {
        FLineStyles[k][0] = FLineStyles[k][1] = psSolid;
        for (int j = 1; j <= 2; ++j) {
            const std::string name = "DStyle" + std::to_string(k) + "-" + std::to_string(j);
            // As with the colours, only existing values are rewritten; 0 is the ordinal of
            // psSolid.
            if (open && FRegistry->ValueExists(name))
                FRegistry->WriteInteger(name, 0);
        }
        if (k < FRunCount)
            if (trgraph::TRunData *run = FData->Run(k))
                for (int p = 0; p < 2; ++p)
                    if (run->Pens[p])
                        run->Pens[p]->Style = psSolid;
    }
    if (open)
        FRegistry->CloseKey();
}
