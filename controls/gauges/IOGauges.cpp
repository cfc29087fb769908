/*
 * Converts a gauge panel to and from the XML layout document. Saving walks the panel's records and
 * picks a writer by the gauge's class; loading picks a reader by which extras element has
 * children. Both directions share the helpers for rectangles, fonts, ranges and channels, so a
 * change to a writer needs its counterpart in the reader. Loading has two phases: values are
 * checked and gauges built apart from the panel, then the panel is cleared and filled. Channel
 * identities travel beside the gauges in ReadContext until each gauge has its panel record.
 */
#include "controls/gauges/IOGauges.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVLogo.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "documents/TemplateGauge.h"
#include "documents/XMLErrors.h"
#include "platform/text/Text.h"

using namespace TemplateGauge;

namespace {

// Limit on the channel slots written or read for one gauge, and the number of lines the secondary
// titles are padded to.
constexpr int kMaxSlots = 5;
constexpr uint8_t kDefaultCharSet = 1;

[[noreturn]] void Refuse(const char *what)
{
    // Being noreturn, it lets the checks below call it without a return value of their own on the
    // failing path.
    throw EXMLConvertError(std::string("value out of bounds: ") + what);
}

// The argument is a long long so that an unsigned 32-bit value from the layout arrives unchanged.
// 4294967295 then fails the upper limit instead of turning into -1.
int Bounded(long long value, long long low, long long high, const char *what)
{
    if (value < low || value > high)
        Refuse(what);
    return static_cast<int>(value);
}

// NaN slips through tests of the form "less than low or greater than high", since both are false,
// so stored reals pass here before they reach a gauge.
double Finite(double value, const char *what)
{
    if (!std::isfinite(value))
        Refuse(what);
    return value;
}

// A stored real truncated to a whole number within [low, high]; compared as
// a real first, since a huge value does not convert to an integer.
int BoundedWhole(double value, int low, int high, const char *what)
{
    // Truncation comes before the range test, so with limits 0 and 100 the value 100.7 is accepted
    // as 100 and -0.5 as 0.
    const double v = std::trunc(Finite(value, what));
    if (!(v >= low && v <= high))
        Refuse(what);
    return static_cast<int>(v);
}

// A readout's height: a fraction from 0 to kMaxDigitHeight, with room for
// the rounding of a stored real.
double DigitHeight(double value)
{
    // Finite runs first, so infinities and NaN are refused under the same field name. A value
    // inside the rounding margin is returned as it is, not clamped to the maximum.
    if (!(Finite(value, "DisplaySize") >= 0.0 && value <= IOGauges::kMaxDigitHeight + 1e-9))
        Refuse("DisplaySize");
    return value;
}

// A stored pixel value times a scale factor, truncated toward zero.
int Scaled(int32_t stored, float factor, bool isSize, const char *what)
{
    // The product is formed in double because a 32-bit value times a factor may not fit an int.
    // With a factor of 1.5, 101 gives 151 and -101 gives -151.
    const double v = std::trunc(static_cast<double>(stored) * static_cast<double>(factor));
    // Sizes start at 0, but positions may be negative, as for a window on a screen left of the
    // main one.
    const double low = isSize ? 0.0 : -IOGauges::kMaxExtent;
    if (!(v >= low && v <= IOGauges::kMaxExtent))
        Refuse(what);
    return static_cast<int>(v);
}

// A rectangle in pixels after scaling, held until the whole layout has been read.
struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
};

// Corner and size are truncated separately, so a scaled right or bottom edge can fall a pixel
// short: left 1 and width 1 at a factor of 1.5 stay 1 and 1, where the edge itself would scale
// from 2 to 3.
Bounds ReadRect(const TXMLkvgRect &rect, float h, float v)
{
    Bounds b;
    b.height = Scaled(rect.GetHeight(), v, true, "Height");
    b.width = Scaled(rect.GetWidth(), h, true, "Width");
    b.left = Scaled(rect.GetCorner().GetX(), h, false, "X");
    b.top = Scaled(rect.GetCorner().GetY(), v, false, "Y");
    return b;
}

// Writes the pixel values unscaled. The scale factors come in on loading alone, through ReadRect.
void WriteRect(const TXMLkvgRect &rect, int left, int top, int width, int height)
{
    rect.SetWidth(width);
    rect.SetHeight(height);
    rect.GetCorner().SetX(left);
    rect.GetCorner().SetY(top);
}

void WriteFont(const TXMLkvgFont &node, const TFont &font)
{
    node.SetName(font.GetName());
    node.SetColor(font.GetColor());
    // The size field is unsigned, so a negative height is stored wrapped: -13 becomes 4294967283.
    // ReadFont casts it back to signed before taking the absolute value.
    node.SetSize(static_cast<uint32_t>(font.GetHeight()));
    node.SetCharSet(kDefaultCharSet);
    node.SetStyle(font.GetStyle());
}

TFont ReadFont(const TXMLkvgFont &node, const TFont &start)
{
    // Begins as a copy of the gauge's current font, so attributes the node does not carry keep the
    // gauge's own setting.
    TFont font(start);
    font.SetName(node.GetName());
    font.SetColor(node.GetColor());
    // Widened before the absolute value is taken, because the most negative 32-bit number has no
    // positive counterpart in 32 bits. The result is a positive height whichever sign was stored;
    // a height of 0 is refused by the next check.
    const long long height = std::llabs(static_cast<long long>(static_cast<int32_t>(node.GetSize())));
    font.SetHeight(Bounded(height, 1, IOGauges::kMaxFontHeight, "font Size"));
    (void)node.GetCharSet(); // must convert; the platform's fonts carry no character set
    // Keeps the low eight bits and drops whatever a layout holds above them.
    font.SetStyle(node.GetStyle() & 0xFFu);
    return font;
}

