#pragma once

#include <string>
#include <string_view>

#include <QString>

// The 8-bit texts of files, frames and the core are code page 1252 bytes held
// in std::string. These convert them at the window and XML boundaries.
// Characters that code page 1252 cannot hold become '?'. The five bytes that
// 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same number, so every byte survives a round trip.
QString FromCp1252(std::string_view text);
std::string ToCp1252(const QString &text);

std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);

// One character each way; ToCp1252Char answers '?' for an unmappable one.
char16_t Cp1252ToUnicode(unsigned char c);
char UnicodeToCp1252(char32_t u);
