/*
 * Maps a saved gauge layout to typed views: the editor's own settings and a list of gauges, each
 * with a title, a position and several groups of extras. GetFileRoot gives the entry point,
 * GetGauge() the list, and a gauge's getters lead to the group for its kind, which in turn holds
 * fonts, colours and channel identities. Views with colours derive from XMLColorNode, which
 * converts between the signed colour in memory and the unsigned number in the text. State lives in
 * the document only, so the order of reads matters where an access can create an element.
 */
#pragma once

// The element bindings of the gauge layout (".kvgauge"), namespace
// TemplateGauge: one thin typed view per element type (an XMLNode handle), a
// getter per child, a setter per simple child. Absent children are created on
// access; numbers, colours and booleans that are absent, empty or do not
// convert throw EXMLConvertError. The header is the shared class of
// RunFile8Header.h.
//
// Colours are TColor values (32-bit signed, 0x00BBGGRR or a system colour
// with 0xFF in the top byte), written as the unsigned decimal of their 32 bits:
// clBtnFace (-16777201) is written 4278190095.

#include <cstdint>
#include <string>

#include "documents/RunFile8Header.h"
#include "documents/XMLDocument.h"
#include "documents/XMLNode.h"
#include "documents/XMLNodeList.h"

namespace TemplateGauge {

using RunFile8::TXMLkvtFileInfo;
using RunFile8::TXMLkvtHeader;
using RunFile8::TXMLmstSYSTEMTIME;

// A node whose children include colours.
class XMLColorNode : public XMLNode {
public:
    // Adds no data to the handle; the class exists to give the colour conversion one place, so
    // that all views write colours in the same form.
    explicit XMLColorNode(XMLNode node) : XMLNode(node) {}

protected:
    // Reads 32 unsigned bits first, because a system colour is above the int32_t maximum of
    // 2147483647. The cast then keeps the bits: 4278190085 (0xFF000005) becomes -16777211, while a
    // plain colour such as 255 (pure red) stays 255.
    int32_t ChildColor(const char *name) const { return static_cast<int32_t>(ChildU32(name)); }
    // The inverse of ChildColor. The cast to uint32_t comes first so that a negative colour
    // reaches the unsigned setter as its 32-bit value, whatever width that setter takes: -16777211
    // is passed as 4278190085.
    void SetChildColor(const char *name, int32_t v) const { SetChildUnsigned(name, static_cast<uint32_t>(v)); }
};

// The same shape as the workspace's TXMLkvtPoint but an unrelated type, so a change to one does
// not reach the other.
class TXMLkvgPoint : public XMLNode {
public:
    explicit TXMLkvgPoint(XMLNode node) : XMLNode(node) {}

    int32_t GetX() const { return ChildI32("X"); }
    int32_t GetY() const { return ChildI32("Y"); }
    void SetX(int32_t v) const { SetChildSigned("X", v); }
    void SetY(int32_t v) const { SetChildSigned("Y", v); }
};

class TXMLkvgRect : public XMLNode {
public:
    explicit TXMLkvgRect(XMLNode node) : XMLNode(node) {}

    // The corner is a nested element, so moving a rectangle means writing through the returned
    // view, while its size is set on the rectangle itself.
    TXMLkvgPoint GetCorner() const { return TXMLkvgPoint(Child("Corner")); }
    int32_t GetWidth() const { return ChildI32("Width"); }
    int32_t GetHeight() const { return ChildI32("Height"); }
    void SetWidth(int32_t v) const { SetChildSigned("Width", v); }
    void SetHeight(int32_t v) const { SetChildSigned("Height", v); }
};

// "Font", "NumbersFont", "SecondaryFont".
class TXMLkvgFont : public XMLColorNode {
public:
    explicit TXMLkvgFont(XMLNode node) : XMLColorNode(node) {}

