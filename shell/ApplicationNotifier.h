#pragma once

#include <string>

#include "hardware/IUserNotifier.h"

// The application's message box for messages from below the windows: the
// error icon under "Error!", the warning icon otherwise, an OK button.
class ApplicationNotifier : public IUserNotifier {
public:
    void ShowMessage(const std::string &text, const std::string &caption) override;
};
