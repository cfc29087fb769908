/*
 * Gives typed access to the parts of an XML run file: a view holds a node handle, and its
 * accessors name the child or attribute and pass the conversion on. A caller starts at GetFileRoot
 * and steps down, for instance through GetLogInfo() and GetChannels() to one channel and its
 * Samples. Single sub-elements come from Child(), repeated ones as an XMLNodeList over the parent.
 * What the views share is the document's tree, so a write through one shows in another view of the
 * same element.
 */
#pragma once

// The element bindings of the XML run file (".rf08"), namespace RunFile8: one
// thin typed view per element type (an XMLNode handle), a getter per child in
// schema order, then a setter per simple child or attribute. Absent children
// are created on access; numbers and booleans that are absent, empty or do not
// convert throw EXMLConvertError. The shared header and blob classes are in
// RunFile8Header.h.

#include <cstdint>
#include <string>

#include "documents/RunFile8Header.h"
#include "documents/XMLDocument.h"
#include "documents/XMLNode.h"
#include "documents/XMLNodeList.h"

namespace RunFile8 {

using TXMLkvtBinaryList = XMLNodeList<TXMLkvtBinary>;

// The year is handled as text like the other five values, so no number conversion takes place and
// an empty year does not throw here.
class TXMLVehicleInfo : public XMLNode {
public:
    // Wraps the node it is given without checking the element's name; the caller picks the
    // matching view, as TXMLFileRoot does with Child("VehicleInfo"). Being explicit, it keeps a
    // bare XMLNode from turning silently into some view.
    explicit TXMLVehicleInfo(XMLNode node) : XMLNode(node) {}

    std::string GetVehicle() const { return ChildText("Vehicle"); }
    std::string GetYear() const { return ChildText("Year"); }
    std::string GetMake() const { return ChildText("Make"); }
    std::string GetModel() const { return ChildText("Model"); }
    std::string GetType() const { return ChildText("Type"); }
    std::string GetSubtype() const { return ChildText("Subtype"); }
    // The setters are const because they change the document's element and not the handle, so a
    // temporary or const view can write too.
    void SetVehicle(const std::string &v) const { SetChildText("Vehicle", v); }
    void SetYear(const std::string &v) const { SetChildText("Year", v); }
    void SetMake(const std::string &v) const { SetChildText("Make", v); }
    void SetModel(const std::string &v) const { SetChildText("Model", v); }
    void SetType(const std::string &v) const { SetChildText("Type", v); }
    void SetSubtype(const std::string &v) const { SetChildText("Subtype", v); }
};

class TXMLConditions : public XMLNode {
public:
    explicit TXMLConditions(XMLNode node) : XMLNode(node) {}

    float GetPressure() const { return ChildF32("Pressure"); }
    float GetTemperature() const { return ChildF32("Temperature"); }
    void SetPressure(float v) const { SetChildF32("Pressure", v); }
    void SetTemperature(float v) const { SetChildF32("Temperature", v); }
};

// "TimeStart" and "TimeStop": the time is the element's own text.
class TXMLTimeStart : public XMLNode {
public:
    explicit TXMLTimeStart(XMLNode node) : XMLNode(node) {}

    std::string GetCheckSum() const { return AttrText("CheckSum"); }
    // The attribute is spelt CheckSum here but Checksum on BinaryData. XML names are
    // case-sensitive, so the two spellings must stay as they are.
    void SetCheckSum(const std::string &v) const { SetAttrText("CheckSum", v); }
    // Goes through XMLValues directly, because the ChildF64 helper works on a named child and this
    // number has none.
    double GetValue() const;
    // Writes the text only. CheckSum is not recomputed, so a caller that keeps one sets it
    // separately.
    void SetValue(double v) const;
};

// Adds no members; the type only tells stop from start in signatures. Since it derives from
// TXMLTimeStart, a routine that takes a start accepts a stop as well.
class TXMLTimeStop : public TXMLTimeStart {
public:
    explicit TXMLTimeStop(XMLNode node) : TXMLTimeStart(node) {}
};

// There are no setters because both children are blob holders: their content is reached through
// GetTimer().GetBinaryData() and likewise for Current.
class TXMLRetarderData : public XMLNode {
public:
    explicit TXMLRetarderData(XMLNode node) : XMLNode(node) {}

    TXMLkvtBinary GetTimer() const { return TXMLkvtBinary(Child("Timer")); }
    TXMLkvtBinary GetCurrent() const { return TXMLkvtBinary(Child("Current")); }
};

using TXMLRetarderDataList = XMLNodeList<TXMLRetarderData>;

class TXMLBrake : public XMLNode {
public:
    explicit TXMLBrake(XMLNode node) : XMLNode(node) {}

