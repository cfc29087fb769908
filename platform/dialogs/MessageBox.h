#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/messages/Messages.h"

// The modal message box of the Windows API, over Qt's message box. Texts are
// 8-bit code page 1252, as the rest of the core keeps them. A box asked for
// off the user-interface thread, or without a QApplication, is not shown: it
// is traced and answers the default button.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// owner may be null: the box is then modal over the application's active window.
int MessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type);

// Tests answer boxes through a hook instead of a window; the hook gets the
// box's texts and type and returns the button. An empty hook restores the
// real box. Returns the previous hook.
using MessageBoxHook = std::function<int(std::string_view text, std::string_view caption, unsigned type)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
