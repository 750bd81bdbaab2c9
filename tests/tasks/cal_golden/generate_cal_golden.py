#!/usr/bin/python3
"""Golden vectors of the calibration mathematics, computed independently of the C++ code.

A second implementation of the motor-side table, the natural spline and the output-shaft table,
written from their description: every single-precision step in numpy float32 (one rounding per
operation, sums element by element in the stated order, never numpy's pairwise sum), every double
step in Python floats. The spline is cross-checked with scipy, the table cases assert which branch of
the computation they exercise.

    generate_cal_golden.py            writes the vector files next to this script
    generate_cal_golden.py --check    recomputes them and fails when a checked-in file differs

File format (one record per line): "case <name> <kind>", then "<type> <name> <values>" lines, then
"end". Types: f32 and f64 as hexadecimal bit patterns, u16/u32/i32 in decimal. A value "v*n" stands
for n copies of v.
"""

import argparse
import math
import os
import struct
import sys

import numpy as np
from scipy.interpolate import CubicSpline

F = np.float32
PI_F = F(3.1415927)
TWO_PI_F = F(6.2831855)
DEG = F(57.3)
HERE = os.path.dirname(os.path.abspath(__file__))

np.seterr(all="ignore")


# ---------------------------------------------------------------------------------------------
# Spline


def spline_bounds_sorted(x, y, left, v_left, right, v_right):
    """Slopes from the tridiagonal system, solved by forward elimination and back substitution."""
    n = len(x)
    sub = [0.0] * n
    diag = [0.0] * n
    sup = [0.0] * n
    rhs = [0.0] * n
    h0 = x[1] - x[0]
    if left == 0:  # parabolic end: m0 + m1 = 2 s0
        diag[0], sup[0] = 1.0, 1.0
        rhs[0] = (y[1] - y[0]) * 2 / (x[1] - x[0])
    elif left == 1:  # first derivative v
        diag[0] = 1.0
        rhs[0] = v_left
    else:  # second derivative v: 2 m0 + m1 = 3 s0 - h0 v/2
        diag[0], sup[0] = 2.0, 1.0
        rhs[0] = (y[1] - y[0]) * 3 / h0 - h0 * (v_left * 0.5)
    L = n - 1
    hl = x[L] - x[L - 1]
    if right == 0:
        sub[L], diag[L] = 1.0, 1.0
        rhs[L] = (y[L] - y[L - 1]) * 2 / (x[L] - x[L - 1])
    elif right == 1:
        diag[L] = 1.0
        rhs[L] = v_right
    else:
        sub[L], diag[L] = 1.0, 2.0
        rhs[L] = (y[L] - y[L - 1]) * 3 / hl + hl * (v_right * 0.5)
    for i in range(1, L):
        hb = x[i] - x[i - 1]
        ha = x[i + 1] - x[i]
        sub[i] = ha
        diag[i] = (x[i + 1] - x[i - 1]) * 2
        sup[i] = hb
        rhs[i] = (y[i] - y[i - 1]) * 3 / hb * ha + (y[i + 1] - y[i]) * 3 / ha * hb
    cp = [0.0] * n
    dp = [0.0] * n
    cp[0] = sup[0] / diag[0]
    dp[0] = rhs[0] / diag[0]
    for i in range(1, n):
        den = diag[i] - sub[i] * cp[i - 1]
        cp[i] = 0.0 if i == L else sup[i] / den
        dp[i] = (rhs[i] - sub[i] * dp[i - 1]) / den
    m = [0.0] * n
    m[L] = dp[L]
    for i in range(L - 1, -1, -1):
        m[i] = dp[i] - cp[i] * m[i + 1]
    a, b, c, d = [], [], [], []
    for j in range(L):
        h = x[j + 1] - x[j]
        a.append(y[j])
        b.append(m[j])
        c.append(((y[j + 1] - y[j]) * 3 / h - 2 * m[j] - m[j + 1]) / h)
        d.append(((y[j] - y[j + 1]) * 2 / h + m[j] + m[j + 1]) / (h * h))
    return {"x": list(x), "a": a, "b": b, "c": c, "d": d}


