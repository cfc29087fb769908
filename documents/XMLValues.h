#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text forms of the simple values of every XML document: booleans "true" and
// "false", integers in decimal, reals in the general form with up to 15
// significant digits, always with '.' as the decimal separator whatever the
// locale. Reading trims surrounding white space; an empty text is a null value
// and, like any text that does not convert or does not fit the type, throws
// EXMLConvertError.
namespace XMLValues {

bool ToBool(std::string_view text);
uint64_t ToUnsigned(std::string_view text, uint64_t maximum);
int64_t ToSigned(std::string_view text, int64_t minimum, int64_t maximum);
double ToDouble(std::string_view text);
float ToFloat(std::string_view text);

std::string FromBool(bool value);
std::string FromUnsigned(uint64_t value);
std::string FromSigned(int64_t value);
std::string FromDouble(double value);
// A 32-bit real is written as the double it widens to.
std::string FromFloat(float value);

} // namespace XMLValues
