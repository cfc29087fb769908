/*
 * Works out the axes of a histogram grid and places values in them, with numbers and texts alone.
 * ChooseStep and FirstHeaderValue give the spacing and the start of an axis, and GridLines bounds
 * its size. ParseHeaders reads header texts back into numbers, which FindCell then searches.
 * Nothing is kept between calls.
 */
#include "views/HistogramTable.h"

#include <cmath>

#include "platform/vcl/SysUtils.h"

namespace HistogramTable {

StepChoice ChooseStep(double x)
{
    StepChoice choice;
    auto fill = [&choice](double a, double b, double c, double d, double e) {
        const double values[5] = {a, b, c, d, e};
        for (size_t i = 0; i < 5; ++i)
            choice.entries[i] = FormatFloat("0.####", values[i]);
    };
    // Each decade as a whole number, so that its fractions are the nearest
    // doubles to the decimal steps.
    double decade = 1.0;
    // For x = 0.3 the first decade gives step 0.5 and the entries 0.1, 0.25, 0.5, 1 and 2.5. From
    // x = 5,000,000 on no candidate is larger, and the loop ends without a result; NaN ends there
    // too, as it fails each comparison.
    for (int k = 0; k <= 7; ++k, decade *= 10.0) {
        if (decade / 10.0 > x) {
            choice.step = decade / 10.0;
            fill(decade / 40.0, decade / 20.0, decade / 10.0, decade / 4.0, decade / 2.0);
            return choice;
        }
        if (decade / 4.0 > x) {
            choice.step = decade / 4.0;
            fill(decade / 20.0, decade / 10.0, decade / 4.0, decade / 2.0, decade);
            return choice;
        }
        if (decade / 2.0 > x) {
            choice.step = decade / 2.0;
            fill(decade / 10.0, decade / 4.0, decade / 2.0, decade, decade * 2.5);
            return choice;
        }
    }
    choice.step = kLargestStep;
    fill(kLargestStep, kLargestStep, kLargestStep, kLargestStep, kLargestStep);
    return choice;
}

double FirstHeaderValue(double step, double minimum)
{
    const double m = std::trunc(minimum);
    if (step >= 5.0) {
        // With step 25 a minimum of 1130.7 is cut to 1130, the remainder is 5, and the axis starts
        // at 1125. Below step 5 the cut minimum is used as it is.
        const double divisor = std::trunc(step);
        if (std::isfinite(m) && divisor != 0.0)
            return m - std::fmod(m, divisor);
    }
    return m;
}

Headers ParseHeaders(const std::vector<std::string> &texts)
{
    Headers headers;
    headers.values.reserve(texts.size());
    for (const std::string &text : texts) {
        double v = 0.0;
        if (!TryStrToFloat(text, v)) {
            headers.endsInBadText = true;
            break;
        }
        headers.values.push_back(v);
    }
    return headers;
}

int FindCell(double value, const Headers &headers, int percent)
{
    const std::vector<double> &h = headers.values;
    if (h.empty())
        return headers.endsInBadText ? kBadHeader : kNotPlaced;
    if (h[0] == value)
        return 1;
    for (size_t k = 2; k <= h.size(); ++k) {
        const double upper = h[k - 1];
        if (upper == value)
            return static_cast<int>(k);
        if (upper > value) {
            const double lower = h[k - 2];
            // The band is a percentage of half the spacing. Between headers 10 and 20 at 50
            // percent it is 2.5: 12.5 goes to the lower header, 17.5 to the upper, and 15 to
            // neither. At 100 percent the gap closes and the midpoint goes to the upper header,
            // which is tested first.
            const double tolerance = (upper - lower) * 0.5 * percent / 100.0;
            if (value >= upper - tolerance)
                return static_cast<int>(k);
            if (lower < value && value <= lower + tolerance)
                return static_cast<int>(k - 1);
        }
    }
    // Nothing found among the headers read: the search goes on into the text
    // that is no number, if there is one.
    return headers.endsInBadText ? kBadHeader : kNotPlaced;
}

double RoundTo2(double value)
{
    if (!std::isfinite(value))
        return value;
    const double scaled = value * 100.0;
    if (!std::isfinite(scaled))
        return value;
    return std::round(scaled) / 100.0;
}

int GridLines(double minimum, double maximum, double step)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(step) || step <= 0.0 ||
        maximum < minimum)
        return 1;
    // A range of 0 to 100 in steps of 25 gives 4 + 4 = 8 lines: the header, five values and two to
    // spare.
    const double lines = std::trunc((maximum - minimum) / step + 4.0);
    if (!(lines >= 1.0))
        return 1;
    // The limit is applied while the count is still a double, since converting one too large for
    // an int is undefined.
    return lines > kMaxGridLines ? kMaxGridLines : static_cast<int>(lines);
}

} // namespace HistogramTable
