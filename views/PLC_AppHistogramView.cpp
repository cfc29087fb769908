#include "views/PLC_AppHistogramView.h"

#include "platform/trace/Trace.h"

TKVForm *PLAppHistogramView::CreateWindow()
{
    Trace("PLAppHistogramView: there is no histogram window yet");
    return nullptr;
}
