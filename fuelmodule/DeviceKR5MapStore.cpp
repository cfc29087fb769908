/*
 * Moves the parts of a map between host and device. The map directory goes through ReadWholeRecord
 * and WriteWholeRecord, so its place comes from the model; headers, axes, table data and notes go
 * by address. A reader starts from the directory's count and first header address, then follows
 * the addresses it meets. A failed transfer's result is handed back unchanged.
 */
#include "fuelmodule/DeviceKR5MapStore.h"

#include "platform/bytes/Bytes.h"

uint16_t DeviceKR5MapStore::ReadMapDirectoryAt(uint32_t deviceAddress, uint32_t &recordAddress, int32_t &tableCount)
{
    uint8_t bytes[8] = {};
    if (const uint16_t result = ReadAt(deviceAddress, sizeof bytes, bytes))
        return result;
    // The outputs are set only after a successful read, so on failure the caller's variables keep
    // their old values. The count is signed: a stored 0xFFFFFFFF comes out as -1.
    tableCount = static_cast<int32_t>(GetU32LE(bytes, 0));
    recordAddress = GetU32LE(bytes, 4);
    return 0;
}

uint16_t DeviceKR5MapStore::ReadMapDirectory(uint32_t &firstHeaderAddress, int32_t &tableCount)
{
    uint8_t bytes[8] = {};
    if (const uint16_t result = ReadWholeRecord(KR5Record::MapDirectory, bytes))
        return result;
    tableCount = static_cast<int32_t>(GetU32LE(bytes, 0));
    firstHeaderAddress = GetU32LE(bytes, 4);
    return 0;
}

uint16_t DeviceKR5MapStore::WriteMapDirectory(uint32_t firstHeaderAddress, int32_t tableCount)
{
    // Same layout as ReadMapDirectory expects: the count in bytes 0 to 3, the address in bytes 4
    // to 7.
    ByteWriter w;
    w.I32(tableCount);
    w.U32(firstHeaderAddress);
    return WriteWholeRecord(KR5Record::MapDirectory, w.Data().data());
}

uint16_t DeviceKR5MapStore::ReadTableHeader(uint32_t deviceAddress, uint8_t *buffer)
{
    return ReadAt(deviceAddress, kTableHeaderBytes, buffer);
}

uint16_t DeviceKR5MapStore::ReadAxis(uint32_t deviceAddress, uint8_t *buffer)
{
    return ReadAt(deviceAddress, kAxisBytes, buffer);
}

uint16_t DeviceKR5MapStore::ReadTableData(uint32_t deviceAddress, uint32_t length, uint8_t *buffer)
{
    return ReadAt(deviceAddress, length, buffer);
}

uint16_t DeviceKR5MapStore::WriteTableHeader(uint32_t deviceAddress, const uint8_t *header)
{
    return WriteAt(deviceAddress, kTableHeaderBytes, header);
}

uint16_t DeviceKR5MapStore::WriteTableHeaders(uint32_t deviceAddress, const uint8_t *headers, uint32_t count)
{
    // Bounds the count by division, so that the product below cannot wrap in 32 bits and pass a
    // huge count off as a short write.
    if (count > kFlashSectorsEnd / kTableHeaderBytes)
        return kRefused;
    return WriteAt(deviceAddress, count * kTableHeaderBytes, headers);
}

uint16_t DeviceKR5MapStore::WriteAxis(uint32_t deviceAddress, const uint8_t *axis)
{
    return WriteAt(deviceAddress, kAxisBytes, axis);
}

uint16_t DeviceKR5MapStore::WriteAxes(uint32_t deviceAddress, const uint8_t *axes, uint32_t count)
{
    // The same guard as in WriteTableHeaders, with the axis size.
    if (count > kFlashSectorsEnd / kAxisBytes)
        return kRefused;
    return WriteAt(deviceAddress, count * kAxisBytes, axes);
}

uint16_t DeviceKR5MapStore::WriteTableData(uint32_t deviceAddress, uint32_t length, const uint8_t *data)
{
    return WriteAt(deviceAddress, length, data);
}

uint16_t DeviceKR5MapStore::ReadNotes(uint8_t *buffer, uint32_t count, uint32_t size)
{
    return ReadNotesAt(m_notesAddress, buffer, count, size);
}

uint16_t DeviceKR5MapStore::WriteNotes(const uint8_t *buffer, uint32_t length)
{
    return WriteNotesAt(m_notesAddress, buffer, length);
}
