/*
 * Turns input events of the pendant into posted application messages and packs its blocks into a
 * run-file record. The constructor ties one handler to each event number, and every handler ends
 * in PostKey.
 */
#include "hardware/ModulePendant.h"

#include <new>

#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "hardware/CANExtFactory.h"
#include "hardware/DynoModuleRecords.h"
#include "hardware/ModuleIds.h"
#include "platform/bytes/Bytes.h"

SmartPointer<ICANExtModuleFactory> CreatePendantFactory()
{
    return SmartPointer<ICANExtModuleFactory>(new (std::nothrow) CANExtFactory<ModulePendant>({kDeviceTypePendant}));
}

ModulePendant::ModulePendant() : CANExtModuleHost(*this, nullptr, {kKind, kName, kTaskName, 0})
{
    // Each lambda copies n, so it keeps its own number after the loop has ended.
    for (int n = 0; n < kHandlerCount; ++n)
        SetInputHandler(n, [n]() { PostKey(n); });
}

// Disconnecting here happens while the ModulePendant part of the object still exists, before the
// base destructors run.
ModulePendant::~ModulePendant() { Disconnect(); }

void ModulePendant::PostKey(int n)
{
    // With no core or no message handler the key press is dropped.
    ICore *core = GetCore();
    if (!core)
        return;
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_PENDANT_KEY + static_cast<UINT>(n), 0, 0);
}

std::vector<uint8_t> ModulePendant::GetPendantRecord(uint16_t position) const
{
    ByteWriter out;
    out.U16(position);
    out.Bytes(GetInfoBlock().data(), kBlockSize);
    out.Bytes(GetIdentityBlock().data(), kBlockSize);
    return out.Take();
}

uint16_t ModulePendant::WriteHeader(uint16_t position, KVFileRunFile8 *file)
{
    return WriteModuleRecords(position, file, GetPendantRecord(position), &KVFileRunFile8::SetPendantRecord);
}