void WriteMain(const TXMLkvgMainExtras &main, const TGDIplusKVMainGauge &g)
{
    main.SetMax(g.GetMaximumValue());
    main.SetMin(g.GetMinimumValue());
    main.SetRefreshRate(static_cast<uint16_t>(g.GetRefreshRate() & 0xFFFF));
    main.SetBorderSize(g.GetBorderSize());
    const TXMLkvgRangesList ranges = main.GetRanges();
    // The list has four entries because the last band ends at the maximum, which takes the place
    // of a fourth bound. ReadMain relies on this order and on the pairing of each bound with the
    // colour of the band below it.
    const double bounds[4] = {g.GetRange1(), g.GetRange2(), g.GetRange3(), g.GetMaximumValue()};
    const TColor colors[4] = {g.GetColor1(), g.GetColor2(), g.GetColor3(), g.GetColor4()};
    for (int i = 0; i < 4; ++i) {
        const TXMLkvgRanges r = ranges.Add();
        r.SetRange(bounds[i]);
        r.SetColor(colors[i]);
    }
}

// Applies the limits, period, border and bands to a gauge still under construction. A missing or
// malformed value throws out of here and, through the gauge's reader, ends the whole load.
void ReadMain(const TXMLkvgMainExtras &main, TGDIplusKVMainGauge &g)
{
    g.SetMaxValue(Finite(main.GetMax(), "Max"));
    g.SetMinValue(Finite(main.GetMin(), "Min"));
    // A period of 0 is refused by the gauge, which keeps its own.
    g.SetRefreshRate(main.GetRefreshRate());
    g.SetBorderSize(Finite(main.GetBorderSize(), "BorderSize"));
    const TXMLkvgRangesList ranges = main.GetRanges();
    // The count is tested before any entry is fetched, so a short list is refused as a whole
    // rather than leaving some bands set. Entries beyond the fourth are ignored.
    if (ranges.GetCount() < 4)
        throw EXMLListError("fewer than four Ranges");
    g.SetFRange1(Finite(ranges.GetItem(0).GetRange(), "Range"));
    g.SetColor1(ranges.GetItem(0).GetColor());
    g.SetFRange2(Finite(ranges.GetItem(1).GetRange(), "Range"));
    g.SetColor2(ranges.GetItem(1).GetColor());
    g.SetFRange3(Finite(ranges.GetItem(2).GetRange(), "Range"));
    g.SetColor3(ranges.GetItem(2).GetColor());
    // The maximum is set a second time. When the layout's Max and its fourth range disagree, the
    // fourth range decides.
    g.SetMaxValue(Finite(ranges.GetItem(3).GetRange(), "Range"));
    g.SetColor4(ranges.GetItem(3).GetColor());
    // The number of bands is not stored but inferred from the first bound that coincides with the
    // maximum. With a maximum of 100, a second bound of 100 means two bands, 60 and 100 mean
    // three, and 60 and 80 mean four. The second bound is tested first because both may lie at the
    // maximum, and then the smaller number is right.
    if (g.GetRange2() == g.GetMaximumValue())
        g.SetNumRanges(2);
    else if (g.GetRange3() == g.GetMaximumValue())
        g.SetNumRanges(3);
    else
        g.SetNumRanges(4);
}

// Writes the four parts that make up the identity for a slot without a live channel. The hardware
// source is left out here; WriteChannels adds it for live channels. A 32-bit parameter number fits
// a double exactly.
void WriteIdentity(const TXMLkvgChannels &node, const ChannelID &id)
{
    node.SetChanModuleID(id.Kind);
    node.SetChanTypeID(id.TypeID);
    node.SetChanIndex(id.Index);
    node.SetChanParamID(static_cast<double>(id.ParamID));
}

// The channels of a gauge, each slot in its place: the live channel it is
// fed from, with its source; while that channel is absent (unplugged, or the
// gauge shows a replayed run), the identity and name the slot was bound
// with, so the binding survives until the user changes it. A slot that
// never had an identity is written with the empty one, which binds to
// nothing. The multi-channel kinds name each element by its secondary title;
// a missing one is written as "Title<k>". A gauge has as many slots as it
// shows channels: the names a settings dialog gives for its unused lines are
// not slots.
void WriteChannels(const TXMLkvgChannelsList &list, const TGDIplusKVMainGauge &g, const TStringList *secondary,
                   const GaugeData &record)
{
    // Dereferences the secondary titles, so it may be called for the multi-channel kinds only; the
    // calls below test the pointer first.
    const auto titleOf = [secondary](int k) {
        return k < secondary->Count() ? (*secondary)[k] : "Title" + std::to_string(k);
    };
    KVListT<GenericChannel> *matched = record.MatchedChannels.get();
    const int names = g.ChannelNames ? g.ChannelNames->Count() : 0;
    // The number of slots starts as the largest that any of the sources knows of, because each may
    // hold slots that the others lack.
    int slotCount = std::max({matched ? matched->Count() : 0, names, static_cast<int>(record.NameIds.size())});
    // This takes the highest occupied position, not the number of identities: identities in slots
    // 0 and 3 give four slots, and the gap between them is kept.
    for (int k = 0; k < kMaxSlots; ++k)
        if (g.ChannelIds[static_cast<size_t>(k)])
            slotCount = std::max(slotCount, k + 1);
    // The gauge's own channel count is the ceiling: five names on a bar gauge showing two channels
    // give two slots. A single-channel gauge gives one at most.
    slotCount = std::min(slotCount, secondary != nullptr ? std::clamp(g.GetNumChannels(), 1, kMaxSlots) : 1);
    for (int k = 0; k < slotCount; ++k) {
        const size_t slot = static_cast<size_t>(k);
        const GenericChannel *c = matched && k < matched->Count() ? matched->Get(k) : nullptr;
        // A replayed channel stands in for the live setup, which is what the
        // layout keeps.
        if (c != nullptr && !c->IsRecorded()) {
            const TXMLkvgChannels node = list.Add();
            node.SetChannelName(secondary != nullptr ? titleOf(k) : c->Name);
            node.SetChanModuleID(c->ChanID.Kind);
            node.SetChanHardwareID(c->ChanID.Source.GetText());
            node.SetChanTypeID(c->ChanID.TypeID);
            node.SetChanIndex(c->ChanID.Index);
            node.SetChanParamID(static_cast<double>(c->ChanID.ParamID));
            continue;
        }
        // An identity on the panel's record takes precedence over the one waiting on the gauge.
        // Both may be null, in which case the slot has no identity.
        const std::shared_ptr<ChannelID> &id =
            slot < record.NameIds.size() && record.NameIds[slot] ? record.NameIds[slot] : g.ChannelIds[slot];
        const std::string name = k < names ? (*g.ChannelNames)[k] : std::string();
        // Only a single-channel gauge may leave out an empty slot. For the multi-channel kinds the
        // position in the list is the slot number, so skipping one would move the later channels,
        // with their titles and colours, up a place.
        if (secondary == nullptr && !id && name.empty())
            continue; // bound to nothing
        const TXMLkvgChannels node = list.Add();
        node.SetChannelName(secondary != nullptr ? titleOf(k) : name);
        WriteIdentity(node, id ? *id : ChannelID{});
    }
}

