/*
 * Represents the gateway as a module without channels or a task, whose run-file contribution is a
 * single record put together from the device blocks.
 */
#include "hardware/ModuleCom.h"

#include "hardware/DynoModuleRecords.h"
#include "platform/bytes/Bytes.h"

ModuleCom::ModuleCom() : DynoModuleHost({kKind, kName, nullptr, 0}) { ModuleCom::TakeDeviceIdentity(); }

ModuleCom::~ModuleCom() { Disconnect(); }

void ModuleCom::TakeDeviceIdentity()
{
    KVGUID zero;
    zero.SetWords(0, 0, 0, 0);
    SetGUID(zero);
}

std::vector<uint8_t> ModuleCom::GetGatewayRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(VersionBlock().data(), kVersionBlockSize);
    out.Bytes(IdentityBlock().data(), kIdentityBlockSize);
    out.U8(GetStatusByte());
    // Holds the place of fields that are written as zeros: 65 bytes plus one stored CAN frame.
    // Changing the sum would shift the two reserved fields behind it.
    out.Zeros(14 + 18 + 1 + CANExtFrame::kStoredSize + 32);
    out.Bytes(m_reserved1.data(), m_reserved1.size());
    out.Bytes(m_reserved2.data(), m_reserved2.size());
    return out.Take();
}

uint16_t ModuleCom::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetGatewayRecord(position), &KVFileRunFile8::SetComRecord);
}