    std::string GetName() const { return ChildText("Name"); }
    // Goes through ChildColor and not ChildI32, since the text holds the unsigned form, which for
    // a system colour does not fit a signed 32-bit number.
    int32_t GetColor() const { return ChildColor("Color"); }
    // Bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
    uint32_t GetStyle() const { return ChildU32("Style"); }
    // The font's Height as 32 bits (negative for a character height).
    uint32_t GetSize() const { return ChildU32("Size"); }
    // One byte, which matches the character set field of a Windows LOGFONT.
    uint8_t GetCharSet() const { return ChildU8("CharSet"); }
    void SetName(const std::string &v) const { SetChildText("Name", v); }
    void SetColor(int32_t v) const { SetChildColor("Color", v); }
    // Takes the whole mask and replaces the old one: bold with underline is 1 + 4 = 5. To add one
    // style, read the mask, set the bit and write it back.
    void SetStyle(uint32_t v) const { SetChildUnsigned("Style", v); }
    // Unlike the colours, the height gets no conversion here, so the caller casts both ways: a
    // Height of -11 is passed as 4294967285, and GetSize() must be cast to int32_t to give -11
    // again.
    void SetSize(uint32_t v) const { SetChildUnsigned("Size", v); }
    void SetCharSet(uint8_t v) const { SetChildUnsigned("CharSet", v); }
};

// Settings of the layout editor as a whole, held once under the root and separate from the look of
// any single gauge.
class TXMLkvgEditorPanel : public XMLColorNode {
public:
    explicit TXMLkvgEditorPanel(XMLNode node) : XMLColorNode(node) {}

    bool GetShowTopToolbar() const { return ChildBool("ShowTopToolbar"); }
    bool GetShowGridPoints() const { return ChildBool("ShowGridPoints"); }
    // Spacing and grip size are unsigned, so a negative int passed to their setters wraps to a
    // huge value: -1 becomes 4294967295.
    uint32_t GetGridSpacing() const { return ChildU32("GridSpacing"); }
    int32_t GetGridPointColor() const { return ChildColor("GridPointColor"); }
    uint32_t GetGripShape() const { return ChildU32("GripShape"); }
    uint32_t GetGripSize() const { return ChildU32("GripSize"); }
    int32_t GetGripColor() const { return ChildColor("GripColor"); }
    int32_t GetBackgroundColor() const { return ChildColor("BackgroundColor"); }
    // Returns a view into the document, so there is no matching setter; the numbers are changed
    // through the rectangle and its corner.
    TXMLkvgRect GetLocation() const { return TXMLkvgRect(Child("Location")); }
    TXMLkvgRect GetVelmoraLogoLocation() const { return TXMLkvgRect(Child("VelmoraLogoLocation")); }
    // Only 16 bits wide, while the grip shape and sizes above have 32; the getter and setter must
    // keep the same width.
    uint16_t GetWindowState() const { return ChildU16("WindowState"); }
    void SetShowTopToolbar(bool v) const { SetChildBool("ShowTopToolbar", v); }
    void SetShowGridPoints(bool v) const { SetChildBool("ShowGridPoints", v); }
    void SetGridSpacing(uint32_t v) const { SetChildUnsigned("GridSpacing", v); }
    void SetGridPointColor(int32_t v) const { SetChildColor("GridPointColor", v); }
    void SetGripShape(uint32_t v) const { SetChildUnsigned("GripShape", v); }
    void SetGripSize(uint32_t v) const { SetChildUnsigned("GripSize", v); }
    void SetGripColor(int32_t v) const { SetChildColor("GripColor", v); }
    void SetBackgroundColor(int32_t v) const { SetChildColor("BackgroundColor", v); }
    void SetWindowState(uint16_t v) const { SetChildUnsigned("WindowState", v); }
};

class TXMLPrimaryTitle : public XMLNode {
public:
    explicit TXMLPrimaryTitle(XMLNode node) : XMLNode(node) {}

    std::string GetTitle() const { return ChildText("Title"); }
    // The font is an element under the title, so each gauge title carries its own; changing it
    // does not touch the fonts in the extras.
    TXMLkvgFont GetFont() const { return TXMLkvgFont(Child("Font")); }
    void SetTitle(const std::string &v) const { SetChildText("Title", v); }
};

// One coloured range, despite the plural name: the element "Ranges" is the repeated item and not a
// container around items.
class TXMLkvgRanges : public XMLColorNode {
public:
    explicit TXMLkvgRanges(XMLNode node) : XMLColorNode(node) {}

