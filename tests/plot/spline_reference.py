#!/usr/bin/env python3
"""Reference values of the natural cubic spline for cubic_spline_test.cpp, computed exactly with
fractions from the second-derivative form (moments M, M0 = Mn = 0), independent of the slope form the
code solves. Prints the C++ table the test holds."""
from fractions import Fraction as F

X = [F(0), F(7, 10), F(3, 2), F(3), F(16, 5), F(5)]
Y = [F(1), F(-3, 10), F(2), F(1, 2), F(4, 5), F(-1)]
AT = [F(-1), F(0), F(1, 4), F(7, 10), F(1), F(2), F(31, 10), F(4), F(5), F(6)]


def solve(A, b):
    n = len(b)
    A = [row[:] + [b[i]] for i, row in enumerate(A)]
    for k in range(n):
        p = next(i for i in range(k, n) if A[i][k] != 0)
        A[k], A[p] = A[p], A[k]
        for i in range(n):
            if i != k and A[i][k] != 0:
                f = A[i][k] / A[k][k]
                A[i] = [a - f * c for a, c in zip(A[i], A[k])]
    return [A[i][n] / A[i][i] for i in range(n)]


n = len(X)
h = [X[i + 1] - X[i] for i in range(n - 1)]
d = [(Y[i + 1] - Y[i]) / h[i] for i in range(n - 1)]
A = [[F(0)] * n for _ in range(n)]
b = [F(0)] * n
A[0][0] = A[n - 1][n - 1] = F(1)
for i in range(1, n - 1):
    A[i][i - 1], A[i][i], A[i][i + 1] = h[i - 1], 2 * (h[i - 1] + h[i]), h[i]
    b[i] = 6 * (d[i] - d[i - 1])
M = solve(A, b)


def s(x):
    if x <= X[0]:
        return Y[0]
    if x >= X[-1]:
        return Y[-1]
    i = max(k for k in range(n - 1) if X[k] <= x)
    hi = h[i]
    return (M[i] * (X[i + 1] - x) ** 3 / (6 * hi) + M[i + 1] * (x - X[i]) ** 3 / (6 * hi)
            + (Y[i] / hi - M[i] * hi / 6) * (X[i + 1] - x) + (Y[i + 1] / hi - M[i + 1] * hi / 6) * (x - X[i]))


integral = sum((Y[i] + Y[i + 1]) * h[i] / 2 - (M[i] + M[i + 1]) * h[i] ** 3 / 24 for i in range(n - 1))
for x in AT:
    print("      {%r, %.17g}," % (float(x), float(s(x))))
print("  integral %.17g" % float(integral))