    // Here Conditions is a number from 0 to 255, while the Conditions under LogInfo is an element
    // with pressure and temperature. Only the parent tells them apart.
    uint8_t GetConditions() const { return ChildU8("Conditions"); }
    uint8_t GetSwitches() const { return ChildU8("Switches"); }
    uint8_t GetControl() const { return ChildU8("Control"); }
    // For a repeated element the list gets this node and the item name, not a Child("AirBrake")
    // handle, which would stand for a single element.
    TXMLkvtBinaryList GetAirBrake() const { return TXMLkvtBinaryList(*this, "AirBrake"); }
    // The uint8_t parameter fixes the range before the shared unsigned setter sees the value: an
    // int of 300 passed here arrives as 44 (300 - 256). Check the range before the call.
    void SetConditions(uint8_t v) const { SetChildUnsigned("Conditions", v); }
    void SetSwitches(uint8_t v) const { SetChildUnsigned("Switches", v); }
    void SetControl(uint8_t v) const { SetChildUnsigned("Control", v); }
};

class TXMLkvtDrum : public XMLNode {
public:
    explicit TXMLkvtDrum(XMLNode node) : XMLNode(node) {}

    uint8_t GetRetarder() const { return ChildU8("Retarder"); }
    TXMLBrake GetBrake() const { return TXMLBrake(Child("Brake")); }
    // Separate from the Retarder number above. Reaching one data series takes three steps: an item
    // of this list, then its GetTimer() or GetCurrent(), then GetBinaryData().
    TXMLRetarderDataList GetRetarderData() const { return TXMLRetarderDataList(*this, "RetarderData"); }
    TXMLkvtBinaryList GetTorqueCell() const { return TXMLkvtBinaryList(*this, "TorqueCell"); }
    TXMLkvtBinaryList GetTemperature() const { return TXMLkvtBinaryList(*this, "Temperature"); }
    TXMLkvtBinaryList GetDrumData() const { return TXMLkvtBinaryList(*this, "DrumData"); }
    TXMLkvtBinary GetRPM() const { return TXMLkvtBinary(Child("RPM")); }
    void SetRetarder(uint8_t v) const { SetChildUnsigned("Retarder", v); }
};

class TXMLkvtAirfuel : public XMLNode {
public:
    explicit TXMLkvtAirfuel(XMLNode node) : XMLNode(node) {}

    uint8_t GetPump() const { return ChildU8("Pump"); }
    uint8_t GetControl() const { return ChildU8("Control"); }
    // One blob here, whereas the drum's Temperature is a list of blobs and the one under
    // Conditions is a float.
    TXMLkvtBinary GetTemperature() const { return TXMLkvtBinary(Child("Temperature")); }
    TXMLkvtBinary GetAFR() const { return TXMLkvtBinary(Child("AFR")); }
    void SetPump(uint8_t v) const { SetChildUnsigned("Pump", v); }
    void SetControl(uint8_t v) const { SetChildUnsigned("Control", v); }
};

using TXMLkvtDrumList = XMLNodeList<TXMLkvtDrum>;
using TXMLkvtAirfuelList = XMLNodeList<TXMLkvtAirfuel>;

class TXMLQuenvardRT : public XMLNode {
public:
    explicit TXMLQuenvardRT(XMLNode node) : XMLNode(node) {}

    TXMLkvtDrumList GetDrum() const { return TXMLkvtDrumList(*this, "Drum"); }
    TXMLkvtAirfuelList GetAirfuel() const { return TXMLkvtAirfuelList(*this, "Airfuel"); }
};

// One recorded channel.
class TXMLkvtGenericChannel : public XMLNode {
public:
    explicit TXMLkvtGenericChannel(XMLNode node) : XMLNode(node) {}

    std::string GetName() const { return ChildText("Name"); }
    std::string GetAbbreviation() const { return ChildText("Abbreviation"); }
    std::string GetDescription() const { return ChildText("Description"); }
    // The three IDs are children of their own beside the three texts. Setting a text does not
    // update its ID, nor the reverse, so a caller that changes one must decide about the other.
    uint16_t GetNameID() const { return ChildU16("NameID"); }
    uint16_t GetAbbrevID() const { return ChildU16("AbbrevID"); }
    uint16_t GetDescID() const { return ChildU16("DescID"); }
    // A blob and not a number, so it has no setter here; it is written through GetBinaryData(), as
    // Samples is.
    TXMLkvtBinary GetChanID() const { return TXMLkvtBinary(Child("ChanID")); }
    uint32_t GetUnit() const { return ChildU32("Unit"); }
    uint8_t GetExceedBehavior() const { return ChildU8("ExceedBehavior"); }
    bool GetEnabled() const { return ChildBool("Enabled"); }
    bool GetLoggable() const { return ChildBool("Loggable"); }
    bool GetPaused() const { return ChildBool("Paused"); }
    bool GetFromFile() const { return ChildBool("FromFile"); }
    float GetUpdateRate() const { return ChildF32("UpdateRate"); }
    double GetMaxReceived() const { return ChildF64("MaxReceived"); }
    double GetMinReceived() const { return ChildF64("MinReceived"); }
    double GetMaxAllowed() const { return ChildF64("MaxAllowed"); }
    double GetMinAllowed() const { return ChildF64("MinAllowed"); }
    TXMLkvtBinary GetSamples() const { return TXMLkvtBinary(Child("Samples")); }