// The number of "Channels" elements that are the gauge's channels. A layout
// written with a slot for every line of the settings dialog carries, after
// the gauge's own, elements with the empty identity named "Title<k>": they
// were never channels, and a gauge of one channel read with them showed
// five.
int ChannelCountOf(const TXMLkvgChannelsList &list)
{
    // Counts down from the end and stops at the first element that is not a placeholder, so an
    // empty slot between real ones stays. A list of "Flow" followed by empty "Title1" to "Title4"
    // shrinks from 5 to 1. The first element is never dropped, even when it is empty.
    int n = list.GetCount();
    while (n > 1) {
        bool placeholder = false;
        try {
            const TXMLkvgChannels node = list.GetItem(n - 1);
            // The name must carry the element's own index, and the identity must be empty as well.
            // A channel that a user really titled "Title2" is therefore kept as long as it has an
            // identity.
            placeholder = node.GetChannelName() == "Title" + std::to_string(n - 1) && node.GetChanModuleID() == 0 &&
                          node.GetChanTypeID() == 0 && node.GetChanIndex() == 0 && node.GetChanParamID() == 0.0;
        } catch (const EXMLError &) {
            // not a placeholder: the element's own step reports it
        }
        if (!placeholder)
            break;
        --n;
    }
    return n;
}

// What the gauge readers bind with: the channels offered to the panel, and
// the identity each name of the gauge just read was bound from.
struct ReadContext {
    // A reference to the panel's own list, not a copy; it has to outlive the load.
    KVListT<GenericChannel> &offered;
    std::vector<std::shared_ptr<ChannelID>> nameIds;
};

// The channel step: guarded, so an error keeps what was read up to then.
// Each element binds to the first offered channel with its identity; when
// none binds, the identities are kept on the gauge for the panel to bind
// when its channels arrive.
void ReadChannels(const TXMLkvgChannelsList &list, TGDIplusKVMainGauge &g, TStringList *secondary,
                  ReadContext &context)
{
    KVListT<GenericChannel> &offered = context.offered;
    // Cleared ahead of the guarded part, so that an error or an empty list cannot leave this gauge
    // with the identities of the one read before.
    context.nameIds.clear();
    try {
        const int n = ChannelCountOf(list);
        // A layout without channel elements leaves the new gauge's names, titles and channel count
        // as they were constructed.
        if (n == 0)
            return;
        // The count restarts at 0 and is raised after each slot is stored. If a later element
        // throws, the count covers the slots completed so far.
        g.SetNumChannels(0);
        if (!g.ChannelNames)
            g.ChannelNames = std::make_unique<TStringList>();
        g.ChannelNames->Clear();
        if (secondary != nullptr)
            secondary->Clear();
        const auto identityOf = [](const TXMLkvgChannels &node) {
            auto id = std::make_shared<ChannelID>();
            id->Kind = node.GetChanModuleID();
            id->TypeID = node.GetChanTypeID();
            id->Index = node.GetChanIndex();
            // The parameter number is stored as a real. It is checked before the cast, since
            // converting an out-of-range real to an integer is undefined, and the negated test
            // refuses NaN too.
            const double param = std::trunc(node.GetChanParamID());
            if (!(param >= 0.0 && param <= static_cast<double>(std::numeric_limits<uint32_t>::max())))
                throw EXMLConvertError("value out of bounds: ChanParamID");
            id->ParamID = static_cast<uint32_t>(param);
            return id;
        };
        // The empty identity is a slot's that never had a channel: it binds to nothing.
        const auto usable = [](const std::shared_ptr<ChannelID> &id) {
            return id->Kind != 0 || id->TypeID != 0 || id->Index != 0 || id->ParamID != 0;
        };
        const auto boundTo = [&](const ChannelID &id) -> const GenericChannel * {
            for (int i = 0, count = offered.Count(); i < count; ++i) {
                const GenericChannel *c = offered.Get(i);
                if (c != nullptr && TGDIplusEditorPanel::ChannelMatches(c->ChanID, id))
                    return c;
            }
            return nullptr;
        };
        // A single-channel gauge takes the first element and ignores the others.
        const int take = secondary != nullptr ? std::min(n, kMaxSlots) : 1;
        int bound = 0;
        // A first pass over the slots, needed because how each slot is stored depends on whether
        // any slot of the gauge binds. It also decodes each identity once before anything is
        // added, so a malformed one ends the step with no slot stored.
        for (int k = 0; k < take; ++k) {
            const std::shared_ptr<ChannelID> id = identityOf(list.GetItem(k));
            bound += usable(id) && boundTo(*id) != nullptr ? 1 : 0;
        }
        // Every slot keeps its place. When some slot binds now, the names are
        // the binding and a slot whose channel is absent waits under its
        // identity (the panel binds it when the channel comes); otherwise
        // the identities wait on the gauge.
        for (int k = 0; k < take; ++k) {
            const TXMLkvgChannels node = list.GetItem(k);
            const std::shared_ptr<ChannelID> id = identityOf(node);
            const GenericChannel *c = usable(id) ? boundTo(*id) : nullptr;
            // A single-channel gauge's element carries the channel's own name.
            const std::string waiting = secondary != nullptr ? "Title" + std::to_string(k) : node.GetChannelName();
            // Suppose a gauge has channels A and B. If A alone is offered, the names are A's
            // binding name and "Title1", and both identities go to the context. If neither is
            // offered, both identities go to the gauge's ChannelIds, the names are "Title0" and
            // "Title1", and the context's list stays empty, which later leaves NamesBound false.
            if (bound > 0) {
                g.ChannelNames->Add(c != nullptr ? TGDIplusEditorPanel::BindingName(*c) : waiting);
                // A slot without an identity adds a null, which keeps the indices of this list in
                // step with the names.
                context.nameIds.push_back(usable(id) ? id : nullptr);
            } else {
                if (usable(id))
                    g.ChannelIds[static_cast<size_t>(k)] = id;
                g.ChannelNames->Add(secondary != nullptr ? "Title" + std::to_string(k) : waiting);
            }
            g.SetNumChannels(k + 1);
            if (secondary != nullptr)
                secondary->Add(node.GetChannelName());
        }
        if (secondary != nullptr) {
            if (n == 1 && bound == 0)
                secondary->Add("Title0");
            // Pads the titles for the slots the layout does not have: after two channels it adds
            // "Title2", "Title3" and "Title4".
            for (int k = n; k < kMaxSlots; ++k)
                secondary->Add("Title" + std::to_string(k));
        }
    } catch (const EXMLError &) {
    }
}

