#pragma once

#include <filesystem>

// The program folder ("AppPath"): the folder set by HXR_APP_DIR when the
// process is told one (tests always are), else the folder of the running
// executable. Files are found from here, never from the registry value.
std::filesystem::path AppPath();