    // A single number per item, with no lower and upper pair. The item alone does not tell where
    // its band begins.
    double GetRange() const { return ChildF64("Range"); }
    int32_t GetColor() const { return ChildColor("Color"); }
    void SetRange(double v) const { SetChildF64("Range", v); }
    void SetColor(int32_t v) const { SetChildColor("Color", v); }
};

using TXMLkvgRangesList = XMLNodeList<TXMLkvgRanges>;

// The one group of extras without a channel list: it holds the scale limits, border, coloured
// ranges and refresh rate, while the channels are in the other groups.
class TXMLkvgMainExtras : public XMLNode {
public:
    explicit TXMLkvgMainExtras(XMLNode node) : XMLNode(node) {}

    double GetMin() const { return ChildF64("Min"); }
    double GetMax() const { return ChildF64("Max"); }
    double GetBorderSize() const { return ChildF64("BorderSize"); }
    // The list works on this element with the item name "Ranges", so two ranges appear as two
    // sibling "Ranges" elements beside Min and Max.
    TXMLkvgRangesList GetRanges() const { return TXMLkvgRangesList(*this, "Ranges"); }
    uint16_t GetRefreshRate() const { return ChildU16("RefreshRate"); }
    // Min and Max are written separately and not compared here, so a caller that changes both
    // keeps them in order.
    void SetMin(double v) const { SetChildF64("Min", v); }
    void SetMax(double v) const { SetChildF64("Max", v); }
    void SetBorderSize(double v) const { SetChildF64("BorderSize", v); }
    // Holds 0 to 65535; a larger int is cut to 16 bits before it is stored, so 70000 would arrive
    // as 4464 (70000 - 65536).
    void SetRefreshRate(uint16_t v) const { SetChildUnsigned("RefreshRate", v); }
};

// One channel identity of a gauge.
class TXMLkvgChannels : public XMLNode {
public:
    explicit TXMLkvgChannels(XMLNode node) : XMLNode(node) {}

    std::string GetChannelName() const { return ChildText("ChannelName"); }
    uint16_t GetChanModuleID() const { return ChildU16("ChanModuleID"); }
    // The one ID among these that is text; it is read without a number conversion, so leading
    // zeros or letters in it are kept.
    std::string GetChanHardwareID() const { return ChildText("ChanHardwareID"); }
    uint16_t GetChanTypeID() const { return ChildU16("ChanTypeID"); }
    uint16_t GetChanIndex() const { return ChildU16("ChanIndex"); }
    // A double although it is named as an ID. Whole numbers stay exact in a double up to 2 to the
    // power of 53, so a 32-bit ID fits without loss.
    double GetChanParamID() const { return ChildF64("ChanParamID"); }
    // Each part of the identity is written alone. To point a gauge at another channel, set all
    // six, or the entry mixes parts of the old channel with the new one.
    void SetChannelName(const std::string &v) const { SetChildText("ChannelName", v); }
    void SetChanModuleID(uint16_t v) const { SetChildUnsigned("ChanModuleID", v); }
    void SetChanHardwareID(const std::string &v) const { SetChildText("ChanHardwareID", v); }
    void SetChanTypeID(uint16_t v) const { SetChildUnsigned("ChanTypeID", v); }
    void SetChanIndex(uint16_t v) const { SetChildUnsigned("ChanIndex", v); }
    void SetChanParamID(double v) const { SetChildF64("ChanParamID", v); }
};

using TXMLkvgChannelsList = XMLNodeList<TXMLkvgChannels>;

// Five children with fixed names and not a list, so there is no index access, and a further colour
// would need its own pair of accessors.
class TXMLChannelFontColors : public XMLColorNode {
public:
    explicit TXMLChannelFontColors(XMLNode node) : XMLColorNode(node) {}