// The two functions are inverses for 0 and 1. On reading, a code other than 0 counts as bottom, so
// an unknown one does not fail the load.
int OrientationCode(TDirOrientation o) { return o == loTop ? 0 : 1; }
TDirOrientation OrientationOf(uint32_t code) { return code == 0 ? loTop : loBottom; }

// The stored codes are spelled out instead of casting the enumeration, so reordering its members
// does not change the layout format. The switch in ReadLed is the inverse and must change along
// with this one.
uint32_t ShapeCode(TGaugeShape s)
{
    switch (s) {
    case gshapeRect: return 0;
    case gshapeCircle: return 1;
    case gshapeTriangle: return 2;
    case gshapeDiamond: return 3;
    case gshapeArrow: return 4;
    }
    return 0;
}

// ---------------------------------------------------------------- writers

void WriteHeadOf(const TXMLkvgGauge &node, const TGDIplusKVMainGauge &g, const std::string &title, const TFont &font)
{
    // The part that four of the five kinds have in common. WriteRound does not use it, because the
    // rectangle it stores is not the control's own.
    WriteRect(node.GetPosition(), g.x(), g.y(), g.width(), g.height());
    WriteMain(node.GetMainExtras(), g);
    node.GetPrimaryTitle().SetTitle(title);
    WriteFont(node.GetPrimaryTitle().GetFont(), font);
}

void WriteSevenSeg(const TXMLkvgGauge &node, const TGDIplusKV7SegDisp &g, const GaugeData &record)
{
    WriteHeadOf(node, g, g.GetLabel(), g.GetLabelFont());
    const TXMLkvgDigiDisplayExtras x = node.GetDigiDisplayExtras();
    x.SetLabelOrientation(OrientationCode(g.GetLabelOrient()));
    x.SetSegmentSize(g.GetSegmentSize());
    // The style is a yes-or-no field: true stands for the segment display, and ReadSevenSeg takes
    // false as the matrix one.
    x.SetStyle(g.GetDisplayStyle() == dtSegment);
    x.SetSegmentOffColor(g.GetColorDigitOff());
    x.SetBackgroundColor(g.GetBackgroundColor());
    x.SetBorderColor(g.GetColorBorder());
    x.SetLabelColor(g.GetColorLabelTab());
    x.SetLabelBorder(g.GetLabelBorder());
    x.SetShowSegmentGap(g.GetShowSegGap());
    x.SetShowBorder(g.GetShowBorder());
    x.SetDecimalPlaces(static_cast<uint32_t>(g.GetPrecision()));
    x.SetNumDigits(static_cast<uint32_t>(g.GetDigitsDiplayed()));
    // The null in place of secondary titles marks a single-channel gauge: WriteChannels then
    // writes one element at most, under the channel's own name.
    WriteChannels(x.GetChannels(), g, nullptr, record);
}

void WriteLed(const TXMLkvgGauge &node, const TGDIplusKVLabelLED &g, const GaugeData &record)
{
    WriteHeadOf(node, g, g.GetLedLabel(), g.GetLabelFont());
    const TXMLkvgLEDExtras x = node.GetLEDExtras();
    x.SetBorderColor(g.GetColorBorder());
    x.SetShowBorder(g.GetShowBorder());
    x.SetLabelOrientation(OrientationCode(g.GetLabelOrient()));
    x.SetLabelColor(g.GetColorLabelTab());
    x.SetLabelBorder(g.GetLabelBorder());
    x.SetGammaCorrection(g.GetLEDGammaCorrection());
    // Stored through ShapeCode, since ReadLed accepts the codes 0 to 4 and keeps the lamp's
    // default shape for others.
    x.SetStyle(ShapeCode(g.GetLEDStyle()));
    WriteChannels(x.GetChannels(), g, nullptr, record);
}

void WriteMulti(const TXMLkvgGauge &node, TGDIplusKVMultiBar &g, const GaugeData &record)
{
    WriteHeadOf(node, g, g.GetTitle(), g.GetTitleFont());
    const TXMLkvgMultiExtras x = node.GetMultiExtras();
    WriteFont(x.GetNumbersFont(), g.GetLabelValueFont());
    x.SetOrientation(g.GetOrientation() == boHorizontal);
    // The readout height is a fraction, not pixels; the reader checks it with DigitHeight.
    x.SetDisplaySize(g.GetDigTemp()->GetHeight());
    x.SetShowDigitalDisp(g.GetShowDigitalDisp());
    x.SetBars3D(g.GetShow3DBars());
    x.SetBackgroundColor(g.GetColorBackground());
    x.SetShadeColor(g.GetColorShade());
    // Passing the secondary titles makes WriteChannels treat the gauge as multi-channel and name
    // its elements by them.
    WriteChannels(x.GetChannels(), g, &g.GetTitle2(), record);
}

