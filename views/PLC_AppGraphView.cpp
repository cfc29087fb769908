/*
 * Creates the graph view's window, a new TAppGraphView without an owner.
 */
#include "views/PLC_AppGraphView.h"

#include "views/TAppGraphView.h"

TKVForm *PLAppGraphView::CreateWindow()
{
    return new TAppGraphView(nullptr);
}
