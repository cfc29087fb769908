/*
 * Provides index-checked vectors and matrices with chosen lower bounds, a smoothing filter and a
 * linear least-squares fit. fft_smooth pads a curve, sends it through fft_real, which rests on
 * fft_complex, damps the high frequencies and transforms back. lfit builds the normal equations
 * from a basis function such as poly_basis, has gaussj solve and invert them, and lets covar_sort
 * put the covariances in parameter order. The routines work in place on their arguments, count
 * from index 1 (fft_smooth's y counts from 0) and report bad input through num_error, which
 * throws.
 */
#include "runs/legacy/Numerics.h"

#include <cmath>
#include <iostream>
#include <new>
#include <utility>

#include "runs/legacy/TRunData.h"

// Control does not come back from here: the callers use the index or size they have just checked
// without a return of their own. Despite the printed text the process is not ended; the exception
// can be caught.
void num_error(const std::string &text)
{
    std::cerr << "Numerical Recipes run-time error...\n" << text << "\n" << "...now exiting to system...\n";
    throw ENumericalError(text);
}

template <class T>
OneBasedVector<T>::OneBasedVector(long lo, long hi, long spareInFront, const char *failure)
    : m_lo(lo), m_hi(hi), m_first(lo - spareInFront)
{
    // The spare elements lie below lo and can be indexed too: ivector(1, 3) has one, so m_first is
    // 0 and count is 4. A count of 0 is a valid empty vector. Elements start at zero.
    const long count = hi - m_first + 1;
    if (count < 0)
        num_error(failure);
    try {
        m_data.assign(static_cast<size_t>(count), T{});
    } catch (const std::bad_alloc &) {
        num_error(failure);
    } catch (const std::length_error &) {
        num_error(failure);
    }
}

template <class T> T &OneBasedVector<T>::operator[](long i)
{
    if (i < m_first || i > m_hi)
        num_error("index outside its vector");
    return m_data[static_cast<size_t>(i - m_first)];
}

template <class T> const T &OneBasedVector<T>::operator[](long i) const
{
    if (i < m_first || i > m_hi)
        num_error("index outside its vector");
    return m_data[static_cast<size_t>(i - m_first)];
}

// The member templates are defined in this file, so the element types used elsewhere have to be
// instantiated here.
template class OneBasedVector<double>;
template class OneBasedVector<int32_t>;

DVector dvector(int16_t lo, int16_t hi) { return DVector(lo, hi, 0, "allocation failure in dvector()"); }

IVector ivector(int32_t lo, int32_t hi) { return IVector(lo, hi, 1, "allocation failure in ivector()"); }

Matrix::Matrix(int16_t rowLo, int16_t rowHi, int16_t colLo, int16_t colHi) : m_rowLo(rowLo), m_rowHi(rowHi)
{
    // rowHi equal to rowLo - 1 is allowed and gives a matrix without rows.
    if (rowHi < rowLo - 1)
        num_error("allocation failure 1 in matrix()");
    try {
        m_rows.reserve(static_cast<size_t>(rowHi - rowLo + 1));
    } catch (const std::bad_alloc &) {
        num_error("allocation failure 1 in matrix()");
    }
    // The counter is wider than the bounds: an int16_t would wrap at a rowHi of 32767 and the loop
    // would not end.
    for (long r = rowLo; r <= rowHi; ++r)
        m_rows.emplace_back(colLo, colHi, 0, "allocation failure 2 in matrix()");
}

DVector &Matrix::operator[](long row)
{
    if (row < m_rowLo || row > m_rowHi)
        num_error("index outside its matrix");
    return m_rows[static_cast<size_t>(row - m_rowLo)];
}

const DVector &Matrix::operator[](long row) const
{
    if (row < m_rowLo || row > m_rowHi)
        num_error("index outside its matrix");
    return m_rows[static_cast<size_t>(row - m_rowLo)];
}

Matrix matrix(int16_t rowLo, int16_t rowHi, int16_t colLo, int16_t colHi)
{
    return Matrix(rowLo, rowHi, colLo, colHi);
}

namespace {

// One step of the rotation recurrence w <- w * exp(i theta), with
// stepReal = -2 sin^2(theta/2) and stepImag = sin(theta).
void Rotate(double &wr, double &wi, double stepReal, double stepImag)
{
    // The new wi needs the old wr, which the next line overwrites.
    const double previous = wr;
    wr = wr * stepReal - wi * stepImag + wr;
    wi = wi * stepReal + previous * stepImag + wi;
}

} // namespace