void WriteRound(const TXMLkvgGauge &node, const TGDIplusKVGauge &g, const GaugeData &record)
{
    // The dial is the largest square centred in the control.
    const TXMLkvgRect pos = node.GetPosition();
    (void)pos.GetCorner();
    // A control 300 by 200 at x = 10 is stored as a square of side 200 at x = 60, with y
    // unchanged. Loading the layout therefore gives a control that is itself square, with the dial
    // in the same place.
    int side = 0, x = g.x(), y = g.y();
    if (g.width() > g.height()) {
        side = g.height();
        x += (g.width() - g.height()) / 2;
    } else {
        side = g.width();
        y += (g.height() - g.width()) / 2;
    }
    pos.SetHeight(side);
    pos.SetWidth(side);
    pos.GetCorner().SetX(x);
    pos.GetCorner().SetY(y);
    WriteMain(node.GetMainExtras(), g);
    node.GetPrimaryTitle().SetTitle(g.GetTitle());
    WriteFont(node.GetPrimaryTitle().GetFont(), g.GetTitleUpperFont());
    const TXMLkvgRoundExtras r = node.GetRoundExtras();
    WriteFont(r.GetSecondaryFont(), g.GetTitleLowerFont());
    WriteFont(r.GetNumbersFont(), g.GetLabelValueFont());
    r.SetLowerTitle(g.GetTitleLower());
    r.SetShowCaution(g.GetShowHiCautionArc());
    r.SetShowDanger(g.GetShowHiDangerArc());
    r.SetDisplaySize(g.DigitalDisplay()->GetHeight());
    r.SetCautionOpa(g.GetOpacityCaution());
    r.SetDangerOpa(g.GetOpacityDanger());
    // True stands for the half dial; ReadRound maps false to the full one.
    r.SetStyle(g.GetMode() == gmHalf);
    r.SetShowDigitalDisp(g.GetShowDigitalDisp());
    r.SetHubColor(g.Needle()->GetHubColor());
    r.SetNeedleColor(g.Needle()->GetColor());
    r.SetCautionColor(g.GetColorHiCaution());
    r.SetDangerColor(g.GetColorHiDanger());
    r.SetShadeColor(g.GetColorShade());
    r.SetBackgroundColor(g.GetColorBackground());
    r.SetTickColor(g.GetColorTickMarks());
    WriteChannels(r.GetChannels(), g, nullptr, record);
}

void WriteTrend(const TXMLkvgGauge &node, const TGDIplusKVTrendLite &g, const GaugeData &record)
{
    WriteHeadOf(node, g, g.GetTitle(), g.GetTitleFont());
    const TXMLkvgTrendExtras x = node.GetTrendExtras();
    const TXMLChannelFontColors c = x.GetChannelFontColors();
    // The element names count from 1 and the trace indices from 0, so channel 1 is trace 0.
    // ReadTrend uses the same shift.
    c.SetChannel1Color(g.GetClrLines(0));
    c.SetChannel2Color(g.GetClrLines(1));
    c.SetChannel3Color(g.GetClrLines(2));
    c.SetChannel4Color(g.GetClrLines(3));
    c.SetChannel5Color(g.GetClrLines(4));
    WriteFont(x.GetNumbersFont(), g.GetLabelValueFont());
    x.SetSeconds(g.GetSeconds());
    x.SetPadding(g.GetPadding());
    x.SetDisplaySize(g.GetDigTemp()->GetHeight());
    x.SetShowDigitalDisp(g.GetShowDigitalDisp());
    x.SetDashedGrid(g.GetShowDashedGrid());
    x.SetBackgroundColor(g.GetColorBackground());
    x.SetShadeColor(g.GetColorShade());
    WriteChannels(x.GetChannels(), g, &g.GetTitle2(), record);
}

// ---------------------------------------------------------------- readers

void ApplyBounds(TGDIplusKVMainGauge &g, const Bounds &b)
{
    // An extra limit for gauges on top of the one in Scaled; the panel's window and the logo are
    // not subject to it. Testing before setGeometry means that an oversized control is never
    // created at that size.
    if (b.width > IOGauges::kMaxGaugeExtent || b.height > IOGauges::kMaxGaugeExtent)
        Refuse("gauge size");
    g.setGeometry(b.left, b.top, b.width, b.height);
}

std::unique_ptr<TGDIplusKVMainGauge> ReadSevenSeg(const TXMLkvgGauge &node, float h, float v, ReadContext &offered)
{
    auto g = std::make_unique<TGDIplusKV7SegDisp>();
    // The flag stays up while the properties are set one after another and comes down at the end
    // of the reader. A throw on the way destroys the half-built gauge through its unique_ptr.
    g->Initializing = true;
    const TXMLkvgDigiDisplayExtras x = node.GetDigiDisplayExtras();
    g->SetPrecision(Bounded(x.GetDecimalPlaces(), 0, IOGauges::kMaxDigits, "DecimalPlaces"));
    g->SetFNumDigits(Bounded(x.GetNumDigits(), 1, IOGauges::kMaxDigits, "NumDigits"));
    ReadMain(node.GetMainExtras(), *g);
    const std::string title = node.GetPrimaryTitle().GetTitle();
    // An empty stored title leaves the gauge with the label it was constructed with.
    if (!title.empty())
        g->SetDisplayLabel(title);
    g->SetLabelOrientation(OrientationOf(x.GetLabelOrientation()));
    // The bounds follow the label because a first label adds to the height of the display (see
    // FirstLabelGrowth). In this order the stored size, which already includes the tab, has the
    // last word.
    ApplyBounds(*g, ReadRect(node.GetPosition(), h, v));
    g->SetSegmentSize(Finite(x.GetSegmentSize(), "SegmentSize"));
    g->SetDisplayStyle(x.GetStyle() ? dtSegment : dtMatrix);
    g->SetDigitOffClr(x.GetSegmentOffColor());
    g->SetBackgroundColor(x.GetBackgroundColor());
    g->SetColorBorder(x.GetBorderColor());
    g->SetLabelTabClr(x.GetLabelColor());
    g->SetLabelBorder(x.GetLabelBorder());
    g->SetShowSegGap(x.GetShowSegmentGap());
    g->SetShowBorder(x.GetShowBorder());
    g->SetLabelFont(ReadFont(node.GetPrimaryTitle().GetFont(), g->GetLabelFont()));
    ReadChannels(x.GetChannels(), *g, nullptr, offered);
    g->Initializing = false;
    // Runs once, after the flag is down, when size, digits, colours and label are in place.
    g->InitializeBitmaps();
    return g;
}

