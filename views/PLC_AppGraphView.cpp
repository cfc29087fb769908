#include "views/PLC_AppGraphView.h"

#include "platform/trace/Trace.h"

TKVForm *PLAppGraphView::CreateWindow()
{
    Trace("PLAppGraphView: there is no graph window yet");
    return nullptr;
}
