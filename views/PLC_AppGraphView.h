#pragma once

#include "views/PLAppView.h"

// One open graph view.
class PLAppGraphView : public PLAppView {
public:
    using PLAppView::PLAppView;

protected:
    TKVForm *CreateWindow() override;
};

// The graph view's creator, registered by the main window at start-up.
class PLC_AppGraphView : public TAppViewCreator<PLAppGraphView> {
public:
    static constexpr const char *kName = "AppGraphViewMain";
    static constexpr const char *kGUIDText = "34AC6B9FCF77C343B743F0F63F1CB2D2";

    PLC_AppGraphView() : TAppViewCreator(kName, kGUIDText) {}
};