std::unique_ptr<TGDIplusKVMainGauge> ReadLed(const TXMLkvgGauge &node, float h, float v, ReadContext &offered)
{
    auto g = std::make_unique<TGDIplusKVLabelLED>();
    g->Initializing = true;
    const TXMLkvgLEDExtras x = node.GetLEDExtras();
    ReadMain(node.GetMainExtras(), *g);
    const std::string title = node.GetPrimaryTitle().GetTitle();
    if (!title.empty())
        g->SetLedLabel(title);
    g->SetLabelOrientation(OrientationOf(x.GetLabelOrientation()));
    // Set after the label for the same reason as in ReadSevenSeg: the stored height already
    // includes the label tab.
    ApplyBounds(*g, ReadRect(node.GetPosition(), h, v));
    // The inverse of ShapeCode.
    switch (x.GetStyle()) {
    case 0: g->SetGaugeShape(gshapeRect); break;
    case 1: g->SetGaugeShape(gshapeCircle); break;
    case 2: g->SetGaugeShape(gshapeTriangle); break;
    case 3: g->SetGaugeShape(gshapeDiamond); break;
    case 4: g->SetGaugeShape(gshapeArrow); break;
    default: break; // an unknown shape keeps the lamp's own
    }
    g->SetColorBorder(x.GetBorderColor());
    g->SetLabelTabClr(x.GetLabelColor());
    g->SetShowBorder(x.GetShowBorder());
    g->SetLabelBorder(x.GetLabelBorder());
    g->SetGammaCorrection(x.GetGammaCorrection());
    g->SetLabelFont(ReadFont(node.GetPrimaryTitle().GetFont(), g->GetLabelFont()));
    ReadChannels(x.GetChannels(), *g, nullptr, offered);
    g->Initializing = false;
    return g;
}

std::unique_ptr<TGDIplusKVMainGauge> ReadMulti(const TXMLkvgGauge &node, float h, float v, ReadContext &offered)
{
    auto g = std::make_unique<TGDIplusKVMultiBar>();
    g->Initializing = true;
    const TXMLkvgMultiExtras x = node.GetMultiExtras();
    ReadMain(node.GetMainExtras(), *g);
    // Geometry is applied before the fonts, so the stored font heights are set on a control that
    // already has its final size.
    ApplyBounds(*g, ReadRect(node.GetPosition(), h, v));
    g->SetTitle(node.GetPrimaryTitle().GetTitle());
    g->SetFTitleFont(ReadFont(node.GetPrimaryTitle().GetFont(), g->GetTitleFont()));
    g->SetFLabelValueFont(ReadFont(x.GetNumbersFont(), g->GetLabelValueFont()));
    g->SetFOrientation(x.GetOrientation() ? boHorizontal : boVertical);
    g->GetDigTemp()->SetHeight(DigitHeight(x.GetDisplaySize()));
    g->SetFShowDigital(x.GetShowDigitalDisp());
    g->Set3D(x.GetBars3D());
    g->SetFColorInside(x.GetBackgroundColor());
    g->SetShadeColor(x.GetShadeColor());
    // ReadChannels works on a copy of the titles, which is then handed back in one call. Since
    // ReadChannels swallows XML errors, the assignment still happens after a bad element, with the
    // titles gathered up to it; without channel elements the copy goes back unchanged.
    TStringList secondary = g->GetTitle2();
    ReadChannels(x.GetChannels(), *g, &secondary, offered);
    g->SetTitle2(secondary);
    g->Initializing = false;
    return g;
}

std::unique_ptr<TGDIplusKVMainGauge> ReadRound(const TXMLkvgGauge &node, float h, float v, ReadContext &offered)
{
    auto g = std::make_unique<TGDIplusKVGauge>();
    g->Initializing = true;
    const TXMLkvgRoundExtras r = node.GetRoundExtras();
    ReadMain(node.GetMainExtras(), *g);
    ApplyBounds(*g, ReadRect(node.GetPosition(), h, v));
    g->SetTitle(node.GetPrimaryTitle().GetTitle());
    // The current upper title font is the starting point, so the element need not describe the
    // font completely. The lower title and the numbers follow the same pattern, each from its own
    // font.
    const TFont upper = ReadFont(node.GetPrimaryTitle().GetFont(), g->GetTitleUpperFont());
    g->SetTtlUprFont(&upper);
    const TFont lower = ReadFont(r.GetSecondaryFont(), g->GetTitleLowerFont());
    g->SetTtlLwrFont(&lower);
    const TFont numbers = ReadFont(r.GetNumbersFont(), g->GetLabelValueFont());
    g->SetLblValFont(&numbers);
    g->SetLowerTitle(r.GetLowerTitle());
    g->SetHiCautionArc(r.GetShowCaution());
    g->SetHiDangerArc(r.GetShowDanger());
    g->DigitalDisplay()->SetHeight(DigitHeight(r.GetDisplaySize()));
    // Opacities are stored as reals but set as whole numbers, so 40.9 becomes 40. A value outside
    // 0 to kMaxOpacity refuses the layout rather than being clamped.
    g->SetCautionOpacity(BoundedWhole(r.GetCautionOpa(), 0, IOGauges::kMaxOpacity, "CautionOpa"));
    g->SetDangerOpacity(BoundedWhole(r.GetDangerOpa(), 0, IOGauges::kMaxOpacity, "DangerOpa"));
    g->SetGaugeMode(r.GetStyle() ? gmHalf : gmFull);
    g->SetEnable7Seg(r.GetShowDigitalDisp());
    g->Needle()->SetHubClr(r.GetHubColor());
    g->Needle()->SetNdlClr(r.GetNeedleColor());
    g->SetColorCaution(r.GetCautionColor());
    g->SetColorDanger(r.GetDangerColor());
    g->SetColorShadeto(r.GetShadeColor());
    g->SetColorBackground(r.GetBackgroundColor());
    g->SetColorTicks(r.GetTickColor());
    ReadChannels(r.GetChannels(), *g, nullptr, offered);
    g->Initializing = false;
    return g;
}