    int32_t GetChannel1Color() const { return ChildColor("Channel1Color"); }
    int32_t GetChannel2Color() const { return ChildColor("Channel2Color"); }
    int32_t GetChannel3Color() const { return ChildColor("Channel3Color"); }
    int32_t GetChannel4Color() const { return ChildColor("Channel4Color"); }
    int32_t GetChannel5Color() const { return ChildColor("Channel5Color"); }
    void SetChannel1Color(int32_t v) const { SetChildColor("Channel1Color", v); }
    void SetChannel2Color(int32_t v) const { SetChildColor("Channel2Color", v); }
    void SetChannel3Color(int32_t v) const { SetChildColor("Channel3Color", v); }
    void SetChannel4Color(int32_t v) const { SetChildColor("Channel4Color", v); }
    void SetChannel5Color(int32_t v) const { SetChildColor("Channel5Color", v); }
};

// Besides its own colours this group holds two nested views, the numbers font and the channel font
// colours. Those are changed through the returned view and so have no setter here.
class TXMLkvgTrendExtras : public XMLColorNode {
public:
    explicit TXMLkvgTrendExtras(XMLNode node) : XMLColorNode(node) {}

    double GetSeconds() const { return ChildF64("Seconds"); }
    double GetPadding() const { return ChildF64("Padding"); }
    double GetDisplaySize() const { return ChildF64("DisplaySize"); }
    bool GetShowDigitalDisp() const { return ChildBool("ShowDigitalDisp"); }
    bool GetDashedGrid() const { return ChildBool("DashedGrid"); }
    // BackgroundColor and ShadeColor also occur in other groups, but each group has its own
    // elements: setting one here leaves the other groups as they are.
    int32_t GetBackgroundColor() const { return ChildColor("BackgroundColor"); }
    int32_t GetShadeColor() const { return ChildColor("ShadeColor"); }
    TXMLkvgFont GetNumbersFont() const { return TXMLkvgFont(Child("NumbersFont")); }
    // As with the ranges, "Channels" names the repeated item, so each element of that name is one
    // channel identity and not a container.
    TXMLkvgChannelsList GetChannels() const { return TXMLkvgChannelsList(*this, "Channels"); }
    TXMLChannelFontColors GetChannelFontColors() const { return TXMLChannelFontColors(Child("ChannelFontColors")); }
    void SetSeconds(double v) const { SetChildF64("Seconds", v); }
    void SetPadding(double v) const { SetChildF64("Padding", v); }
    void SetDisplaySize(double v) const { SetChildF64("DisplaySize", v); }
    void SetShowDigitalDisp(bool v) const { SetChildBool("ShowDigitalDisp", v); }
    void SetDashedGrid(bool v) const { SetChildBool("DashedGrid", v); }
    void SetBackgroundColor(int32_t v) const { SetChildColor("BackgroundColor", v); }
    void SetShadeColor(int32_t v) const { SetChildColor("ShadeColor", v); }
};

class TXMLkvgRoundExtras : public XMLColorNode {
public:
    explicit TXMLkvgRoundExtras(XMLNode node) : XMLColorNode(node) {}

