#pragma once

#include <QIcon>

// The 24 x 24 images of the main window's tool-bar buttons, drawn in code.
namespace MainToolBarIcons {

enum class Icon {
    FileManager,
    TreeView,
    DeviceManager,
    TableView,
    Histogram,
    Gauges,
    Graph,
    SaveWorkspace,
    CloseWindow,
    PreviousWindow,
    NextWindow,
    Cascade,
    TileHorizontal,
    TileVertical,
    Sample,
    LoadControl,
    DynoBrake,
    Trimbay,
    LogOptions,
    LiveChannels,   // image 5: live channels shown
    LoggedChannels, // image 10: recorded channels shown
    ReplayStop,
    ReplayPlay,
    ReplayPause,
    ReplayLoop,
    ReplayInterpolate,
};

QIcon Make(Icon icon);

} // namespace MainToolBarIcons