// Transforms nn complex values in place, real and imaginary parts alternating from data[1];
// data[0] is unused, hence the extra element required. nn must be a power of two. Nothing is
// scaled, so a transform with sign 1 followed by one with -1 gives nn times the input.
void fft_complex(std::span<float> data, uint16_t nn, int sign)
{
    const size_t count = static_cast<size_t>(nn) * 2; // floats in use, from index 1
    if (nn == 0 || (nn & (nn - 1)) != 0 || data.size() < count + 1)
        num_error("fft_complex: bad length");

    // Bit-reversed order of the complex pairs.
    size_t target = 1;
    for (size_t i = 1; i < count; i += 2) {
        // Swapping when target is ahead of i exchanges each pair once; without the test a second
        // swap would undo the first. With nn = 4, target runs 1, 5, 3, 7 for i = 1, 3, 5, 7, so
        // just the pairs at 3 and 5 change places.
        if (target > i) {
            std::swap(data[target], data[i]);
            std::swap(data[target + 1], data[i + 1]);
        }
        size_t half = nn;
        while (half >= 2 && target > half) {
            target -= half;
            half >>= 1;
        }
        target += half;
    }

    // Butterflies over spans of 2, 4, ... floats.
    for (size_t span = 2; span < count; span *= 2) {
        const size_t step = span * 2;
        const double theta = 6.28318530717959 / (sign * static_cast<double>(span));
        const double s = std::sin(0.5 * theta);
        const double stepReal = -2.0 * s * s;
        const double stepImag = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (size_t m = 1; m < span; m += 2) {
            // i and j are the partners of one butterfly, span floats apart, and share the factor
            // w. With nn = 4 the second round has span 4: m = 1 joins 1 with 5, and m = 3 joins 3
            // with 7 using w turned by a quarter circle.
            for (size_t i = m; i <= count; i += step) {
                const size_t j = i + span;
                const float tempr = static_cast<float>(wr * data[j] - wi * data[j + 1]);
                const float tempi = static_cast<float>(wr * data[j + 1] + wi * data[j]);
                data[j] = data[i] - tempr;
                data[j + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            Rotate(wr, wi, stepReal, stepImag);
        }
    }
}

// Transforms 2n real values in data[1] to data[2n] by treating them as n complex ones. Forward,
// the complex transform runs first and the loop separates the mixed spectra; backward, the loop
// mixes them again before the complex transform. A round trip gives n times the input. n stops at
// 32768 so that it fits fft_complex's 16-bit length.
void fft_real(std::span<float> data, uint32_t n, int sign)
{
    if (n == 0 || n > 32768 || (n & (n - 1)) != 0 || data.size() < static_cast<size_t>(n) * 2 + 1)
        num_error("fft_real: bad length");
    double theta = 3.141592653589793 / static_cast<double>(n);
    const float c1 = 0.5f;
    float c2;
    if (sign == 1) {
        c2 = -0.5f;
        fft_complex(data, static_cast<uint16_t>(n), 1);
    } else {
        c2 = 0.5f;
        theta = -theta;
    }
    const double s = std::sin(0.5 * theta);
    const double stepReal = -2.0 * s * s;
    const double stepImag = std::sin(theta);
    double wr = 1.0 + stepReal;
    double wi = stepImag;
    const size_t mirror = static_cast<size_t>(n) * 2 + 3;
    for (size_t i = 2; i <= n / 2; ++i) {
        const size_t i1 = 2 * i - 1;
        const size_t i2 = i1 + 1;
        // Each pair is handled with its mirror image from the upper end: for n = 8, i = 2 works on
        // 3, 4 and 15, 16, and i = 4 on 7, 8 and 11, 12.
        const size_t i3 = mirror - i2;
        const size_t i4 = i3 + 1;
        const float h1r = c1 * (data[i1] + data[i3]);
        const float h1i = c1 * (data[i2] - data[i4]);
        const float h2r = -c2 * (data[i2] + data[i4]);
        const float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        Rotate(wr, wi, stepReal, stepImag);
    }
    // The zero and the highest frequency have no imaginary part, so they share the first pair:
    // data[1] holds the zero frequency and data[2] the highest.
    const float first = data[1];
    if (sign == 1) {
        data[1] = first + data[2];
        data[2] = first - data[2];
    } else {
        data[1] = c1 * (first + data[2]);
        data[2] = c1 * (first - data[2]);
        fft_complex(data, static_cast<uint16_t>(n), -1);
    }
}

uint32_t FftSmoothSize(uint32_t n, float pts)
{
    // The padding keeps the two ends of the curve from smoothing into each other, as the transform
    // treats its data as periodic. For n = 1000, pts = 10 needs 1020 and gives 1024, while pts =
    // 20 needs 1040 and gives 2048.
    const double pad = std::floor(2.0 * pts + 0.5);
    // Written as a negation so that a NaN pts is refused as well.
    if (!(pad >= 0.0 && pad < 65536.0))
        return 0;
    const uint64_t needed = n + static_cast<uint64_t>(pad);
    uint64_t m = 2;
    while (m < needed)
        m *= 2;
    return m > 65536 ? 0 : static_cast<uint32_t>(m);
}

// Smooths the first n values of y over a width of about pts points. y needs room for
// FftSmoothSize(n, pts) values, because that many are written back; those after the first n are
// remains of the padding, not curve. n must be at least 2, since the end-to-end line divides by n
// - 1.
void fft_smooth(std::span<float> y, uint32_t n, float pts)
{
    const uint32_t m = FftSmoothSize(n, pts);
    if (n < 2 || m == 0 || y.size() < m)
        num_error("fft_smooth: bad length");
    const float cnst = (pts / static_cast<float>(m)) * (pts / static_cast<float>(m));
    const uint32_t half = m / 2;

    std::vector<float> work(m + 1, 0.0f); // used from index 1
    for (uint32_t j = 1; j <= n; ++j)
        work[j] = y[j - 1];
    // The transform sees the curve minus the straight line through its ends,
    // so the ends join without a jump.
    const float first = work[1];
    const float last = work[n];
    const float perStep = 1.0f / static_cast<float>(n - 1);
    for (uint32_t j = 1; j <= n; ++j)
        work[j] -= perStep * (first * static_cast<float>(n - j) + last * static_cast<float>(j - 1));

    fft_real(work, half, 1);
    work[1] /= static_cast<float>(half);
    float fac = 1.0f;
    for (uint32_t j = 1; j < half; ++j) {
        const size_t k = 2 * static_cast<size_t>(j) + 1;
        if (fac != 0.0f) {
            // The factor falls as a parabola from 1 to 0 at j = m / pts; once at 0 it stays there
            // and the rest is cleared. With m = 1024 and pts = 8, j = 64 keeps 0.75 and j = 128
            // nothing. Dividing by half cancels the gain of the round trip.
            fac = (1.0f - cnst * static_cast<float>(j) * static_cast<float>(j)) / static_cast<float>(half);
            if (fac < 0.0f)
                fac = 0.0f;
            work[k] *= fac;
            work[k + 1] *= fac;
        } else {
            work[k] = 0.0f;
            work[k + 1] = 0.0f;
        }
    }
    // The same parabola at j = m / 2, where cnst * j * j becomes pts * pts / 4. This frequency
    // sits in work[2], outside the loop; from pts = 2 on it is removed.
    const float highest = (1.0f - 0.25f * pts * pts) / static_cast<float>(half);
    work[2] *= highest > 0.0f ? highest : 0.0f;
    fft_real(work, half, -1);
    for (uint32_t j = 1; j <= n; ++j)
        work[j] += perStep * (first * static_cast<float>(n - j) + last * static_cast<float>(j - 1));
    for (uint32_t j = 1; j <= m; ++j)
        y[j - 1] = work[j];
}

void poly_basis(double x, DVector &p, int np)
{
    if (x == 0.0 || x == kInvalidSample) {
        for (int j = 1; j <= np; ++j)
            p[j] = 1.0;
        return;
    }
    // p[j] becomes x to the power j - 1, so np terms describe a polynomial of degree np - 1: x = 3
    // with np = 3 gives 1, 3, 9.
    double power = 1.0;
    for (int j = 1; j <= np; ++j) {
        p[j] = power;
        power *= x;
    }
}

namespace {

double SquareOrZero(double v) { return v == 0.0 ? 0.0 : v * v; }

} // namespace

// Fits y as a sum of a[j] times the basis functions, weighting each point by its sig, which must
// not be zero. Parameters with ia[j] = 0 keep the value that a holds on entry; at least one must
// be free. covar needs ma rows and columns and returns the covariances, and chisq the weighted sum
// of squared residuals.
void lfit(const DVector &x, const DVector &y, const DVector &sig, int ndat, DVector &a, const IVector &ia, int ma,
          Matrix &covar, double &chisq, BasisFunction basis)
{
    DVector afunc = dvector(1, static_cast<int16_t>(ma));
    Matrix beta = matrix(1, static_cast<int16_t>(ma), 1, 1);
    int mfit = 0;
    for (int j = 1; j <= ma; ++j)
        if (ia[j])
            ++mfit;
    if (mfit == 0)
        num_error("lfit: no parameters to be fitted");
    for (int j = 1; j <= mfit; ++j) {
        for (int k = 1; k <= mfit; ++k)
            covar[j][k] = 0.0;
        beta[j][1] = 0.0;
    }
    for (int i = 1; i <= ndat; ++i) {
        basis(x[i], afunc, ma);
        double ym = y[i];
        // The share of the held parameters is known, so it is taken off y and the fit explains
        // what remains.
        if (mfit < ma)
            for (int j = 1; j <= ma; ++j)
                if (!ia[j])
                    ym -= a[j] * afunc[j];
        const double sig2i = 1.0 / SquareOrZero(static_cast<float>(sig[i]));
        int row = 0;
        for (int l = 1; l <= ma; ++l) {
            if (!ia[l])
                continue;
            const double wt = afunc[l] * sig2i;
            ++row;
            int col = 0;
            // Free parameters are packed without gaps: with ia = 1, 0, 1 the third one uses row
            // and column 2. Just the lower triangle is summed here, as the matrix is symmetric;
            // gaussj needs it whole, so it is mirrored afterwards.
            for (int m = 1; m <= l; ++m)
                if (ia[m])
                    covar[row][++col] += wt * afunc[m];
            beta[row][1] += ym * wt;
        }
    }
    for (int j = 2; j <= mfit; ++j)
        for (int k = 1; k < j; ++k)
            covar[k][j] = covar[j][k];
    gaussj(covar, mfit, beta, 1);
    // gaussj left the solution in beta and the inverse in covar. j counts the packed results while
    // l walks the full parameter list.
    for (int j = 0, l = 1; l <= ma; ++l)
        if (ia[l])
            a[l] = beta[++j][1];
    chisq = 0.0;
    for (int i = 1; i <= ndat; ++i) {
        basis(x[i], afunc, ma);
        double sum = 0.0;
        for (int j = 1; j <= ma; ++j)
            sum += a[j] * afunc[j];
        chisq += SquareOrZero(static_cast<float>((y[i] - sum) / sig[i]));
    }
    covar_sort(covar, ma, ia, mfit);
}

// Solves a * x = b by Gauss-Jordan elimination with full pivoting: b is replaced by the m solution
// columns and a by its inverse. On a singular matrix it throws with both already partly changed.
void gaussj(Matrix &a, int n, Matrix &b, int m)
{
    IVector columnOf = ivector(1, n);
    IVector rowOf = ivector(1, n);
    IVector pivots = ivector(1, n);
    for (int j = 1; j <= n; ++j)
        pivots[j] = 0;
    for (int pass = 1; pass <= n; ++pass) {
        double largest = 0.0;
        int prow = 1;
        int pcol = 1;
        for (int j = 1; j <= n; ++j) {
            if (pivots[j] == 1)
                continue;
            for (int k = 1; k <= n; ++k)
                if (pivots[k] == 0 && std::fabs(a[j][k]) >= largest) {
                    largest = std::fabs(a[j][k]);
                    prow = j;
                    pcol = k;
                }
        }
        ++pivots[pcol];
        if (prow != pcol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[prow][l], a[pcol][l]);
            for (int l = 1; l <= m; ++l)
                std::swap(b[prow][l], b[pcol][l]);
        }
        rowOf[pass] = prow;
        columnOf[pass] = pcol;
        if (a[pcol][pcol] == 0.0)
            num_error("gaussj: Singular Matrix");
        const double inverse = 1.0 / a[pcol][pcol];
        // The pivot column is no longer needed, so the inverse is built in its place: 1 is stored
        // before the row is scaled, and 0 in the other rows once their factor is saved.
        a[pcol][pcol] = 1.0;
        for (int l = 1; l <= n; ++l)
            a[pcol][l] *= inverse;
        for (int l = 1; l <= m; ++l)
            b[pcol][l] *= inverse;
        for (int row = 1; row <= n; ++row) {
            if (row == pcol)
                continue;
            const double factor = a[row][pcol];
            a[row][pcol] = 0.0;
            for (int l = 1; l <= n; ++l)
                a[row][l] -= a[pcol][l] * factor;
            for (int l = 1; l <= m; ++l)
                b[row][l] -= b[pcol][l] * factor;
        }
    }
    // The row exchanges made during elimination left the inverse's columns out of order; undoing
    // them takes the reverse order.
    for (int l = n; l >= 1; --l)
        if (rowOf[l] != columnOf[l])
            for (int k = 1; k <= n; ++k)
                std::swap(a[k][rowOf[l]], a[k][columnOf[l]]);
}

void covar_sort(Matrix &covar, int ma, const IVector &ia, int mfit)
{
    for (int i = mfit + 1; i <= ma; ++i)
        for (int j = 1; j <= i; ++j)
            covar[i][j] = covar[j][i] = 0.0;
    // Spreads the packed block to the places of the free parameters, starting with the last so
    // that entries still to be moved are not disturbed. With ia = 1, 0, 1, row and column 2 trade
    // places with the zeroed 3, which leaves zeros for the held parameter 2.
    int k = mfit;
    for (int j = ma; j >= 1; --j) {
        if (!ia[j])
            continue;
        for (int i = 1; i <= ma; ++i)
            std::swap(covar[i][k], covar[i][j]);
        for (int i = 1; i <= ma; ++i)
            std::swap(covar[k][i], covar[j][i]);
        --k;
    }
}
