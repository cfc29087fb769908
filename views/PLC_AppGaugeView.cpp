/*
 * Creates the gauge view's window, a new TAppGauges without an owner.
 */
#include "views/PLC_AppGaugeView.h"

#include "views/TAppGauges.h"

TKVForm *PLAppGaugeView::CreateWindow()
{
    return new TAppGauges(nullptr);
}
