#pragma once

#include <cstdint>
#include <string>

// What the information and error windows make of a fuel device's records.
// Texts are code page 1252 bytes. No device access here.

// Serial text of the 256-byte identity block: up to six serial letters
// (bytes 0-5, ending at a zero byte), digit group 1 (bytes 6-7) and the
// serial number (bytes 8-9) in at least five digits.
std::string KR5SerialText(const uint8_t *identityBlock);
// The born-on date (bytes 16-23, days since 30 December 1899) in the short
// date format, or "--/--/---" for a value that is no date.
std::string KR5BornOnText(const uint8_t *identityBlock);
// The model text of the 32-byte information block (bytes 4-19, at most 16
// characters, ending at a zero byte when shorter).
std::string KR5ModelText(const uint8_t *infoBlock);
// The map type of the information block (bytes 20-21) in decimal.
std::string KR5MapTypeText(const uint8_t *infoBlock);

// One of the five entries of the 44-byte error record (k from 1 to 5): the
// first word of the entry holds the code (bits 0-26), the present flag (bit
// 29) and the level (bits 30-31).
struct KR5ErrorEntry {
    bool present = false;
    uint32_t code = 0;
    uint8_t level = 0;
};
KR5ErrorEntry KR5ErrorEntryAt(const uint8_t *errorRecord, int k);
// "Low", "Medium", "High" or "Fatal".
const char *KR5ErrorLevelText(uint8_t level);