    std::string GetLowerTitle() const { return ChildText("LowerTitle"); }
    // Showing the caution or danger zone is a flag apart from its colour and opacity, so a zone
    // can be switched off without losing how it looked.
    bool GetShowCaution() const { return ChildBool("ShowCaution"); }
    bool GetShowDanger() const { return ChildBool("ShowDanger"); }
    double GetDisplaySize() const { return ChildF64("DisplaySize"); }
    double GetCautionOpa() const { return ChildF64("CautionOpa"); }
    double GetDangerOpa() const { return ChildF64("DangerOpa"); }
    // The type of Style depends on the parent: a boolean here and in the digital display, a 32-bit
    // number in the LED group, a bit mask in a font. Use the getter of the right view, as the
    // child name alone does not tell.
    bool GetStyle() const { return ChildBool("Style"); }
    bool GetShowDigitalDisp() const { return ChildBool("ShowDigitalDisp"); }
    // Two fonts under different element names share the one font class; the name given to Child()
    // decides which of them is read or changed.
    TXMLkvgFont GetSecondaryFont() const { return TXMLkvgFont(Child("SecondaryFont")); }
    TXMLkvgFont GetNumbersFont() const { return TXMLkvgFont(Child("NumbersFont")); }
    int32_t GetHubColor() const { return ChildColor("HubColor"); }
    int32_t GetNeedleColor() const { return ChildColor("NeedleColor"); }
    int32_t GetCautionColor() const { return ChildColor("CautionColor"); }
    int32_t GetDangerColor() const { return ChildColor("DangerColor"); }
    int32_t GetShadeColor() const { return ChildColor("ShadeColor"); }
    int32_t GetBackgroundColor() const { return ChildColor("BackgroundColor"); }
    int32_t GetTickColor() const { return ChildColor("TickColor"); }
    TXMLkvgChannelsList GetChannels() const { return TXMLkvgChannelsList(*this, "Channels"); }
    void SetLowerTitle(const std::string &v) const { SetChildText("LowerTitle", v); }
    void SetShowCaution(bool v) const { SetChildBool("ShowCaution", v); }
    void SetShowDanger(bool v) const { SetChildBool("ShowDanger", v); }
    void SetDisplaySize(double v) const { SetChildF64("DisplaySize", v); }
    void SetCautionOpa(double v) const { SetChildF64("CautionOpa", v); }
    void SetDangerOpa(double v) const { SetChildF64("DangerOpa", v); }
    void SetStyle(bool v) const { SetChildBool("Style", v); }
    void SetShowDigitalDisp(bool v) const { SetChildBool("ShowDigitalDisp", v); }
    void SetHubColor(int32_t v) const { SetChildColor("HubColor", v); }
    void SetNeedleColor(int32_t v) const { SetChildColor("NeedleColor", v); }
    void SetCautionColor(int32_t v) const { SetChildColor("CautionColor", v); }
    void SetDangerColor(int32_t v) const { SetChildColor("DangerColor", v); }
    void SetShadeColor(int32_t v) const { SetChildColor("ShadeColor", v); }
    void SetBackgroundColor(int32_t v) const { SetChildColor("BackgroundColor", v); }
    void SetTickColor(int32_t v) const { SetChildColor("TickColor", v); }
};

class TXMLkvgMultiExtras : public XMLColorNode {
public:
    explicit TXMLkvgMultiExtras(XMLNode node) : XMLColorNode(node) {}

    // A boolean, so it can tell only two orientations apart, whereas LabelOrientation in the LED
    // and digital groups is a number.
    bool GetOrientation() const { return ChildBool("Orientation"); }
    double GetDisplaySize() const { return ChildF64("DisplaySize"); }
    bool GetShowDigitalDisp() const { return ChildBool("ShowDigitalDisp"); }
    bool GetBars3D() const { return ChildBool("Bars3D"); }
    int32_t GetBackgroundColor() const { return ChildColor("BackgroundColor"); }
    int32_t GetShadeColor() const { return ChildColor("ShadeColor"); }
    TXMLkvgFont GetNumbersFont() const { return TXMLkvgFont(Child("NumbersFont")); }
    // The same item type as in the trend, round, LED and digital groups, so code that resolves a
    // channel identity can serve all of them.
    TXMLkvgChannelsList GetChannels() const { return TXMLkvgChannelsList(*this, "Channels"); }
    void SetOrientation(bool v) const { SetChildBool("Orientation", v); }
    void SetDisplaySize(double v) const { SetChildF64("DisplaySize", v); }
    void SetShowDigitalDisp(bool v) const { SetChildBool("ShowDigitalDisp", v); }
    void SetBars3D(bool v) const { SetChildBool("Bars3D", v); }
    void SetBackgroundColor(int32_t v) const { SetChildColor("BackgroundColor", v); }
    void SetShadeColor(int32_t v) const { SetChildColor("ShadeColor", v); }
};

// Has no display size and no font of its own, unlike the trend, round and multi groups; the label
// is described by orientation, colour and border only.
class TXMLkvgLEDExtras : public XMLColorNode {
public:
    explicit TXMLkvgLEDExtras(XMLNode node) : XMLColorNode(node) {}

