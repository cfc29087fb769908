#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The class library's number and text conversions. Numbers are written and
// read with '.' as the decimal separator and ',' as the thousands separator,
// whatever the user's locale.

// The class library's conversion error; what() is the class library's text.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string &message) : std::runtime_error(message) {}
};

constexpr char kDecimalSeparator = '.';
constexpr char kThousandSeparator = ',';

// FormatFloat with the class library's format strings: up to three sections
// (positive;negative;zero) separated by ';', digit placeholders '0' and '#',
// '.' for the decimal point, ',' anywhere in the integer part for thousands
// grouping, "E+"/"E-"/"e+"/"e-" with exponent digits for scientific form, and
// literal text in single or double quotes. A value that rounds to zero takes
// the zero section when there is one and never shows a minus sign. An empty
// format gives FloatToStr's text.
std::string FormatFloat(const std::string &format, double value);

// The general form with 15 significant digits: "4", "0.5", "1E-5", "1.5E20".
std::string FloatToStr(double value);

std::string IntToStr(int64_t value);

// Strict parsers: surrounding blanks are allowed, anything else that is not the
// number raises EConvertError "'<text>' is not a valid floating point value"
// or "'<text>' is not a valid integer value".
double StrToFloat(const std::string &text);
int StrToInt(const std::string &text);
bool TryStrToFloat(const std::string &text, double &value);
bool TryStrToInt(const std::string &text, int &value);
double StrToFloatDef(const std::string &text, double fallback);
int StrToIntDef(const std::string &text, int fallback);
