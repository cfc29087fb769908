/*
 * Copies a record, rebuilding its identifier from four little-endian words.
 */
#include "core/PluginInfo.h"

#include "platform/bytes/Bytes.h"

PluginInfo &PluginInfo::operator=(const PluginInfo &other)
{
    // Self-assignment would otherwise reset the identifier before its text is tested.
    if (this == &other)
        return *this;
    name = other.name;
    type = other.type;
    instance = other.instance;
    instanceId = other.instanceId;
    guard = other.guard;
    uint8_t raw[16];
    other.identifier.GetBytes(raw);
    identifier = KVGUID();
    if (!other.identifier.GetText().empty())
        identifier.SetWords(GetU32LE(raw, 0), GetU32LE(raw, 4), GetU32LE(raw, 8), GetU32LE(raw, 12));
    return *this;
}
