#pragma once

// Installs the windows of the dyno modules and the gateway into their host
// classes: each module's ShowInfo opens its information window and the
// drum's Calibrate opens the torque-cell calibration wizard, both modally
// over the owner given. Called once at program start (tests call it too);
// RemoveHardwareWindows takes them out again. User-interface thread.
void InstallHardwareWindows();
void RemoveHardwareWindows();