def spline_natural(x, y):
    pairs = sorted(zip(x, y))
    return spline_bounds_sorted([p[0] for p in pairs], [p[1] for p in pairs], 2, 0.0, 2, 0.0)


def spline_eval(s, q):
    x = s["x"]
    n = len(x)
    if n <= 1:
        return 0.0
    a, b, c, d = s["a"], s["b"], s["c"], s["d"]
    if q <= x[0]:
        return a[0]
    if q >= x[n - 1]:
        j = n - 2
        h = x[n - 1] - x[n - 2]
        return ((b[j] * h + a[j]) + (h * h) * c[j]) + math.pow(h, 3) * d[j]
    lo, hi = 0, n - 2
    while lo <= hi:
        mid = (lo + hi) // 2
        if x[mid] <= q < x[mid + 1]:
            t = q - x[mid]
            return ((b[mid] * t + a[mid]) + c[mid] * t * t) + t * (d[mid] * t * t)
        if x[mid] > q:
            hi = mid - 1
        else:
            lo = mid + 1
    return 0.0


def close(u, v, rel=1e-9):
    return abs(u - v) <= rel * max(1.0, abs(u), abs(v))


def check_against_scipy(s, bc):
    """Our coefficients against scipy's CubicSpline with the same end conditions."""
    x = np.array(s["x"])
    y = np.array(s["a"] + [spline_eval(s, s["x"][-1])])
    ref = CubicSpline(x, y, bc_type=bc)
    for j in range(len(s["a"])):
        for ours, power in ((s["b"][j], 2), (s["c"][j], 1), (s["d"][j], 0)):
            assert close(ours, ref.c[power, j], 1e-9), ("scipy disagrees", j, power, ours, ref.c[power, j])


# ---------------------------------------------------------------------------------------------
# Motor-side table


def unwrap_and_centre(theta, facts):
    """One monotonic turn of measured angles, centred on the nearest turn.

    Branches (facts["branch"]): "lifted" - at most one falling step, the angles after each are lifted
    by a turn (then negated when no step fell and exactly one rose); "lowered" - otherwise at most one
    rising step, the angles after each are lowered by a turn (negated after exactly one); "left
    alone" - steps both ways."""
    theta = list(theta)
    steps = [theta[j + 1] - theta[j] for j in range(255)]
    rising = sum(1 for s in steps if s > 0.0001)
    falling = sum(1 for s in steps if s < -0.0001)
    if falling <= 1:
        k = 0
        for j in range(255):
            if steps[j] < -0.0001:
                k += 1
            theta[j + 1] += k * 360.0
        negate = k != 1 and rising == 1
        facts["branch"] = "lifted and negated" if negate else "lifted"
        if negate:
            theta = [-t for t in theta]
    elif rising <= 1:
        k = 0
        for j in range(255):
            if steps[j] > 0.0001:
                k += 1
            theta[j + 1] -= k * 360.0
        negate = k == 1
        facts["branch"] = "lowered and negated" if negate else "lowered"
        if negate:
            theta = [-t for t in theta]
    else:
        facts["branch"] = "left alone"
    mean = 0.0
    for t in theta:
        mean += t * 0.00390625
    turns = round((mean - 180) / 360)  # Python rounds ties to even
    facts["turns"] = turns
    theta = [t - turns * 360.0 for t in theta]
    return theta


