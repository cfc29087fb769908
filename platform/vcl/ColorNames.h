#pragma once

#include <string>

#include "platform/vcl/Color.h"

// Colours as text, as the class library stores them: a named colour by its
// name ("clRed", "clBtnFace"), any other value as "$" and eight hex digits.
std::string ColorToString(TColor color);
// The inverse; also accepts a decimal or "$"/"0x" hexadecimal number.
// False (and `color` untouched) for a text that names no colour.
bool StringToColor(const std::string &text, TColor &color);