std::unique_ptr<TGDIplusKVMainGauge> ReadTrend(const TXMLkvgGauge &node, float h, float v, ReadContext &offered)
{
    auto g = std::make_unique<TGDIplusKVTrendLite>();
    g->Initializing = true;
    const TXMLkvgTrendExtras x = node.GetTrendExtras();
    ReadMain(node.GetMainExtras(), *g);
    ApplyBounds(*g, ReadRect(node.GetPosition(), h, v));
    g->SetTitle(node.GetPrimaryTitle().GetTitle());
    g->SetFTitleFont(ReadFont(node.GetPrimaryTitle().GetFont(), g->GetTitleFont()));
    g->SetFLabelValueFont(ReadFont(x.GetNumbersFont(), g->GetLabelValueFont()));
    // The trace colours have a guard of their own, unlike the rest of the trend's settings. They
    // are read in order, so if the third is malformed the first two are still applied and the load
    // goes on.
    try {
        const TXMLChannelFontColors c = x.GetChannelFontColors();
        g->SetClrLines(0, c.GetChannel1Color());
        g->SetClrLines(1, c.GetChannel2Color());
        g->SetClrLines(2, c.GetChannel3Color());
        g->SetClrLines(3, c.GetChannel4Color());
        g->SetClrLines(4, c.GetChannel5Color());
    } catch (const EXMLError &) {
        // the remaining trace colours keep the trend's own
    }
    // These values are checked for being finite and no more; a range, if there is one, is up to
    // the setters.
    g->SetSeconds(Finite(x.GetSeconds(), "Seconds"));
    g->SetPadding(Finite(x.GetPadding(), "Padding"));
    g->GetDigTemp()->SetHeight(DigitHeight(x.GetDisplaySize()));
    g->SetFShowDigital(x.GetShowDigitalDisp());
    g->SetShwDashes(x.GetDashedGrid());
    g->SetFColorInside(x.GetBackgroundColor());
    g->SetShadeColor(x.GetShadeColor());
    TStringList secondary = g->GetTitle2();
    ReadChannels(x.GetChannels(), *g, &secondary, offered);
    g->SetTitle2(secondary);
    g->Initializing = false;
    return g;
}

// An element that exists but has no children does not count, so an empty extras element of another
// kind does not decide which reader is used.
bool HoldsChildren(const TXMLkvgGauge &node, const char *name)
{
    const XMLNode kind = node.FindChild(name);
    return !kind.IsNull() && kind.HasChildElements();
}

// The codes are those LoadGaugeLayout reads: 0 normal, 1 minimized, 2 maximized. Qt's state is a
// set of flags, and a window that is both minimized and maximized is stored as minimized.
int WindowStateOf(const QWidget *w)
{
    if (w->windowState() & Qt::WindowMinimized)
        return 1;
    if (w->windowState() & Qt::WindowMaximized)
        return 2;
    return 0;
}

} // namespace

IOGauges::IOGauges()
{
    SetFileName({});
    SetInterfaceVersion(1, 0, 0, 0);
}

bool IOGauges::SaveGaugeLayout(TGDIplusEditorPanel *panel)
{
    const TXMLFileRoot root = GetFileRoot(Document());
    QWidget *form = panel->parentWidget();
    // The layout keeps the title in code page 1252; loading converts it back with FromCp1252. A
    // panel without a parent is stored with an empty name.
    root.SetName(form != nullptr ? ToCp1252(form->windowTitle()) : std::string());
    const TXMLkvgEditorPanel ep = root.GetEditorPanel();
    ep.SetShowGridPoints(panel->GetEditMode());
    ep.SetGridSpacing(static_cast<uint32_t>(panel->GetGridpointSpacing()));
    ep.SetGridPointColor(panel->GetGridpointColor());
    ep.SetGripShape(static_cast<uint32_t>(panel->GetGripShape()));
    ep.SetGripSize(static_cast<uint32_t>(panel->GetGripSize()));
    ep.SetGripColor(panel->GetGripColor());
    ep.SetBackgroundColor(panel->GetColor());
    ep.SetShowTopToolbar(panel->TopToolbarShown);
    ep.SetWindowState(static_cast<uint16_t>(form != nullptr ? WindowStateOf(form) : 0));
    // A panel without a form stores its own size at the origin, so the location element is written
    // in either case.
    if (form != nullptr)
        WriteRect(ep.GetLocation(), form->x(), form->y(), form->width(), form->height());
    else
        WriteRect(ep.GetLocation(), 0, 0, panel->width(), panel->height());
    const TGDIplusKVLogo *logo = panel->GetLogo();
    WriteRect(ep.GetVelmoraLogoLocation(), logo->x(), logo->y(), logo->width(), logo->height());

    const TXMLkvgGaugeList gauges = root.GetGauge();
    // Record 0 belongs to the logo, which has its own element above, so the gauges start at 1.
    for (int i = 1; i < panel->GaugeCount(); ++i) {
        TGDIplusKVMainGauge *g = panel->Record(i).Gauge;
        // The list element is added inside the matching branch, so a gauge of another class leaves
        // no empty element behind.
        if (auto *s = dynamic_cast<TGDIplusKV7SegDisp *>(g))
            WriteSevenSeg(gauges.Add(), *s, panel->Record(i));
        else if (auto *l = dynamic_cast<TGDIplusKVLabelLED *>(g))
            WriteLed(gauges.Add(), *l, panel->Record(i));
        else if (auto *m = dynamic_cast<TGDIplusKVMultiBar *>(g))
            WriteMulti(gauges.Add(), *m, panel->Record(i));
        else if (auto *r = dynamic_cast<TGDIplusKVGauge *>(g))
            WriteRound(gauges.Add(), *r, panel->Record(i));
        else if (auto *t = dynamic_cast<TGDIplusKVTrendLite *>(g))
            WriteTrend(gauges.Add(), *t, panel->Record(i));
    }
    panel->SetEditMode(panel->GetEditMode());
    return true;
}