    void SetName(const std::string &v) const { SetChildText("Name", v); }
    void SetAbbreviation(const std::string &v) const { SetChildText("Abbreviation", v); }
    void SetDescription(const std::string &v) const { SetChildText("Description", v); }
    void SetNameID(uint16_t v) const { SetChildUnsigned("NameID", v); }
    void SetAbbrevID(uint16_t v) const { SetChildUnsigned("AbbrevID", v); }
    void SetDescID(uint16_t v) const { SetChildUnsigned("DescID", v); }
    void SetUnit(uint32_t v) const { SetChildUnsigned("Unit", v); }
    void SetExceedBehavior(uint8_t v) const { SetChildUnsigned("ExceedBehavior", v); }
    void SetEnabled(bool v) const { SetChildBool("Enabled", v); }
    void SetLoggable(bool v) const { SetChildBool("Loggable", v); }
    void SetPaused(bool v) const { SetChildBool("Paused", v); }
    void SetFromFile(bool v) const { SetChildBool("FromFile", v); }
    void SetUpdateRate(float v) const { SetChildF32("UpdateRate", v); }
    void SetMaxReceived(double v) const { SetChildF64("MaxReceived", v); }
    void SetMinReceived(double v) const { SetChildF64("MinReceived", v); }
    void SetMaxAllowed(double v) const { SetChildF64("MaxAllowed", v); }
    void SetMinAllowed(double v) const { SetChildF64("MinAllowed", v); }
};

// "Channels": its items are its "Channel" children only.
class TXMLChannels : public XMLNode {
public:
    static constexpr const char *kItemName = "Channel";

    // The node is used twice: the base keeps a handle to the Channels element, and the list gets
    // the same element with the item name. Both must refer to one element, or Add() would work in
    // a different place from the view itself.
    explicit TXMLChannels(XMLNode node) : XMLNode(node), m_items(node, kItemName) {}

    int GetCount() const { return m_items.GetCount(); }
    TXMLkvtGenericChannel GetItem(int index) const { return m_items.GetItem(index); }
    TXMLkvtGenericChannel Add() const { return m_items.Add(); }
    TXMLkvtGenericChannel Insert(int index) const { return m_items.Insert(index); }
    void Delete(int index) const { m_items.Delete(index); }
    void Clear() const { m_items.Clear(); }

private:
    // Built once with the view, unlike the list getters of the other classes, which build a new
    // list on each call.
    XMLNodeList<TXMLkvtGenericChannel> m_items;
};

class TXMLLogInfo : public XMLNode {
public:
    explicit TXMLLogInfo(XMLNode node) : XMLNode(node) {}

    uint8_t GetRunType() const { return ChildU8("RunType"); }
    TXMLConditions GetConditions() const { return TXMLConditions(Child("Conditions")); }
    TXMLQuenvardRT GetQuenvardRT() const { return TXMLQuenvardRT(Child("QuenvardRT")); }
    TXMLTimeStart GetTimeStart() const { return TXMLTimeStart(Child("TimeStart")); }
    TXMLTimeStop GetTimeStop() const { return TXMLTimeStop(Child("TimeStop")); }
    // A container element, unlike Drum or AirBrake: the channels sit one level deeper, at
    // LogInfo/Channels/Channel.
    TXMLChannels GetChannels() const { return TXMLChannels(Child("Channels")); }
    void SetRunType(uint8_t v) const { SetChildUnsigned("RunType", v); }
};

// The workspace and gauge bindings have a TXMLFileRoot of their own with other members, so code
// that uses several of them must qualify the name.
class TXMLFileRoot : public XMLNode {
public:
    explicit TXMLFileRoot(XMLNode node) : XMLNode(node) {}

    TXMLkvtHeader GetHeader() const { return TXMLkvtHeader(Child("Header")); }
    TXMLVehicleInfo GetVehicleInfo() const { return TXMLVehicleInfo(Child("VehicleInfo")); }
    TXMLLogInfo GetLogInfo() const { return TXMLLogInfo(Child("LogInfo")); }
};

using IXMLVehicleInfo = TXMLVehicleInfo;
using IXMLConditions = TXMLConditions;
using IXMLTimeStart = TXMLTimeStart;
using IXMLTimeStop = TXMLTimeStop;
using IXMLRetarderData = TXMLRetarderData;
using IXMLBrake = TXMLBrake;
using IXMLkvtDrum = TXMLkvtDrum;
using IXMLkvtAirfuel = TXMLkvtAirfuel;
using IXMLQuenvardRT = TXMLQuenvardRT;
using IXMLkvtGenericChannel = TXMLkvtGenericChannel;
using IXMLChannels = TXMLChannels;
using IXMLLogInfo = TXMLLogInfo;
using IXMLFileRoot = TXMLFileRoot;

// The root element "FileRoot" of a document, created in an empty one. A
// document whose root element has another name gives a null root, whose
// simple values read as empty (numbers and booleans then throw).
TXMLFileRoot GetFileRoot(XMLDocument &document);

} // namespace RunFile8
