// The motor quality probe: DC level and the 24 Hz / 28 Hz disturbance amplitudes of a torque record,
// measured with a Hann-windowed Goertzel filter; beside it a single-frequency Goertzel, the mean and an
// in-place radix-2 complex FFT.
#pragma once

#include <QList>
#include <complex>

// {DC level (mean of every sample), amplitude at 24 Hz, amplitude at 28 Hz}. The amplitudes use the first
// N samples, N the smallest power of two not below `length`, zero-padded. The window's gain is not
// compensated: a sine of amplitude A reads close to A / 2. Fewer than two points have no window: 0.
QList<float> GoertzelFFT(const QList<float>& samples, int rate, int length);

// The windowed amplitude at `frequency` over exactly N points; for a frequency below 1e-6 the zero-padded
// mean over N; 0 for an empty list, a rate or N below 1, a frequency not above 0, or N below 2 otherwise.
float goertzelDetect(const QList<float>& samples, int rate, int N, float frequency);

// Mean of every sample, summed in double precision; 0 for an empty list.
float computeDC(const QList<float>& samples);

// In place; the size must be a power of two. The forward transform uses the positive exponent, the
// inverse the negative one divided by n.
void cooleyTukeyFFT(QList<std::complex<float>>& data, bool inverse);