def motor_cal(refer, real, err, raw, npp):
    """refer/real/err: float32 lists, raw: ints. Returns (result dict, facts about the run)."""
    res = {"ok": 0, "lut": [F(0)] * 256, "eoffset": F(0), "moffset": F(0)}
    for name in ("refer", "real", "err", "compensation", "ripple", "ripple_smoothed", "compensated",
                 "real_offset", "refer_first"):
        res[name] = []
    facts = {}
    N = len(err)
    if npp == 0 or N == 0 or N < npp * 512 or len(raw) < npp * 256:
        return res, facts
    D = npp * 256
    a = list(refer[:2 * D])
    b = list(real[:2 * D])
    c = list(err[:2 * D])
    repaired = 0
    for j in range(1, 2 * D):
        delta = c[j] - c[0]
        if abs(delta) > F(3.2) and abs(c[j] - c[j - 1]) > F(6.0):
            c[j] = c[j] - F(6.28) if delta > F(0) else c[j] + F(6.28)
            repaired += 1
    facts["repaired"] = repaired
    res["refer"] = [v * DEG for v in a]
    res["real"] = [v * DEG for v in b]
    res["err"] = [v * DEG for v in c]
    avg = [(c[(i - 1) % D] + c[2 * D - 1 - i]) * F(0.5) for i in range(D)]
    total = F(0)
    Df = F(D)
    for v in avg:
        total = total + v / Df
    eoff = np.fmod(F(npp) * total, TWO_PI_F)
    if eoff < -PI_F:
        eoff = eoff + TWO_PI_F
    if eoff > PI_F:
        eoff = eoff - TWO_PI_F
    res["eoffset"] = eoff
    res["moffset"] = np.fmod(total, TWO_PI_F)
    # Moving average: element-wise over k, the 256 terms of each added in ascending j.
    avg_arr = np.array(avg, dtype=np.float32)
    ks = np.arange(D)
    ma_arr = np.zeros(D, dtype=np.float32)
    for off in range(-128, 128):
        ma_arr = ma_arr + avg_arr[(ks + off) % D] * F(0.00390625)
    ma = [F(v) for v in ma_arr]
    lo, hi = min(avg), max(avg)
    lift = F((float(hi) - float(lo)) * 0.5) - lo
    if lo > F(0):
        res["ripple"] = [(v + lift) * DEG for v in avg]
        res["ripple_smoothed"] = [(v + lift) * DEG for v in ma]
    else:
        res["ripple"] = [v * DEG for v in avg]
        res["ripple_smoothed"] = [v * DEG for v in ma]
    theta = []
    for i in range(256):
        t = float((-ma[i * npp]) / PI_F) * 180.0 + i * 1.40625
        if t > 360:
            t -= 360
        if t < -0.00001:
            t += 360
        theta.append(t)
    theta = unwrap_and_centre(theta, facts)
    X = theta + [t + 360 for t in theta] + [t + 720 for t in theta]
    Y = [i * 1.40625 for i in range(256)] + [i * 1.40625 + 360 for i in range(256)] + \
        [i * 1.40625 + 720 for i in range(256)]
    s = spline_natural(X, Y)
    if all(s["x"][i] < s["x"][i + 1] for i in range(767)):
        check_against_scipy(s, "natural")
        facts["scipy_checked"] = True
    offset_counts = ((total * F(0.5)) / PI_F) * F(16384.0)
    lut = []
    k_raw = []
    for i in range(256):
        q = i * 1.40625 + 360
        J = spline_eval(s, q)
        K = F((J - q) / 360 * 16384.0) - offset_counts
        k_raw.append(float(K))
        if K > F(8192):
            K = K - F(16384)
        if K < F(-8192):
            K = K + F(16384)
        lut.append(K)
    facts["k_above"] = sum(1 for k in k_raw if k > 8192)
    facts["k_below"] = sum(1 for k in k_raw if k < -8192)
    res["lut"] = lut
    res["compensation"] = list(lut)
    P = (F(180) * res["moffset"]) / PI_F
    for k in range(D):
        r = raw[k]
        i0 = (r >> 6) & 0xFF
        i1 = ((r >> 6) + 1) & 0xFF
        sc = F(r) * F(0.015625)
        f = sc - np.trunc(sc)
        v = ((f * (lut[i1] - lut[i0]) + lut[i0]) + F(r)) * F(360) * F(0.00006103515625) + P
        if v < F(0):
            v = v + F(360)
        if v > F(360):
            v = v - F(360)
        res["compensated"].append(v)
        w = b[k] * DEG + P
        if w > F(360):
            w = w - F(360)
        if w < F(0):
            w = w + F(360)
        res["real_offset"].append(w)
        res["refer_first"].append(a[k] * DEG)
    res["ok"] = 1
    return res, facts


