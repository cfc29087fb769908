#pragma once

#include "views/PLAppView.h"

// One open gauge view.
class PLAppGaugeView : public PLAppView {
public:
    using PLAppView::PLAppView;

protected:
    TKVForm *CreateWindow() override;
};

// The gauge view's creator, registered by the main window at start-up.
class PLC_AppGaugeView : public TAppViewCreator<PLAppGaugeView> {
public:
    static constexpr const char *kName = "AppGaugeViewMain";
    static constexpr const char *kGUIDText = "9D9FE34FB8C47B4B92A7EDCDF311BBDA";

    PLC_AppGaugeView() : TAppViewCreator(kName, kGUIDText) {}
};
