#pragma once

#include "views/PLAppView.h"

// One open histogram view. The histogram window is not part of the program yet: Open
// answers that no window could be made, so the plug-in manager gives the
// slot back at once and the main window opens nothing.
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