def sweep_frames(npp, error_of, seed=None, noise=0.0, hysteresis=0.0, frames_extra=0):
    """The old stream: npp*512 samples; the second half visits the first half's positions backwards.
    error_of(position fraction 0..1) gives the error in radians at a position."""
    D = npp * 256
    rng = np.random.default_rng(seed) if seed is not None else None
    refer, real, err, raw = [], [], [], []
    for j in range(2 * D + frames_extra):
        pos = j if j < D else (2 * D - 1 - j) % D
        frac = pos / D
        e = error_of(frac) + (hysteresis if j >= D else -hysteresis)
        if rng is not None:
            e += rng.normal(0.0, noise)
        ref = F(2 * math.pi * frac)
        er = F(e)
        refer.append(ref)
        err.append(er)
        real.append(ref + er)
        raw.append(int(round(frac * 16384 + e / (2 * math.pi) * 16384)) & 0x3FFF)
    return refer, real, err, raw


def harmonics(npp, terms):
    def error_of(frac):
        return sum(amp * math.sin(order * 2 * math.pi * frac + phase) for order, amp, phase in terms)
    return error_of


def motor_cases():
    cases = []

    def add(name, npp, frames, expect=None, **facts_expected):
        refer, real, err, raw = frames
        res, facts = motor_cal(refer, real, err, raw, npp)
        if expect is not None:
            expect(res, facts)
        for key, value in facts_expected.items():
            assert facts.get(key) == value, (name, key, facts.get(key), value)
        cases.append((name, npp, refer, real, err, raw, res, facts))

    zero = lambda frac: 0.0
    const = lambda e: (lambda frac: e)

    # Default results.
    add("npp_zero", 0, sweep_frames(1, zero), lambda r, f: r["ok"] == 0 or fail("npp 0"))
    add("empty_frames", 1, ([], [], [], []), lambda r, f: r["ok"] == 0 or fail("empty"))
    short = [v[:511] for v in sweep_frames(1, zero)]
    add("too_few_frames", 1, short, lambda r, f: r["ok"] == 0 or fail("short"))

    def near_zero_lut(r, f):
        assert r["ok"] == 1 and max(abs(float(v)) for v in r["lut"]) < 0.05, max(abs(float(v)) for v in r["lut"])

    add("npp1_zero_error", 1, sweep_frames(1, zero),
        lambda r, f: (near_zero_lut(r, f), r["eoffset"] == 0 and r["moffset"] == 0 or fail("offsets")),
        branch="lifted", turns=0)
    for e in (0.3, -0.3):
        def check(r, f, e=e):
            near_zero_lut(r, f)
            assert abs(float(r["eoffset"]) - e) < 1e-6 and abs(float(r["moffset"]) - e) < 1e-6
        add("npp1_constant_error_%+.1f" % e, 1, sweep_frames(1, const(e)), check, branch="lifted",
            turns=1 if e > 0 else 0)
    add("npp4_constant_0.5", 4, sweep_frames(4, const(0.5)),
        lambda r, f: r["eoffset"] == np.fmod(F(4) * r["moffset"], TWO_PI_F) or fail("eoffset 2.0"))
    add("npp4_constant_1.0", 4, sweep_frames(4, const(1.0)),
        lambda r, f: abs(float(r["eoffset"]) - (4.0 - 2 * math.pi)) < 1e-5 or fail("eoffset wrap"))
    add("npp2_surplus_frames", 2, sweep_frames(2, harmonics(2, [(2, 0.05, 0.3)]), frames_extra=77),
        lambda r, f: len(r["refer"]) == 1024 or fail("surplus"))

    # Sweeps with harmonics of the pole pairs and of the turn, seeded noise and hysteresis.
    for npp, seed in ((1, 11), (2, 12), (4, 14), (7, 17), (21, 21)):
        terms = [(npp, 0.04, 0.2), (2 * npp, 0.015, 1.1), (1, 0.02, 0.7), (3, 0.006, 2.0)]
        add("sweep_npp%d" % npp, npp, sweep_frames(npp, harmonics(npp, terms), seed, 0.002, 0.003),
            lambda r, f: r["ok"] == 1 or fail("sweep"))

    # The angle error wraps by 2*pi in the stream: the repair takes the jumps back.
    def wrapping(frac):
        e = 3.0 + 0.5 * math.sin(2 * math.pi * frac)
        return e - 2 * math.pi if e > math.pi else e
    add("wrap_repair", 2, sweep_frames(2, wrapping), lambda r, f: f["repaired"] > 0 or fail("no repair"),
        branch="lifted", turns=1)

    # A measured angle that goes back and forth several times is left as it is; the other ways
    # through the unwrap need angle curves that no stream of this size can produce (the moving
    # average smooths them away) and are given to the unwrap directly (unwrap_cases).
    add("unwrap_left_alone", 4, sweep_frames(4, lambda frac: 2.9 * math.sin(2 * math.pi * 3 * frac)), branch="left alone")
    # A constant error e > 0: theta_0 drops below 0, is lifted by a turn, which makes one
    # falling step; the unwrap lifts the rest by a turn and the centring takes it off again.

    # Table values beyond +-8192 counts fold back by one turn.
    def beyond(r, f):
        assert f["k_above"] + f["k_below"] > 0, f
        assert all(-8192 <= float(v) <= 8192 for v in r["lut"])
    # A mean error near +-pi: the centring picks the other turn, every K lies a turn away and folds.
    for name, e in (("table_beyond_minus_half_turn", 3.14), ("table_beyond_plus_half_turn", -3.16)):
        add(name, 2, sweep_frames(2, lambda frac, e=e: e + 0.05 * math.sin(2 * math.pi * frac)), beyond)
    return cases


