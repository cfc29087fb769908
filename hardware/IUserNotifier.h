#pragma once

#include <string>

// How code below the windows shows the user a message box with an OK button
// (the application's message box). The shell installs one that shows a real
// box; until then messages are traced. Texts are code page 1252 bytes.
// User-interface thread only.
class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // Returns once the user has closed the box.
    virtual void ShowMessage(const std::string &text, const std::string &caption) = 0;
};

// Installs the program-wide notifier (not owned; it must outlive its use);
// null returns to the tracing default.
void SetUserNotifier(IUserNotifier *notifier);
IUserNotifier &GetUserNotifier();

// The same box, shown shortly after, from an event loop: not while a device
// scan or another wait lets events run (it waits its turn), and never from
// the caller's stack. For what a start-up step or a device's configuration
// finds; the text is traced at once. Any thread; without an application the
// text is only traced.
void ShowMessageWhenIdle(const std::string &text, const std::string &caption);