    uint32_t GetLabelOrientation() const { return ChildU32("LabelOrientation"); }
    int32_t GetLabelColor() const { return ChildColor("LabelColor"); }
    // A number in this group; reading it with the boolean getter that the round and digital groups
    // use would be a different conversion.
    uint32_t GetStyle() const { return ChildU32("Style"); }
    int32_t GetBorderColor() const { return ChildColor("BorderColor"); }
    bool GetShowBorder() const { return ChildBool("ShowBorder"); }
    bool GetLabelBorder() const { return ChildBool("LabelBorder"); }
    bool GetGammaCorrection() const { return ChildBool("GammaCorrection"); }
    TXMLkvgChannelsList GetChannels() const { return TXMLkvgChannelsList(*this, "Channels"); }
    void SetLabelOrientation(uint32_t v) const { SetChildUnsigned("LabelOrientation", v); }
    void SetLabelColor(int32_t v) const { SetChildColor("LabelColor", v); }
    void SetStyle(uint32_t v) const { SetChildUnsigned("Style", v); }
    void SetBorderColor(int32_t v) const { SetChildColor("BorderColor", v); }
    void SetShowBorder(bool v) const { SetChildBool("ShowBorder", v); }
    void SetLabelBorder(bool v) const { SetChildBool("LabelBorder", v); }
    void SetGammaCorrection(bool v) const { SetChildBool("GammaCorrection", v); }
};

// Shares its label and border settings by name with the LED group, but the classes are not
// related, so a setting added to both has to be written twice.
class TXMLkvgDigiDisplayExtras : public XMLColorNode {
public:
    explicit TXMLkvgDigiDisplayExtras(XMLNode node) : XMLColorNode(node) {}

    uint32_t GetLabelOrientation() const { return ChildU32("LabelOrientation"); }
    double GetSegmentSize() const { return ChildF64("SegmentSize"); }
    bool GetStyle() const { return ChildBool("Style"); }
    int32_t GetSegmentOffColor() const { return ChildColor("SegmentOffColor"); }
    int32_t GetBackgroundColor() const { return ChildColor("BackgroundColor"); }
    int32_t GetBorderColor() const { return ChildColor("BorderColor"); }
    int32_t GetLabelColor() const { return ChildColor("LabelColor"); }
    bool GetLabelBorder() const { return ChildBool("LabelBorder"); }
    bool GetShowSegmentGap() const { return ChildBool("ShowSegmentGap"); }
    bool GetShowBorder() const { return ChildBool("ShowBorder"); }
    TXMLkvgChannelsList GetChannels() const { return TXMLkvgChannelsList(*this, "Channels"); }
    // DecimalPlaces and NumDigits are independent numbers and are not checked against each other
    // here; a caller that changes one should look at the other.
    uint32_t GetDecimalPlaces() const { return ChildU32("DecimalPlaces"); }
    uint32_t GetNumDigits() const { return ChildU32("NumDigits"); }
    void SetLabelOrientation(uint32_t v) const { SetChildUnsigned("LabelOrientation", v); }
    void SetSegmentSize(double v) const { SetChildF64("SegmentSize", v); }
    void SetStyle(bool v) const { SetChildBool("Style", v); }
    void SetSegmentOffColor(int32_t v) const { SetChildColor("SegmentOffColor", v); }
    void SetBackgroundColor(int32_t v) const { SetChildColor("BackgroundColor", v); }
    void SetBorderColor(int32_t v) const { SetChildColor("BorderColor", v); }
    void SetLabelColor(int32_t v) const { SetChildColor("LabelColor", v); }
    void SetLabelBorder(bool v) const { SetChildBool("LabelBorder", v); }
    void SetShowSegmentGap(bool v) const { SetChildBool("ShowSegmentGap", v); }
    void SetShowBorder(bool v) const { SetChildBool("ShowBorder", v); }
    void SetDecimalPlaces(uint32_t v) const { SetChildUnsigned("DecimalPlaces", v); }
    void SetNumDigits(uint32_t v) const { SetChildUnsigned("NumDigits", v); }
};

// One gauge: which kind element holds children decides its kind.
class TXMLkvgGauge : public XMLNode {
public:
    // Wrapping a node does not settle the gauge's kind; that depends on what the element contains,
    // so code has to find it out before it picks a group.
    explicit TXMLkvgGauge(XMLNode node) : XMLNode(node) {}