def fail(what):
    raise AssertionError(what)


def unwrap_cases():
    cases = []

    def add(name, theta, branch, turns):
        facts = {}
        out = unwrap_and_centre(theta, facts)
        assert facts["branch"] == branch and facts["turns"] == turns, (name, facts)
        cases.append((name, theta, out, facts))

    add("rising_one_wrap", [(100 + 1.40625 * i) % 360 for i in range(256)], "lifted", 0)
    add("flat_one_rise_negated", [50.0 if i < 100 else 60.0 for i in range(256)], "lifted and negated", -1)
    add("falling_no_wrap", [300.0 - 1.0 * i for i in range(256)], "lowered", 0)
    add("falling_one_wrap_negated", [(100 - 1.40625 * i) % 360 for i in range(256)], "lowered and negated", 0)
    add("zigzag_left_alone", [180 + (20.0 if i % 2 else -20.0) + 0.1 * i for i in range(256)], "left alone", 0)
    add("tie_half_rounds_to_even_0", [360.0] * 256, "lifted", 0)
    add("tie_one_and_a_half_rounds_to_2", [720.0] * 256, "lifted", 2)
    add("tie_minus_half_rounds_to_0", [0.0] * 256, "lifted", 0)
    add("tie_minus_one_and_a_half_rounds_to_minus_2", [-360.0] * 256, "lifted", -2)
    return cases


# ---------------------------------------------------------------------------------------------
# Output-shaft table


def out_cal(E, R, npp, gear):
    res = {"ok": 0, "table": [0] * 4096, "mapped": [], "values": [], "npp": 0, "gear_ratio": 0}
    facts = {}
    n = len(E)
    if gear == 0 or n == 0 or len(R) == 0:
        return res, facts
    if n < 4095 * gear + 1 or len(R) < n:
        return res, facts
    res["npp"], res["gear_ratio"] = npp, gear
    u = list(E)
    for j in range(1, n):
        delta = u[j] - u[0]
        if abs(delta) > F(3.2) and abs(u[j] - u[j - 1]) > F(6.0):
            u[j] = F(float(u[j]) - 6.28318530718) if delta > F(0) else F(float(u[j]) + 6.28318530718)
    k, low = 0, F(0)
    for j in range(n):
        if R[j] < low:
            low, k = R[j], j
    facts["start"] = k
    w = u[k:] + u[:k]
    b = w[0]
    table = [0] * 4096
    idx = []
    facts["below"] = facts["above"] = facts["collisions"] = facts["dropped"] = 0
    for j in range(4096):
        s = w[j * gear]
        p = float(j) - float((s - b) * F(4096.0)) / 6.28318530718
        if p < 0:
            p += 4095
            facts["below"] += 1
        elif p > 4095:
            p -= 4095
            facts["above"] += 1
        if not (-2147483648.0 < p < 2147483648.0):
            idx.append(None)
            continue
        i = int(math.trunc(p)) & 0xFFFF
        facts.setdefault("index", {})[j] = i
        idx.append(i)
        if i <= 4095:
            if table[i] != 0:
                facts["collisions"] += 1
            table[i] = j
        else:
            facts["dropped"] += 1
    fills = 0
    for j in range(1, 4096):
        if table[j] == 0 and table[j - 1] != 0:
            table[j] = table[j - 1]
            fills += 1
    facts["fills"] = fills
    for j in range(4096):
        if idx[j] is not None and idx[j] <= 4095:
            res["mapped"].append(F(table[idx[j]]))
        res["values"].append(F(table[j]))
    res["table"] = table
    res["ok"] = 1
    return res, facts


