/*
 * Creates the histogram view's window, a new TAppHistogramView without an owner.
 */
#include "views/PLC_AppHistogramView.h"

#include "views/TAppHistogramView.h"

TKVForm *PLAppHistogramView::CreateWindow()
{
    return new TAppHistogramView(nullptr);
}