// Returns 1 on success and kUnreadable otherwise, unlike LoadFile, where 0 means success. The
// scale factors are read once at the start and apply to the window, the logo and the gauges alike.
int IOGauges::LoadGaugeLayout(TGDIplusEditorPanel *panel)
{
    const float h = HorizontalScale;
    const float v = VerticalScale;
    // A factor of 0 would collapse the sizes and a negative one would make them invalid, so both
    // are refused before the document is touched.
    if (!std::isfinite(h) || !std::isfinite(v) || h <= 0.0F || v <= 0.0F)
        return kUnreadable;
    const TXMLFileRoot root = GetFileRoot(Document());
    if (root.IsNull())
        return kUnreadable;
    // The channels the panel was last given: saved identities bind to them.
    ReadContext offered{panel->GetChannels(), {}};
    std::vector<std::vector<std::shared_ptr<ChannelID>>> nameIds; // per created gauge

    // Everything is read first and applied only when the whole layout read,
    // so a bad file leaves the panel as it was.
    struct PanelSettings {
        std::string name;
        bool editMode = false;
        int gridSpacing = 0;
        TColor gridColor = 0, gripColor = 0, color = 0;
        int gripSize = 0;
        // The toolbarRead and windowStateRead flags tell a value that was read from a default, so
        // that a setting absent from the layout leaves the panel or form alone.
        bool toolbarRead = false, toolbar = false;
        bool maximized = false;
        int windowState = 0;
        bool windowStateRead = false;
        Bounds window, logo;
    } s;
    std::vector<std::unique_ptr<TGDIplusKVMainGauge>> created;
    try {
        s.name = root.GetName();
        if (s.name.size() > kMaxNameLength)
            Refuse("Name");
        const TXMLkvgEditorPanel ep = root.GetEditorPanel();
        s.editMode = ep.GetShowGridPoints();
        s.gridSpacing = Bounded(ep.GetGridSpacing(), 0, kMaxExtent, "GridSpacing");
        s.gridColor = ep.GetGridPointColor();
        s.gripSize = Bounded(ep.GetGripSize(), 0, kMaxExtent, "GripSize");
        s.gripColor = ep.GetGripColor();
        s.color = ep.GetBackgroundColor();
        // The toolbar and the window state are optional. Each has its own guard, so a failure in
        // one neither stops the other nor reaches the outer handler, which would reject the
        // layout.
        try {
            s.toolbar = ep.GetShowTopToolbar();
            s.toolbarRead = true;
        } catch (const EXMLError &) {
        }
        try {
            s.windowState = ep.GetWindowState();
            s.windowStateRead = true;
        } catch (const EXMLError &) {
        }
        s.maximized = s.windowStateRead && s.windowState == 2;
        // For a maximized window the stored location is that of the maximized form, so a fixed
        // rectangle is used as its normal size instead. It is not scaled, and the stored location
        // is not read at all.
        if (s.maximized)
            s.window = Bounds{5, 5, 800, 600};
        else
            s.window = ReadRect(ep.GetLocation(), h, v);
        s.logo = ReadRect(ep.GetVelmoraLogoLocation(), h, v);

        const TXMLkvgGaugeList gauges = root.GetGauge();
        for (int i = 0; i < gauges.GetCount(); ++i) {
            const TXMLkvgGauge node = gauges.GetItem(i);
            std::unique_ptr<TGDIplusKVMainGauge> g;
            // The first kind whose element has children decides, in this order. A gauge element
            // with none of them is skipped without an error.
            if (HoldsChildren(node, "LEDExtras"))
                g = ReadLed(node, h, v, offered);
            else if (HoldsChildren(node, "RoundExtras"))
                g = ReadRound(node, h, v, offered);
            else if (HoldsChildren(node, "TrendExtras"))
                g = ReadTrend(node, h, v, offered);
            else if (HoldsChildren(node, "MultiExtras"))
                g = ReadMulti(node, h, v, offered);
            else if (HoldsChildren(node, "DigiDisplayExtras"))
                g = ReadSevenSeg(node, h, v, offered);
            if (g) {
                // Both lists grow together, so index k means the same gauge in each. Skipped
                // elements add to neither.
                created.push_back(std::move(g));
                nameIds.push_back(std::move(offered.nameIds));
            }
            // A moved-from vector has no guaranteed content, so it is emptied before the next
            // gauge.
            offered.nameIds.clear();
        }
    } catch (const EXMLError &) {
        return kUnreadable; // the gauges read so far go with `created`
    }

    // The whole layout read: it replaces the panel's.
    panel->ClearGauges();
    if (QWidget *form = panel->parentWidget()) {
        // The form leaves any maximized or minimized state before it receives a new rectangle
        // below.
        form->setWindowState(Qt::WindowNoState);
        form->setWindowTitle(FromCp1252(s.name));
    }
    panel->SetEditMode(s.editMode);
    panel->SetGridSpacing(s.gridSpacing);
    panel->SetClrGridpoint(s.gridColor);
    panel->SetGripSize(s.gripSize);
    panel->SetGripColor(s.gripColor);
    panel->SetClrBkgrnd(s.color);
    if (s.toolbarRead)
        panel->TopToolbarShown = s.toolbar;
    if (QWidget *form = panel->parentWidget()) {
        // The rectangle is set before the state, so that it is the one the window returns to when
        // a maximized layout is restored.
        form->setGeometry(s.window.left, s.window.top, s.window.width, s.window.height);
        if (s.windowStateRead)
            form->setWindowState(s.windowState == 2 ? Qt::WindowMaximized
                                 : s.windowState == 1 ? Qt::WindowMinimized
                                                      : Qt::WindowNoState);
        form->update();
    }
    TGDIplusKVLogo *logo = panel->GetLogo();
    logo->setGeometry(s.logo.left, s.logo.top, s.logo.width, s.logo.height);
    // The logo's record repeats the geometry just given to the control. The panel size is taken
    // here, after the form was resized, and not before.
    GaugeData &first = panel->Record(0);
    first.Width = s.logo.width;
    first.Height = s.logo.height;
    first.Left = s.logo.left;
    first.Top = s.logo.top;
    first.PanelWidth = panel->width();
    first.PanelHeight = panel->height();

    for (size_t k = 0; k < created.size(); ++k) {
        // From here the panel has the gauge, and the unique_ptr must not delete it. The vector
        // keeps an empty pointer in its place.
        TGDIplusKVMainGauge *gauge = created[k].release();
        // The bounds are taken before AddGauge and set again at the end of the loop, so the
        // position from the layout holds whatever adding the gauge does to it.
        const QRect bounds = gauge->geometry();
        panel->AddGauge(gauge);
        // Found through the last index, as the new gauge's record is at the end of the panel's
        // list.
        GaugeData &record = panel->Record(panel->GaugeCount() - 1);
        record.NameIds = std::move(nameIds[k]);
        // The identity list is filled only when at least one slot found its channel. Otherwise the
        // identities wait in the gauge's ChannelIds and the flag stays false.
        record.NamesBound = !record.NameIds.empty(); // the names are real ones, not placeholders
        gauge->SetGaugeBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    }
    return 1;
}

uint16_t IOGauges::LoadFile(TGDIplusEditorPanel *panel)
{
    // A non-zero status from Load goes back unchanged and the panel is not touched. After that,
    // the layout's 1 becomes 0 and other results become kUnreadable.
    const uint16_t status = Load();
    if (status != 0)
        return status;
    return LoadGaugeLayout(panel) == 1 ? 0 : kUnreadable;
}