def out_inputs(gear, error_of, real_low_at=None, seed=None, noise=0.0, count=None):
    """Errors and measured angles of an output-shaft sweep, constant within each gear step."""
    n = count if count is not None else 4095 * gear + 1
    rng = np.random.default_rng(seed) if seed is not None else None
    E, R = [], []
    e = 0.0
    for j in range(n):
        step = j // gear
        if j % gear == 0:
            e = error_of(step / 4096.0) + (rng.normal(0.0, noise) if rng is not None else 0.0)
        E.append(F(e))
        R.append(F(0.001 * step))
    if real_low_at is not None:
        R[real_low_at] = F(-0.5)
    return E, R


def out_cases():
    cases = []

    def add(name, npp, gear, E, R, check=None):
        res, facts = out_cal(E, R, npp, gear)
        if check is not None:
            check(res, facts)
        cases.append((name, npp, gear, E, R, res, facts))

    zero = lambda frac: 0.0

    def identity(r, f):
        assert r["table"] == list(range(4096)) and [float(v) for v in r["mapped"]] == list(range(4096)), f

    add("gear0_no_J", 21, 0, *out_inputs(1, zero), lambda r, f: r["ok"] == 0 or fail("gear 0"))
    add("empty", 21, 1, [], [], lambda r, f: r["ok"] == 0 or fail("empty"))
    add("too_few_samples", 21, 6, *out_inputs(6, zero, count=4095 * 6), lambda r, f: r["ok"] == 0 or fail("short"))
    E, R = out_inputs(1, zero)
    add("fewer_real_than_err", 21, 1, E, R[:-1], lambda r, f: r["ok"] == 0 or fail("short R"))
    add("gear1_zero_error", 21, 1, *out_inputs(1, zero), identity)
    add("gear1_constant_error", 21, 1, *out_inputs(1, lambda frac: 0.7), identity)
    E, R = out_inputs(1, zero, real_low_at=100)
    add("gear1_rotated", 21, 1, E, R, lambda r, f: f["start"] == 100 or fail("rotation"))
    # A small slope: positions drift past samples, so some collide and others stay empty.
    add("gear6_collisions_and_gaps", 14, 6, *out_inputs(6, lambda frac: 0.02 * math.sin(6 * math.pi * frac), seed=7, noise=0.0005),
        lambda r, f: (f["collisions"] > 0 and f["fills"] > 0) or fail(f))
    # An error that ramps down moves early positions past 4095 and late ones below 0.
    add("gear36_below_and_above", 21, 36, *out_inputs(36, lambda frac: 0.01 * math.sin(2 * math.pi * frac) - 0.02 * frac, seed=36, noise=0.002),
        lambda r, f: (f["below"] > 0 and f["above"] > 0) or fail(f))
    # Sample 1 lands at p = -3.5 (index 4091), sample 4095 at p = 4099 (index 4).
    E, R = out_inputs(1, zero)
    E[1] = F(4.5 * 6.28318530718 / 4096)
    E[4095] = F(-4.0 * 6.28318530718 / 4096)

    def wrap_both_ways(r, f):
        assert f["index"][1] == 4091 and f["index"][4095] == 4, (f["index"][1], f["index"][4095])
        assert r["table"][4] == 4095  # a later sample overwrites an earlier one
    add("gear1_p_below_0_and_above_4095", 21, 1, E, R, wrap_both_ways)
    add("gear1_wraps", 7, 1, *out_inputs(1, lambda frac: 3.0 if frac < 0.5 else -3.2),
        lambda r, f: r["ok"] == 1 or fail("wraps"))
    return cases


