#include "documents/IORunFile8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "documents/RunFile8.h"
#include "documents/XMLErrors.h"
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

bool IORunFile8::ReadChannelItem(const RunFile8::TXMLkvtGenericChannel &item, GenericChannel *channel)
{
    // The name becomes a menu entry, a list row and a graph's legend:
    // measuring megabytes of it froze the window after the run opened. A
    // stored text of more than four bytes a character is too long before it
    // is converted (converting megabytes takes seconds).
    const size_t stored = item.Child("Name").RawText().size();
    std::string name = stored <= 4 * kMaxChannelNameLength ? item.GetName() : std::string();
    if (stored > 4 * kMaxChannelNameLength || name.size() > kMaxChannelNameLength)
        throw EXMLConvertError("a channel has a name longer than any channel's (" +
                               std::to_string(std::max(stored, name.size())) + " bytes)");
    channel->Name = std::move(name);
    channel->Abbreviation = item.GetAbbreviation();
    channel->Description = item.GetDescription();
    channel->NameID = item.GetNameID();
    channel->AbbrevID = item.GetAbbrevID();
    channel->DescID = item.GetDescID();
    channel->Unit = item.GetUnit();
    channel->ExceedBehavior = item.GetExceedBehavior();
    channel->SetActive(item.GetEnabled());
    channel->SetLongHistory(item.GetLoggable());
    channel->SetFrozen(item.GetPaused());
    channel->SetRecorded(item.GetFromFile());
    channel->UpdateRate = item.GetUpdateRate();
    channel->SetMaxAllowed(item.GetMaxAllowed());
    channel->SetMinAllowed(item.GetMinAllowed());

    std::vector<uint8_t> &bytes = m_blob;
    bool checksumOk = false;
    ReadBinary(item.GetChanID(), bytes, checksumOk);
    if (!bytes.empty())
        channel->ChanID.ReadPacked(bytes.data(), bytes.size());

    // The samples checksum covers the bytes as stored; they are taken whether
    // it matches or not.
    auto history = std::make_unique<KVListT<GenericSample>>();
    ReadSampleRecords(item.GetSamples(), history.get(), checksumOk);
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
