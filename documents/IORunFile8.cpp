#include "documents/IORunFile8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "documents/RunFile8.h"
#include "documents/XMLErrors.h"
#include "documents/XMLValues.h"
#include "platform/bytes/Bytes.h"
#include "platform/trace/Trace.h"

IORunFile8::IORunFile8()
{
    SetFileName({});
    SetInterfaceVersion(1, 0, 0, 0);
}

IORunFile8::~IORunFile8() = default;

void IORunFile8::GetLogTimes(double &start, double &stop)
{
    RunFile8::TXMLLogInfo log = RunFile8::GetFileRoot(Document()).GetLogInfo();
    start = log.GetTimeStart().GetValue();
    stop = log.GetTimeStop().GetValue();
}

int IORunFile8::GetChannelCount()
{
    return RunFile8::GetFileRoot(Document()).GetLogInfo().GetChannels().GetCount();
}

bool IORunFile8::ReadChannel(int index, GenericChannel *channel)
{
    RunFile8::TXMLChannels channels = RunFile8::GetFileRoot(Document()).GetLogInfo().GetChannels();
    if (index < 0 || index >= channels.GetCount())
        return false;
    RunFile8::TXMLkvtGenericChannel item = channels.GetItem(index);
    if (!channel)
        return false;
    return ReadChannelItem(item, channel);
}

namespace {

// The fields of one channel item, each the first child of its name (a null
// node where there is none, which reads as the empty element the accessors
// would add), found in one walk over the item's children. Looking each field
// up by name walks the children again for every field: in a run of thousands
// of short channels that walk cost more than reading the samples.
class ChannelFields {
public:
    enum Field {
        kName, kAbbreviation, kDescription, kNameID, kAbbrevID, kDescID, kChanID, kUnit, kExceedBehavior,
        kEnabled, kLoggable, kPaused, kFromFile, kUpdateRate, kMaxReceived, kMinReceived, kMaxAllowed,
        kMinAllowed, kSamples, kCount
    };

    explicit ChannelFields(const XMLNode &item)
    {
        // The order they are stored in, so that each child is usually
        // matched at the first try (the received extremes are not read:
        // they follow from the samples).
        static constexpr const char *kNames[kCount] = {
            "Name", "Abbreviation", "Description", "NameID", "AbbrevID", "DescID", "ChanID", "Unit",
            "ExceedBehavior", "Enabled", "Loggable", "Paused", "FromFile", "UpdateRate", "MaxReceived",
            "MinReceived", "MaxAllowed", "MinAllowed", "Samples"};
        size_t expected = 0;
        for (pugi::xml_node c = item.Node().first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            const char *name = c.name();
            size_t found = kCount;
            if (expected < kCount && std::strcmp(name, kNames[expected]) == 0) {
                found = expected;
            } else {
                for (size_t f = 0; f < kCount; ++f)
                    if (std::strcmp(name, kNames[f]) == 0) {
                        found = f;
                        break;
                    }
            }
            if (found == kCount)
                continue;
            expected = found + 1;
            if (!m_nodes[found])
                m_nodes[found] = c;
        }
    }

    XMLNode operator[](Field f) const { return XMLNode(m_nodes[f]); }

private:
    pugi::xml_node m_nodes[kCount];
};

} // namespace