# ---------------------------------------------------------------------------------------------
# Spline cases


def spline_cases():
    cases = []
    s = spline_natural([2.0, 0.0, 1.0], [4.0, 0.0, 1.0])
    # Slopes (0.5, 2, 3.5) solve 2m0 + m1 = 3, m0 + 4m1 + m2 = 12, m1 + 2m2 = 9 (to the last rounding).
    expected = {"x": [0.0, 1.0, 2.0], "a": [0.0, 1.0], "b": [0.5, 2.0], "c": [0.0, 1.5], "d": [0.5, -0.5]}
    assert all(close(u, v, 1e-15) for key in expected for u, v in zip(s[key], expected[key])), s
    cases.append(("natural_three_points", 2, 0.0, 2, 0.0, [2.0, 0.0, 1.0], [4.0, 0.0, 1.0], s, True))
    rng = np.random.default_rng(5)
    x = sorted(float(v) for v in rng.uniform(-10, 10, 40))
    y = [float(v) for v in rng.normal(0, 3, 40)]
    s = spline_natural(x, y)
    check_against_scipy(s, "natural")
    cases.append(("natural_random_40", 2, 0.0, 2, 0.0, x, y, s, True))
    shuffled = list(zip(x, y))
    rng.shuffle(shuffled)
    xs = [p[0] for p in shuffled]
    ys = [p[1] for p in shuffled]
    cases.append(("natural_unsorted_40", 2, 0.0, 2, 0.0, xs, ys, spline_natural(xs, ys), True))
    cases.append(("natural_two_points", 2, 0.0, 2, 0.0, [0.0, 2.0], [1.0, 5.0], spline_natural([0.0, 2.0], [1.0, 5.0]), True))
    for name, left, vl, right, vr, bc in (
            ("first_derivative", 1, 0.75, 1, -1.25, ((1, 0.75), (1, -1.25))),
            ("second_derivative", 2, 0.4, 2, -0.9, ((2, 0.4), (2, -0.9))),
            ("second_derivative_alt", 3, 0.4, 3, -0.9, ((2, 0.4), (2, -0.9))),
            ("mixed_first_second", 1, 2.0, 3, 1.5, ((1, 2.0), (2, 1.5)))):
        s = spline_bounds_sorted(x, y, left, vl, right, vr)
        check_against_scipy(s, bc)
        cases.append((name, left, vl, right, vr, x, y, s, False))
    s = spline_bounds_sorted(x, y, 0, 0.0, 0, 0.0)
    for j in (0, len(s["d"]) - 1):  # parabolic ends: no cubic term on the end segments
        assert abs(s["d"][j]) <= 1e-9 * max(1.0, abs(s["c"][j]), abs(s["b"][j])), s["d"][j]
    cases.append(("parabolic", 0, 0.0, 0, 0.0, x, y, s, False))
    return cases


# ---------------------------------------------------------------------------------------------
# Writing


def bits32(v):
    return "%08x" % int(np.array(v, dtype=np.float32).view(np.uint32))


def bits64(v):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", float(v)))[0]


def tokens(values):
    out = []
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        out.append(values[i] if j - i == 1 else "%s*%d" % (values[i], j - i))
        i = j
    return " ".join(out)


def line(kind, name, values):
    fmt = {"f32": bits32, "f64": bits64}.get(kind, lambda v: "%d" % v)
    return "%s %s %s".rstrip() % (kind, name, tokens([fmt(v) for v in values])) + "\n"


