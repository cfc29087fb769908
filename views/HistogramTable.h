#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The arithmetic of the histogram view's table, apart from its window: the
// header step of an axis, the first header value, and which header a value
// belongs to under the percent band. No window, no lock.
namespace HistogramTable {

// The grid never grows beyond this many rows or columns (headers included):
// a wild outlier would otherwise ask for billions of them.
constexpr int kMaxGridLines = 500;
// The step when no candidate exceeds the wanted spacing.
constexpr double kLargestStep = 1e8;

// The step of one axis and the five candidates its step combo offers, the
// chosen one third, formatted as the combo shows them.
struct StepChoice {
    double step = 0.0;
    std::array<std::string, 5> entries;
};

// The first candidate 0.1d, 0.25d, 0.5d (d = 1, 10, ... 10^7) strictly above x.
StepChoice ChooseStep(double x);

// The first header of an axis starting at `minimum`: the minimum truncated
// toward zero, brought down to a multiple of the step when the step is 5 or more.
double FirstHeaderValue(double step, double minimum);

// Headers 1..n of one axis, parsed from the grid's texts. Parsing stops at the
// first text that is no number: the search ends there without a result.
struct Headers {
    std::vector<double> values; // header k is values[k - 1]
    bool endsInBadText = false; // a header after the last value is empty or not a number
};
Headers ParseHeaders(const std::vector<std::string> &texts);

constexpr int kNotPlaced = 0;
constexpr int kBadHeader = -1;

// The header index (1-based) the value belongs to, kNotPlaced when it lies
// outside the headers or in the gap the percent band leaves between two, or
// kBadHeader when the search met a header that is no number.
int FindCell(double value, const Headers &headers, int percent);

// Rounds half away from zero to two decimals; values that are not finite,
// or too large to scale, pass as they are.
double RoundTo2(double value);

// The grid lines one axis needs for its range and step, header included,
// at most kMaxGridLines; 1 (the header alone) when the range or the step is
// not finite, or the range is empty.
int GridLines(double minimum, double maximum, double step);

} // namespace HistogramTable
