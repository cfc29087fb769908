#include "runs/PLDIReplay.h"

#include "core/ICore.h"
#include "runs/DIReplay.h"

PLDIReplay::PLDIReplay(const PluginInfo &creatorInfo, PluginItem *item) : Plugin(creatorInfo)
{
    // The guard hands the pointer out as a DataIntercept (the core starts the
    // intercepts it finds): DIReplay has that one base, at the same address.
    info.guard.SetObject(&m_replay);
    info.guard.SetItem(item);
}

PLDIReplay::~PLDIReplay()
{
    // Normally already closed by the manager; never leave the channels behind.
    Close();
}

uint16_t PLDIReplay::Open()
{
    if (m_replay)
        return 0;
    m_replay = new DIReplay(GetCore());
    info.instance = this;
    opened = 1;
    return 0;
}

void PLDIReplay::Close()
{
    if (!m_replay)
        return;
    delete m_replay;
    m_replay = nullptr;
    opened = 0;
}

PLC_DIReplay::PLC_DIReplay()
{
    info.name = kName;
    info.type = PluginInfo::kTypeDataIntercept;
    info.identifier.SetText(kIdentifier);
}
