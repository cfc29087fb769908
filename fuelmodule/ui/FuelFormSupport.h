#pragma once

#include <functional>
#include <string_view>

class ICore;
class Language;
class QWidget;

// Runs `translate` with the language component while the core's lock is held
// (taken waiting, under `label`); nothing happens without a core, when the
// lock fails or when there is no language, so the designed texts stay.
void TranslateUnderCore(ICore *core, std::string_view label, const std::function<void(Language &)> &translate);

// Moves a top-level window to the middle of its screen, or of the main
// window (the application's first visible top-level window with a menu).
void CentreOnScreen(QWidget &window);
void CentreOnMainWindow(QWidget &window);
