/*
 * The caption alone picks the icon, by an exact match including case and punctuation.
 */
#include "shell/ApplicationNotifier.h"

#include "platform/dialogs/MessageBox.h"

void ApplicationNotifier::ShowMessage(const std::string &text, const std::string &caption)
{
    MessageBox(nullptr, text, caption, MB_OK | (caption == "Error!" ? MB_ICONERROR : MB_ICONWARNING));
}
