/*
 * Exercises the numerical routines on inputs whose answers can be worked out by hand: Fourier
 * transforms, smoothing, least squares, Gauss-Jordan elimination and the bounds of the vector
 * types. The transforms and fits count from 1, so float arrays carry an idle element 0, and
 * vectors and matrices are made with explicit bounds. The transforms, the smoothing and the
 * elimination overwrite their input, so expected values come from a formula or a separate copy.
 * Failures are thrown as ENumericalError and also reported on stderr, which the tests that provoke
 * them capture.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "runs/legacy/Numerics.h"

namespace {

// A float array used from index 1, as the transforms take it.
std::vector<float> OneBased(const std::vector<float> &samples)
{
    // One extra element shifts the data up, so that sample j lands at data[j + 1].
    std::vector<float> data(samples.size() + 1, 0.0f);
    std::copy(samples.begin(), samples.end(), data.begin() + 1);
    return data;
}

} // namespace

TEST(Numerics, RealTransformOfConstantHasOnlyTheZeroFrequencyTerm)
{
    // The second argument of fft_real is half the number of real samples: 4 for these 8. The first
    // term is the plain sum of the samples, 8 * 1.
    auto data = OneBased(std::vector<float>(8, 1.0f));
    fft_real(data, 4, 1);
    EXPECT_FLOAT_EQ(data[1], 8.0f);
    for (int i = 2; i <= 8; ++i)
        EXPECT_NEAR(data[i], 0.0f, 1e-6) << i;
    // Going forward and back scales by that same 4, so a caller who wants the samples themselves
    // has to divide by it.
    fft_real(data, 4, -1);
    for (int i = 1; i <= 8; ++i)
        EXPECT_NEAR(data[i], 4.0f, 1e-5) << "forward then inverse gives the samples times n, at " << i;
}

TEST(Numerics, RealTransformMatchesTheDiscreteTransform)
{
    // 16 samples of a cosine of frequency 3 and a sine of frequency 5, with an
    // offset: the terms come out at their frequencies with sums of N/2.
    constexpr int kN = 16;
    std::vector<float> samples(kN);
    for (int j = 0; j < kN; ++j)
        samples[j] = static_cast<float>(0.5 + std::cos(2 * std::numbers::pi * 3 * j / kN) +
                                        2.0 * std::sin(2 * std::numbers::pi * 5 * j / kN));
    auto data = OneBased(samples);
    fft_real(data, kN / 2, 1);
    // Reference: sum of x_j exp(+2 pi i j k / N), the transform's own sign.
    for (int k = 1; k < kN / 2; ++k) {
        // Term k keeps its real part at data[2k + 1] and its imaginary part at data[2k + 2], so k
        // = 3 is at 7 and 8, and k = 5 at 11 and 12.
        double re = 0, im = 0;
        for (int j = 0; j < kN; ++j) {
            re += samples[j] * std::cos(2 * std::numbers::pi * j * k / kN);
            im += samples[j] * std::sin(2 * std::numbers::pi * j * k / kN);
        }
        EXPECT_NEAR(data[2 * k + 1], re, 1e-4) << k;
        EXPECT_NEAR(data[2 * k + 2], im, 1e-4) << k;
    }
    // The offset gives 16 * 0.5 = 8, the cosine of amplitude 1 gives 16 / 2 = 8, and the sine of
    // amplitude 2 gives 2 * 16 / 2 = 16. The sine's term is positive because the transform's
    // exponent is.
    EXPECT_NEAR(data[1], 8.0, 1e-4);
    EXPECT_NEAR(data[7], 8.0, 1e-4);  // cosine at k = 3
    EXPECT_NEAR(data[12], 16.0, 1e-4); // sine at k = 5
}

TEST(Numerics, ComplexTransformOfAnImpulseIsFlatAndInvertsUnnormalised)
{
    std::vector<float> data(2 * 8 + 1, 0.0f);
    // Complex values lie in pairs from index 1, so x[j] has its real part at data[2j + 1]. An
    // impulse at x[1] turns into exp(2 pi i k / 8), whose magnitude is 1 at every k.
    data[3] = 1.0f; // x[1] = 1
    fft_complex(data, 8, 1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(data[2 * k + 1], std::cos(2 * std::numbers::pi * k / 8), 1e-6);
        EXPECT_NEAR(data[2 * k + 2], std::sin(2 * std::numbers::pi * k / 8), 1e-6);
    }
    // Here the round trip scales by the full n, from 1 to 8, where the real transform scales by
    // half its sample count.
    fft_complex(data, 8, -1);
    EXPECT_NEAR(data[3], 8.0f, 1e-5);
    EXPECT_NEAR(data[1], 0.0f, 1e-5);
}

TEST(Numerics, SmoothingKeepsAStraightLineAndDampsNoise)
{
    constexpr uint32_t kN = 50;
    // The work array takes its size from this call: 64, a power of two, for 50 points. Only the
    // first 50 elements hold samples and, unlike in the transforms, they start at index 0.
    const uint32_t m = FftSmoothSize(kN, 5.0f);
    EXPECT_EQ(m, 64u);
    std::vector<float> line(m, 0.0f);
    for (uint32_t i = 0; i < kN; ++i)
        line[i] = 3.0f + 0.5f * static_cast<float>(i);
    fft_smooth(line, kN, 5.0f);
    for (uint32_t i = 0; i < kN; ++i)
        EXPECT_NEAR(line[i], 3.0f + 0.5f * i, 1e-4) << i;

    // A slow sine survives, an alternating ripple on it is removed.
    std::vector<float> noisy(m, 0.0f);
    double ripple = 0;
    for (uint32_t i = 0; i < kN; ++i) {
        noisy[i] = static_cast<float>(10.0 * std::sin(std::numbers::pi * i / (kN - 1)) + ((i % 2) ? 1.0 : -1.0));
    }
    fft_smooth(noisy, kN, 5.0f);
    // Five points at either end are left out, so i runs from 5 to 44. The ripple goes in with size
    // 1 and must come out below 0.6 at its worst.
    for (uint32_t i = 5; i + 5 < kN; ++i) {
        const double slow = 10.0 * std::sin(std::numbers::pi * i / (kN - 1));
        ripple = std::max(ripple, std::fabs(noisy[i] - slow));
    }
    EXPECT_LT(ripple, 0.6);
}

TEST(Numerics, PowerSeriesBasis)
{
    DVector p = dvector(1, 3);
    poly_basis(0.0, p, 3);
    EXPECT_EQ(p[1], 1.0);
    EXPECT_EQ(p[2], 1.0);
    EXPECT_EQ(p[3], 1.0);
    // At x = 2 the three terms are 2 to the powers 0, 1 and 2.
    poly_basis(2.0, p, 3);
    EXPECT_EQ(p[1], 1.0);
    EXPECT_EQ(p[2], 2.0);
    EXPECT_EQ(p[3], 4.0);
}

TEST(Numerics, LeastSquaresRecoversAnExactLineAndParabola)
{
    constexpr int kPoints = 6;
    DVector x = dvector(1, kPoints), y = dvector(1, kPoints), sig = dvector(1, kPoints);
    for (int i = 1; i <= kPoints; ++i) {
        x[i] = i;
        y[i] = 2.0 - 0.5 * i; // y = 2 - 0.5 x
        sig[i] = 1.0;
    }
    DVector a = dvector(1, 2);
    IVector ia = ivector(1, 2);
    ia[1] = ia[2] = 1;
    Matrix covar = matrix(1, 2, 1, 2);
    // A sum of squares cannot be negative, so starting from -1 shows that lfit really writes its
    // result here.
    double chisq = -1;
    lfit(x, y, sig, kPoints, a, ia, 2, covar, chisq, poly_basis);
    EXPECT_NEAR(a[1], 2.0, 1e-12);
    EXPECT_NEAR(a[2], -0.5, 1e-12);
    EXPECT_NEAR(chisq, 0.0, 1e-20);

    // A fixed parameter keeps its value; the others fit around it.
    DVector q = dvector(1, 3);
    IVector iq = ivector(1, 3);
    // The first coefficient is held at 1.0, its true value in the curve below, so the other two
    // can still be found exactly. A 0 in iq marks it as fixed, and its covariance entries come
    // back as zero.
    q[1] = 1.0;
    iq[1] = 0;
    iq[2] = iq[3] = 1;
    for (int i = 1; i <= kPoints; ++i)
        y[i] = 1.0 + 3.0 * x[i] - 0.25 * x[i] * x[i];
    Matrix covar3 = matrix(1, 3, 1, 3);
    lfit(x, y, sig, kPoints, q, iq, 3, covar3, chisq, poly_basis);
    EXPECT_EQ(q[1], 1.0);
    EXPECT_NEAR(q[2], 3.0, 1e-10);
    EXPECT_NEAR(q[3], -0.25, 1e-10);
    EXPECT_EQ(covar3[1][1], 0.0);
    EXPECT_EQ(covar3[2][1], 0.0);
    EXPECT_GT(covar3[2][2], 0.0);
}

TEST(Numerics, FailuresThrowWithTheirMessages)
{
    testing::internal::CaptureStderr();
    DVector x = dvector(1, 3), y = dvector(1, 3), sig = dvector(1, 3), a = dvector(1, 2);
    IVector ia = ivector(1, 2);
    // With both flags at 0, no coefficient is left to fit, which lfit treats as an error.
    ia[1] = ia[2] = 0;
    Matrix covar = matrix(1, 2, 1, 2);
    double chisq = 0;
    try {
        lfit(x, y, sig, 3, a, ia, 2, covar, chisq, poly_basis);
        ADD_FAILURE() << "no error";
    } catch (const ENumericalError &e) {
        EXPECT_STREQ(e.what(), "lfit: no parameters to be fitted");
    }
    Matrix m = matrix(1, 2, 1, 2), b = matrix(1, 2, 1, 1);
    m[1][1] = 1;
    m[1][2] = 2;
    m[2][1] = m[2][2] = 0; // a zero row
    EXPECT_THROW(gaussj(m, 2, b, 1), ENumericalError);
    // This ends the capture, so it has to follow both failures for the text to hold both messages.
    const std::string banner = testing::internal::GetCapturedStderr();
    EXPECT_NE(banner.find("Numerical Recipes run-time error...\nlfit: no parameters to be fitted\n...now exiting to system...\n"),
              std::string::npos);
    EXPECT_NE(banner.find("gaussj: Singular Matrix\n"), std::string::npos);
}

TEST(Numerics, GaussJordanInvertsAndSolves)
{
    Matrix a = matrix(1, 3, 1, 3), b = matrix(1, 3, 1, 1);
    const double values[3][3] = {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}}; // needs pivoting
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r + 1][c + 1] = values[r][c];
    // Row by row: 2 * 2 + 1 = 5, 1 + 2 = 3 and 3 * 1 + 1 = 4. The first diagonal element is 0, so
    // elimination cannot simply start there.
    b[1][1] = 5; // solution x = (1, 2, 1)
    b[2][1] = 3;
    b[3][1] = 4;
    gaussj(a, 3, b, 1);
    EXPECT_NEAR(b[1][1], 1.0, 1e-12);
    EXPECT_NEAR(b[2][1], 2.0, 1e-12);
    EXPECT_NEAR(b[3][1], 1.0, 1e-12);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // By now gaussj has replaced a with its inverse, so the product uses the untouched
            // copy in values and must give the identity.
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += values[r][k] * a[k + 1][c + 1];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-12);
        }
}

TEST(Numerics, VectorsKeepTheirBounds)
{
    // The capture keeps the messages of the expected errors out of the test output.
    testing::internal::CaptureStderr();
    IVector v = ivector(1, 3);
    v[0] = 7; // the spare element in front
    v[3] = 9;
    EXPECT_EQ(v[0], 7);
    EXPECT_THROW(v[4], ENumericalError);
    // A vector that starts at 2 refuses index 1, whereas the one above, starting at 1, accepts
    // index 0.
    DVector d = dvector(2, 4);
    EXPECT_THROW(d[1], ENumericalError);
    testing::internal::GetCapturedStderr();
}
