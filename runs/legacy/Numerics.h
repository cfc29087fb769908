#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The small numerical library of the legacy run computations: one-based
// vectors and matrices, a radix-2 complex FFT and the real FFT built on it,
// FFT smoothing, the power-series basis and weighted linear least squares by
// Gauss-Jordan elimination. The transforms work in single precision with
// double-precision rotation recurrences; the fitting works in double precision.
//
// A numerical failure (singular matrix, nothing to fit, no memory, an index
// outside an array) goes through num_error, which writes the banner to the
// standard error stream and throws ENumericalError: the failed routine never
// goes on, and the caller turns the exception into a status.

class ENumericalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the three-line banner with the message and throws ENumericalError.
[[noreturn]] void num_error(const std::string &text);

// Elements lo ... hi, indexed as the formulas write them. Every access is
// checked; an index outside the bounds is a numerical error.
template <class T> class OneBasedVector {
public:
    OneBasedVector(long lo, long hi, long spareInFront, const char *failure);
    T &operator[](long i);
    const T &operator[](long i) const;
    long Lo() const { return m_lo; }
    long Hi() const { return m_hi; }

private:
    long m_lo;
    long m_hi;
    long m_first; // lowest usable index (lo, or lo - 1 with the spare element)
    std::vector<T> m_data;
};

using DVector = OneBasedVector<double>;
using IVector = OneBasedVector<int32_t>;

// Doubles lo ... hi (16-bit bounds).
DVector dvector(int16_t lo, int16_t hi);
// 32-bit integers lo ... hi, with one spare element in front of lo.
IVector ivector(int32_t lo, int32_t hi);

// Rows rowLo ... rowHi of doubles colLo ... colHi, each row a block of its own.
class Matrix {
public:
    Matrix(int16_t rowLo, int16_t rowHi, int16_t colLo, int16_t colHi);
    DVector &operator[](long row);
    const DVector &operator[](long row) const;
    long RowLo() const { return m_rowLo; }
    long RowHi() const { return m_rowHi; }

private:
    long m_rowLo;
    long m_rowHi;
    std::vector<DVector> m_rows;
};

Matrix matrix(int16_t rowLo, int16_t rowHi, int16_t colLo, int16_t colHi);

// In-place complex transform of nn points (a power of two) held as
// (real, imaginary) pairs in data[1 ... 2nn]; data[0] is not used. sign +1:
// exp(+2 pi i jk / nn); sign -1: the unnormalised inverse.
void fft_complex(std::span<float> data, uint16_t nn, int sign);
// sign +1: transform of the 2n real samples in data[1 ... 2n] (n a power of
// two): data[1] and data[2] the real zero- and highest-frequency terms, then
// the positive-frequency complex terms; sign -1: the inverse, which returns
// the samples times n.
void fft_real(std::span<float> data, uint32_t n, int sign);
// Low-pass smoothing over a window of pts points of the n values y[0 ... n-1]
// (n >= 2). y must hold m floats, m the padded power of two (FftSmoothSize);
// on return its first n elements are the smoothed curve.
void fft_smooth(std::span<float> y, uint32_t n, float pts);
// The buffer size fft_smooth needs for n values and window pts; 0 when the
// window is not a usable number.
uint32_t FftSmoothSize(uint32_t n, float pts);

// p[j] = x^(j-1) for j = 1 ... np; every p[j] is 1 when x is 0 or the invalid marker.
void poly_basis(double x, DVector &p, int np);

using BasisFunction = void (*)(double x, DVector &p, int np);

// Weighted linear least squares of y against the basis over points
// 1 ... ndat: the fitted parameters (ia[j] != 0) into a, the covariance
// matrix into covar (1 ... ma square), chi-square into chisq.
void lfit(const DVector &x, const DVector &y, const DVector &sig, int ndat, DVector &a, const IVector &ia, int ma,
          Matrix &covar, double &chisq, BasisFunction basis);
// Gauss-Jordan elimination with full pivoting: a (n x n) becomes its inverse,
// b (n x m) the solutions.
void gaussj(Matrix &a, int n, Matrix &b, int m);
// Spreads the mfit x mfit covariance of the fitted parameters over ma x ma,
// zeros for the fixed ones.
void covar_sort(Matrix &covar, int ma, const IVector &ia, int mfit);
