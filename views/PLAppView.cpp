/*
 * Ties a view window's life to its plug-in: Open builds it and reports an exception as a failed
 * open, and Close, also run by the destructor, deletes it.
 */
#include "views/PLAppView.h"

#include <exception>
#include <string>

#include "app/TKVForm.h"
#include "platform/trace/Trace.h"

PLAppView::PLAppView(const PluginInfo &creatorInfo, PluginItem *item) : Plugin(creatorInfo)
{
    info.guard.SetObject(&window);
    info.guard.SetItem(item);
}

PLAppView::~PLAppView()
{
    Close();
}

uint16_t PLAppView::Open()
{
    if (opened)
        return 0;
    try {
        window = CreateWindow();
    } catch (const std::exception &e) {
        TraceWarning("PLAppView: the " + info.name + " window could not be built: " + e.what());
        window = nullptr;
    }
    if (!window)
        return 1;
    info.instance = this;
    opened = 1;
    return 0;
}

void PLAppView::Close()
{
    if (!opened)
        return;
    TKVForm *form = window;
    // Cleared before the delete, so that nobody finds a half-destroyed form through this pointer.
    window = nullptr;
    delete form;
    opened = 0;
}