    TXMLPrimaryTitle GetPrimaryTitle() const { return TXMLPrimaryTitle(Child("PrimaryTitle")); }
    TXMLkvgRect GetPosition() const { return TXMLkvgRect(Child("Position")); }
    TXMLkvgMainExtras GetMainExtras() const { return TXMLkvgMainExtras(Child("MainExtras")); }
    // Access creates absent children, so asking a round gauge for its TrendExtras can leave an
    // empty element in the document. That alone does not change the kind, since an empty element
    // has no children, but reading or setting values inside it can. Find the kind first and then
    // use only that group's values.
    TXMLkvgTrendExtras GetTrendExtras() const { return TXMLkvgTrendExtras(Child("TrendExtras")); }
    TXMLkvgRoundExtras GetRoundExtras() const { return TXMLkvgRoundExtras(Child("RoundExtras")); }
    TXMLkvgMultiExtras GetMultiExtras() const { return TXMLkvgMultiExtras(Child("MultiExtras")); }
    TXMLkvgLEDExtras GetLEDExtras() const { return TXMLkvgLEDExtras(Child("LEDExtras")); }
    TXMLkvgDigiDisplayExtras GetDigiDisplayExtras() const
    {
        // Follows the same pattern as the other groups: a Child() handle wrapped in the view that
        // knows its members.
        return TXMLkvgDigiDisplayExtras(Child("DigiDisplayExtras"));
    }
};

using TXMLkvgGaugeList = XMLNodeList<TXMLkvgGauge>;

class TXMLFileRoot : public XMLNode {
public:
    explicit TXMLFileRoot(XMLNode node) : XMLNode(node) {}

    TXMLkvtHeader GetHeader() const { return TXMLkvtHeader(Child("Header")); }
    std::string GetName() const { return ChildText("Name"); }
    TXMLkvgEditorPanel GetEditorPanel() const { return TXMLkvgEditorPanel(Child("EditorPanel")); }
    // Gauges repeat directly under the root, next to Header, Name and EditorPanel, so the list is
    // given the root and picks its items by name.
    TXMLkvgGaugeList GetGauge() const { return TXMLkvgGaugeList(*this, "Gauge"); }
    // The layout's name under the root is a separate value from the Title in the header; setting
    // one does not change the other.
    void SetName(const std::string &v) const { SetChildText("Name", v); }
};

using IXMLkvgPoint = TXMLkvgPoint;
using IXMLkvgRect = TXMLkvgRect;
using IXMLkvgFont = TXMLkvgFont;
using IXMLkvgEditorPanel = TXMLkvgEditorPanel;
using IXMLPrimaryTitle = TXMLPrimaryTitle;
using IXMLkvgRanges = TXMLkvgRanges;
using IXMLkvgRangesList = TXMLkvgRangesList;
using IXMLkvgMainExtras = TXMLkvgMainExtras;
using IXMLkvgChannels = TXMLkvgChannels;
using IXMLkvgChannelsList = TXMLkvgChannelsList;
using IXMLChannelFontColors = TXMLChannelFontColors;
using IXMLkvgTrendExtras = TXMLkvgTrendExtras;
using IXMLkvgRoundExtras = TXMLkvgRoundExtras;
using IXMLkvgMultiExtras = TXMLkvgMultiExtras;
using IXMLkvgLEDExtras = TXMLkvgLEDExtras;
using IXMLkvgDigiDisplayExtras = TXMLkvgDigiDisplayExtras;
using IXMLkvgGauge = TXMLkvgGauge;
using IXMLkvgGaugeList = TXMLkvgGaugeList;
using IXMLFileRoot = TXMLFileRoot;

// The root element "FileRoot", created in an empty document; null when the
// document's root element has another name.
inline TXMLFileRoot GetFileRoot(XMLDocument &document)
{
    // RootElement gets the same name as in the run file and workspace bindings, so a non-null root
    // does not prove that the document is a gauge layout. The function differs from theirs only by
    // namespace and return type, so callers qualify it.
    return TXMLFileRoot(document.RootElement("FileRoot"));
}

} // namespace TemplateGauge
