#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// One drum's constants: the 132-byte record of a dyno configuration file
// ("data7.cfg" and its numbered variants), little-endian, in record order.
struct DrumConstants {
    static constexpr size_t kSize = 132;
    static constexpr size_t kCrcOffset = 128;
    static constexpr size_t kModelSize = 58;

    uint32_t serialNumber = 0;
    uint8_t optionBits = 0;            // bits 0 and 1 are the shell's two option flags
    std::array<uint8_t, 5> unused5{};  // kept as read
    float drumMass = 0.0f;
    float circumferenceFt = 0.0f;
    float secondMass = 0.0f;           // added to the drum mass in the inertia term
    float calibValue = 0.0f;           // the drum device keeps the smallest non-zero of drums 1 and 2
    std::array<uint8_t, 18> unused18{};
    int16_t tabCount = 0;
    double lossA = 0.0; // times mean speed squared
    double lossB = 0.0; // times mean speed
    double lossC = 0.0;
    std::string model; // at most 57 characters stored
    uint32_t crc = 0;

    // From 132 bytes in record order; false (unchanged) when fewer are given.
    bool FromBytes(std::span<const uint8_t> record);
    std::array<uint8_t, kSize> ToBytes() const;
};
