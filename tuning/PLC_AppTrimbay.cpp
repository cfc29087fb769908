/*
 * Offers the map editor as a plug-in with a single slot. The creator counts live plug-ins, not
 * open windows: CreatePlugin takes the slot, Open builds the editor, Close deletes it, and
 * DestroyPlugin frees the slot.
 */
#include "tuning/PLC_AppTrimbay.h"

#include <exception>

#include "platform/trace/Trace.h"
#include "tuning/TFormTBMain.h"

PLC_AppTrimbay::PLC_AppTrimbay()
{
    info.name = "AppTrimbay";
    info.type = PluginInfo::kTypeWindow;
    info.identifier.SetText(kGUIDText);
    maximumInstances = 1;
    liveInstances = 0;
}

Plugin *PLC_AppTrimbay::CreatePlugin(PluginItem *item)
{
    if (AtMaximum())
        return nullptr;
    ++liveInstances;
    return new PLTB(info, item);
}

uint16_t PLC_AppTrimbay::DestroyPlugin(Plugin *plugin)
{
    PLTB *own = dynamic_cast<PLTB *>(plugin);
    if (!own)
        return 1;
    --liveInstances;
    delete own;
    return 0;
}

PLTB::PLTB(const PluginInfo &creatorInfo, PluginItem *item) : Plugin(creatorInfo)
{
    // The guard gets the address of the member, so it follows window as Open and Close change it.
    info.guard.SetObject(&window);
    info.guard.SetItem(item);
}

PLTB::~PLTB()
{
    // A plug-in destroyed while open must not leave its window behind.
    Close();
}

uint16_t PLTB::Open()
{
    if (opened)
        return 0;
    try {
        window = new TFormTBMain(nullptr);
    } catch (const std::exception &e) {
        // The answer is 0 here too; only the null window and the unset opened tell that no editor
        // came up.
        TraceWarning(std::string("PLTB: the map editor could not be built: ") + e.what());
        window = nullptr;
        return 0;
    }
    info.instance = this;
    opened = 1;
    return 0;
}

void PLTB::Close()
{
    if (!opened)
        return;
    TKVForm *form = window;
    // Cleared before the delete, so the guard's slot does not lead to a form that is being
    // destroyed.
    window = nullptr;
    delete form;
    opened = 0;
}
