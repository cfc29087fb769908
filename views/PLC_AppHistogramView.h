#pragma once

#include "views/PLAppView.h"

// One open histogram view: Open makes its window (TAppHistogramView).
class PLAppHistogramView : public PLAppView {
public:
    using PLAppView::PLAppView;

protected:
    TKVForm *CreateWindow() override;
};

// The histogram view's creator, registered by the main window at start-up.
class PLC_AppHistogramView : public TAppViewCreator<PLAppHistogramView> {
public:
    static constexpr const char *kName = "AppHistogramViewMain";
    static constexpr const char *kGUIDText = "CEF4491665C96647A9A2D915DE1E675B";

    PLC_AppHistogramView() : TAppViewCreator(kName, kGUIDText) {}
};
