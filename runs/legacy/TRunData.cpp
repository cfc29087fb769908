/*
 * Holds the channel records of a run as vectors of owned pointers, so a record keeps its address
 * while its vector grows. Adding sizes a record's arrays to its sample count, appends it and
 * returns its index, through which the block readers then fill it. Removing frees a record and
 * moves the later ones down, so indexes taken earlier may no longer fit.
 */
#include "runs/legacy/TRunData.h"

#include "runs/legacy/LegacyStream.h"

namespace {

template <class T> bool RemoveAt(std::vector<std::unique_ptr<T>> &records, uint32_t index)
{
    if (index >= records.size())
        return false;
    records.erase(records.begin() + index);
    return true;
}

} // namespace

TRunData::TRunData() = default;
TRunData::~TRunData() = default;

uint32_t TRunData::AddDrum(uint32_t count)
{
    auto drum = std::make_unique<TDrumData>();
    drum->sampleCount = count;
    drum->rawTicks.assign(count, 0);
    drum->speed.assign(count, 0.0);
    drum->speedTime.assign(count, 0.0);
    // Accelerations start as invalid, not zero, so one that is never computed cannot pass for a
    // measured value.
    drum->acceleration.assign(count, kInvalidSample);
    drum->tickTime.assign(count, 0.0);
    drums.push_back(std::move(drum));
    return DrumCount() - 1;
}

uint32_t TRunData::AddRPM(uint32_t count)
{
    auto record = std::make_unique<TRPMData>();
    record->sampleCount = count;
    record->rawValues.assign(count, 0);
    record->engineSpeed.assign(count, 0.0);
    record->time.assign(count, 0.0);
    rpm.push_back(std::move(record));
    return RPMCount() - 1;
}

uint32_t TRunData::AddInt(uint32_t count)
{
    auto record = std::make_unique<TIntData>();
    record->sampleCount = count;
    record->values.assign(count, 0.0);
    record->times.assign(count, 0.0);
    ints.push_back(std::move(record));
    return IntCount() - 1;
}

uint32_t TRunData::AddFloat(uint32_t count)
{
    auto record = std::make_unique<TFloatData>();
    record->sampleCount = count;
    record->values.assign(count, 0.0f);
    record->times.assign(count, 0.0);
    floats.push_back(std::move(record));
    return FloatCount() - 1;
}

bool TRunData::RemoveDrum(uint32_t index) { return RemoveAt(drums, index); }
bool TRunData::RemoveInt(uint32_t index) { return RemoveAt(ints, index); }
bool TRunData::RemoveFloat(uint32_t index) { return RemoveAt(floats, index); }

bool TRunData::RemoveIntByType(uint32_t type, uint32_t n)
{
    // Only the low 16 bits are compared. The decrement runs only on a match, so n counts matches
    // from zero: n = 1 removes the second.
    for (uint32_t i = 0; i < ints.size(); ++i)
        if ((static_cast<uint32_t>(ints[i]->typeCode) & 0xFFFF) == (type & 0xFFFF) && n-- == 0)
            return RemoveInt(i);
    return false;
}

bool TRunData::RemoveFloatById(uint32_t id, uint32_t n)
{
    // Same counting as in RemoveIntByType. Returning right after the removal keeps the loop off
    // the shifted list.
    for (uint32_t i = 0; i < floats.size(); ++i)
        if ((floats[i]->channelId & 0xFFFF) == (id & 0xFFFF) && n-- == 0)
            return RemoveFloat(i);
    return false;
}

void TRunData::Clear()
{
    drums.clear();
    rpm.clear();
    ints.clear();
    floats.clear();
    fileName.clear();
    path.clear();
    firstLine.clear();
    title.clear();
    dateText.clear();
    headerCode.clear();
    notes.clear();
    // The stream goes together with the float records, whose sample positions refer to it.
    floatSource.reset();
}
