#pragma once

#include <cstdint>
#include <string>

// The definition of one power-correction standard, copied by value.
struct TCorrectionFactor {
    int32_t id = 0; // 0 Uncorrected, 1 SAE, 2 DIN, 3 EEC, 4 STD, 5 JIS
    double referencePressureInHg = 1.0;
    double referenceTemperatureK = 1.0;
    double k1 = 1.0;
    double k2 = 0.0;
    double temperatureExponent = 0.0;
    double pressureExponent = 0.0;
    double additive = 0.0;
    uint8_t humidity = 1; // set: the factor uses the dry-air pressure
    std::string name = "Uncorrected"; // at most 31 characters
};

// The standard of an id; any id other than 1 to 5 gives Uncorrected (id 0).
TCorrectionFactor CorrectionStandard(int32_t id);

// Pressures in inches of mercury, temperature in degrees Celsius.
double CorrectionFactor(const TCorrectionFactor &standard, double barometricInHg, double vaporInHg, double airTempC);

// Saturation vapour pressure of water (inches of mercury) at a temperature in
// degrees Celsius; times the relative humidity it is the vapour pressure.
double VaporPressure(double airTempC);
