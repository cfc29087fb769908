/*
 * Computes the factor that scales measured power to a standard's reference air, and the vapour
 * pressure that the dry-air standards subtract. The formula is shared; the standards differ only
 * in their table row.
 */
#include "hardware/CorrectionStandard.h"

#include <cmath>

namespace {

// Indexed directly by id, so each row must stay at the position of its id.
const TCorrectionFactor kStandards[] = {
    {0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1, "Uncorrected"},
    {1, 29.235, 298.0, 1.18, 0.18, 0.5, 1.0, 0.0, 1, "SAE"},
    {2, 29.9139, 293.0, 1.0, 0.0, 0.5, 1.0, 0.0, 0, "DIN"},
    {3, 29.235, 298.0, 1.0, 0.0, 0.6, 1.2, 0.0, 1, "EEC"},
    {4, 29.92, 298.0, 1.0, 0.0, 0.5, 1.0, 0.0, 1, "STD"},
    {5, 29.31, 298.0, 1.0, 0.0, 0.6, 1.2, 0.0, 1, "JIS"},
};

constexpr double kVaporSeries[10] = {10.4592,     -0.00404897, -4.1752e-05, 3.6851e-07,  -1.0152e-09,
                                     8.6531e-13,  9.03668e-16, -1.9969e-18, 7.79287e-22, 1.91482e-25};
constexpr double kVaporC10 = -3968.06;
constexpr double kVaporC11 = 39.5735;
constexpr double kInHgPerUnit = 295.2997144451761;

} // namespace

TCorrectionFactor CorrectionStandard(int32_t id)
{
    if (id < 1 || id > 5)
        return kStandards[0];
    return kStandards[id];
}

double CorrectionFactor(const TCorrectionFactor &standard, double barometricInHg, double vaporInHg, double airTempC)
{
    const double p = standard.humidity ? barometricInHg - vaporInHg : barometricInHg;
    // Written as a negation so that a NaN pressure also gives 1.0.
    if (!(p > 19.0) || standard.referenceTemperatureK == 0.0)
        return 1.0;
    // At SAE's own reference, 29.235 dry and 25 degrees, both powers are 1 and the result is 1.18
    // - 0.18 = 1.0.
    return standard.k1 * std::pow(standard.referencePressureInHg / p, standard.pressureExponent) *
               std::pow((airTempC + 273.0) / standard.referenceTemperatureK, standard.temperatureExponent) -
           standard.k2 + standard.additive;
}

double VaporPressure(double airTempC)
{
    const double t = airTempC + 273.16;
    double s = kVaporC10 / (t - kVaporC11);
    double power = 1.0;
    // Adds c0 + c1*t + ... + c9*t^9, raising the power by one each round.
    for (double c : kVaporSeries) {
        s += c * power;
        power *= t;
    }
    return std::exp(s) * kInHgPerUnit;
}
