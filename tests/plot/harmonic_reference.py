#!/usr/bin/env python3
"""Reference values for harmonic_analysis_test.cpp: the Hann-windowed single-bin transform written as its
direct sum |sum w[i] x[i] exp(-j w i)| / (N/2) (not the Goertzel recursion the code runs), the means, and
a direct DFT for the FFT cases. Standard library only, double precision. Prints what the test holds."""
import cmath
import math

RATE = 1000


def hann(n):
    return [0.5 * (1 - math.cos(2 * math.pi * i / (n - 1))) for i in range(n)]


def amplitude(x, n, f):
    w = hann(n)
    om = 2 * math.pi * f / RATE
    s = sum(w[i] * (x[i] if i < len(x) else 0.0) * cmath.exp(-1j * om * i) for i in range(n))
    return abs(s) / (n / 2)


def sine(n, f, a, dc=0.0):
    return [dc + a * math.sin(2 * math.pi * f * i / RATE) for i in range(n)]


CASES = {
    "sine24_a2_1024": (sine(1024, 24, 2.0), 1024),
    "dc3_sine28_1024": (sine(1024, 28, 0.5, 3.0), 1024),
    "const1_1024": ([1.0] * 1024, 1024),
    "sine24_a2_1000": (sine(1000, 24, 2.0), 1000),
    "mixed_2048_len1024": (sine(1024, 24, 1.0) + [5.0] * 1024, 1024),
}
for name, (x, length) in CASES.items():
    n = 1
    while n < length:
        n *= 2
    print("%s: mean %.9g a24 %.9g a28 %.9g" % (name, sum(x) / len(x), amplitude(x, n, 24), amplitude(x, n, 28)))

# Forward transform with the positive exponent, inverse with the negative one divided by n.
data = [complex(math.cos(0.3 * k) + 0.25 * k, math.sin(0.7 * k)) for k in range(8)]
fwd = [sum(data[k] * cmath.exp(2j * math.pi * k * m / 8) for k in range(8)) for m in range(8)]
print("fft8 forward: " + ", ".join("{%.9gf, %.9gf}" % (v.real, v.imag) for v in fwd))