bool IORunFile8::ReadChannelItem(const RunFile8::TXMLkvtGenericChannel &item, GenericChannel *channel)
{
    const ChannelFields fields(item);
    // The name becomes a menu entry, a list row and a graph's legend:
    // measuring megabytes of it froze the window after the run opened. A
    // stored text of more than four bytes a character is too long before it
    // is converted (converting megabytes takes seconds).
    const XMLNode nameNode = fields[ChannelFields::kName];
    const size_t stored = nameNode.RawText().size();
    std::string name = stored <= 4 * kMaxChannelNameLength ? nameNode.GetText() : std::string();
    if (stored > 4 * kMaxChannelNameLength || name.size() > kMaxChannelNameLength)
        throw EXMLConvertError("a channel has a name longer than any channel's (" +
                               std::to_string(std::max(stored, name.size())) + " bytes)");
    const auto u16 = [&](ChannelFields::Field f) {
        return static_cast<uint16_t>(XMLValues::ToUnsigned(fields[f].RawText(), 0xFFFF));
    };
    const auto flag = [&](ChannelFields::Field f) { return XMLValues::ToBool(fields[f].RawText()); };
    channel->Name = std::move(name);
    channel->Abbreviation = fields[ChannelFields::kAbbreviation].GetText();
    channel->Description = fields[ChannelFields::kDescription].GetText();
    channel->NameID = u16(ChannelFields::kNameID);
    channel->AbbrevID = u16(ChannelFields::kAbbrevID);
    channel->DescID = u16(ChannelFields::kDescID);
    channel->Unit = static_cast<uint32_t>(XMLValues::ToUnsigned(fields[ChannelFields::kUnit].RawText(), 0xFFFFFFFFu));
    channel->ExceedBehavior =
        static_cast<uint8_t>(XMLValues::ToUnsigned(fields[ChannelFields::kExceedBehavior].RawText(), 0xFF));
    channel->SetActive(flag(ChannelFields::kEnabled));
    channel->SetLongHistory(flag(ChannelFields::kLoggable));
    channel->SetFrozen(flag(ChannelFields::kPaused));
    channel->SetRecorded(flag(ChannelFields::kFromFile));
    channel->UpdateRate = XMLValues::ToFloat(fields[ChannelFields::kUpdateRate].RawText());
    channel->SetMaxAllowed(XMLValues::ToDouble(fields[ChannelFields::kMaxAllowed].RawText()));
    channel->SetMinAllowed(XMLValues::ToDouble(fields[ChannelFields::kMinAllowed].RawText()));

    std::vector<uint8_t> &bytes = m_blob;
    bool checksumOk = false;
    ReadBinary(RunFile8::TXMLkvtBinary(fields[ChannelFields::kChanID]), bytes, checksumOk);
    if (!bytes.empty())
        channel->ChanID.ReadPacked(bytes.data(), bytes.size());

    // The samples checksum covers the bytes as stored; they are taken whether
    // it matches or not.
    auto history = std::make_unique<KVListT<GenericSample>>();
    ReadSampleRecords(RunFile8::TXMLkvtBinary(fields[ChannelFields::kSamples]), history.get(), checksumOk);
    channel->SetSamples(history.release());
    return checksumOk;
}

uint16_t IORunFile8::ReadRun(double &start, double &stop, std::vector<RunChannel> &channels)
{
    channels.clear();
    std::vector<RunChannel> read;
    try {
        double first = 0.0, last = 0.0;
        GetLogTimes(first, last);
        // One walk along the items: finding each by its index would walk the
        // list again for every channel.
        RunFile8::TXMLChannels list = RunFile8::GetFileRoot(Document()).GetLogInfo().GetChannels();
        const char *itemName = RunFile8::TXMLChannels::kItemName;
        for (pugi::xml_node n = list.Node().child(itemName); n; n = n.next_sibling(itemName)) {
            RunChannel entry;
            entry.channel = std::make_unique<GenericChannel>();
            entry.samplesChecksumOk = ReadChannelItem(RunFile8::TXMLkvtGenericChannel(XMLNode(n)), entry.channel.get());
            if (!entry.samplesChecksumOk)
                Trace("Run file channel samples fail their checksum: " + entry.channel->Name);
            read.push_back(std::move(entry));
        }
        start = first;
        stop = last;
    } catch (const EXMLError &e) {
        Trace("Run file not read: " + GetFileName().string() + ": " + e.what());
        return kUnreadable;
    }
    channels = std::move(read);
    return 0;
}

void RecordsToSamples(KVListT<GenericSample> *list, const uint8_t *records, uint32_t count)
{
    list->Clear(true);
    // A record: value, then time, both little-endian 64-bit reals.
    list->AddNewestRecords(records, count);
}

void SamplesToRecords(KVListT<GenericSample> *list, uint8_t *buffer)
{
    // The history keeps its tail first in memory; the records go head first.
    const size_t count = list->Size();
    list->WriteRecordsTailFirst(buffer);
    for (size_t i = 0, j = count ? count - 1 : 0; i < j; ++i, --j) {
        uint8_t *a = buffer + i * GenericSample::kStoredSize;
        uint8_t *b = buffer + j * GenericSample::kStoredSize;
        std::swap_ranges(a, a + GenericSample::kStoredSize, b);
    }
}