def motor_text():
    out = ["# Motor-side calibration: inputs and the expected result of each case.\n"]
    for name, npp, refer, real, err, raw, res, facts in motor_cases():
        out.append("case %s motor\n" % name)
        out.append("# %s\n" % ", ".join("%s=%s" % kv for kv in sorted(facts.items())))
        out.append(line("u32", "npp", [npp]))
        out.append(line("f32", "refer", refer))
        out.append(line("f32", "real", real))
        out.append(line("f32", "err", err))
        out.append(line("u16", "raw", raw))
        out.append(line("u32", "expect.ok", [res["ok"]]))
        out.append(line("f32", "expect.lut", res["lut"]))
        out.append(line("f32", "expect.eoffset", [res["eoffset"]]))
        out.append(line("f32", "expect.moffset", [res["moffset"]]))
        for key in ("refer", "real", "err", "compensation", "ripple", "ripple_smoothed", "compensated",
                    "real_offset", "refer_first"):
            out.append(line("f32", "expect." + key, res[key]))
        out.append("end\n")
    return "".join(out)


def unwrap_text():
    out = ["# Unwrap and centring of the measured angles of the 256 table positions.\n"]
    for name, theta, result, facts in unwrap_cases():
        out.append("case %s unwrap\n" % name)
        out.append("# %s\n" % ", ".join("%s=%s" % kv for kv in sorted(facts.items())))
        out.append(line("f64", "theta", theta))
        out.append(line("f64", "expect.theta", result))
        out.append("end\n")
    return "".join(out)


def out_text():
    out = ["# Output-shaft calibration: inputs and the expected result of each case.\n"]
    for name, npp, gear, E, R, res, facts in out_cases():
        out.append("case %s out\n" % name)
        shown = {k: v for k, v in facts.items() if k != "index"}
        out.append("# %s\n" % ", ".join("%s=%s" % kv for kv in sorted(shown.items())))
        out.append(line("u32", "npp", [npp]))
        out.append(line("u32", "gear_ratio", [gear]))
        out.append(line("f32", "err", E))
        out.append(line("f32", "real", R))
        out.append(line("u32", "expect.ok", [res["ok"]]))
        out.append(line("u32", "expect.npp", [res["npp"]]))
        out.append(line("u32", "expect.gear_ratio", [res["gear_ratio"]]))
        out.append(line("u16", "expect.table", res["table"]))
        out.append(line("f32", "expect.mapped", res["mapped"]))
        out.append(line("f32", "expect.values", res["values"]))
        out.append("end\n")
    return "".join(out)


def spline_text():
    out = ["# Cubic splines: knots, values, end conditions and the expected coefficients.\n",
           "# natural=1: through InterpolateNatural (unsorted input allowed); else the sorted form.\n"]
    for name, left, vl, right, vr, x, y, s, natural in spline_cases():
        out.append("case %s spline\n" % name)
        out.append(line("u32", "natural", [1 if natural else 0]))
        out.append(line("i32", "left", [left]))
        out.append(line("f64", "left_value", [vl]))
        out.append(line("i32", "right", [right]))
        out.append(line("f64", "right_value", [vr]))
        out.append(line("f64", "x", x))
        out.append(line("f64", "y", y))
        for key in ("x", "a", "b", "c", "d"):
            out.append(line("f64", "expect." + key, s[key]))
        probes = [s["x"][0] - 1.0, s["x"][0]] + [(s["x"][i] + s["x"][i + 1]) / 2 for i in range(len(s["x"]) - 1)] + \
                 [s["x"][-1], s["x"][-1] + 1.0]
        out.append(line("f64", "q", probes))
        out.append(line("f64", "expect.value", [spline_eval(s, q) for q in probes]))
        out.append("end\n")
    return "".join(out)


FILES = {"motor_cal.golden": motor_text, "unwrap.golden": unwrap_text, "out_cal.golden": out_text, "spline.golden": spline_text}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the checked-in files")
    parser.add_argument("--dir", default=HERE, help="folder of the vector files")
    args = parser.parse_args()
    status = 0
    for file_name, make in FILES.items():
        text = make()
        path = os.path.join(args.dir, file_name)
        if args.check:
            with open(path) as f:
                if f.read() != text:
                    print("%s differs from what the generator computes now" % path)
                    status = 1
        else:
            with open(path, "w") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
