#pragma once

#include <QIcon>

// The pictures of the gauge view's tool buttons, drawn at run time so that
// they scale with the screen.
namespace GaugeViewIcons {

enum class Icon { Pointer, Round, Bar, Trend, Display, Led, Save, EditMode, PanelConfig };

QIcon Make(Icon icon);

} // namespace GaugeViewIcons
