#!/usr/bin/env python3
"""Derives the expected random streams of random_test.cpp and random_mpitest.cpp.

A separate transcription of the generators: exact integer arithmetic with
truncating division, single precision emulated by rounding every operation
through a 4-byte float. Run once; its output was pasted into the tests.
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def i32(x):
    x &= 0xffffffff
    return x - (1 << 32) if x >= (1 << 31) else x


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Ran2:
    IM1, IM2, IA1, IA2, IQ1, IQ2, IR1, IR2 = 2147483563, 2147483399, 40014, 40692, 53668, 52774, 12211, 3791
    IMM1 = IM1 - 1
    NDIV = 1 + IMM1 // 32
    AM = 1.0 / IM1
    RNMX = 0.99999988

    def __init__(self, idum3):
        self.idum3, self.idum2, self.iy, self.iv = idum3, 123456789, 0, [0] * 33

    def step1(self):
        k = tdiv(self.idum3, self.IQ1)
        self.idum3 = self.IA1 * (self.idum3 - k * self.IQ1) - k * self.IR1
        if self.idum3 < 0:
            self.idum3 += self.IM1

    def __call__(self):
        if self.idum3 <= 0:
            self.idum3 = max(-self.idum3, 1)
            self.idum2 = self.idum3
            for j in range(40, 0, -1):
                self.step1()
                if j <= 32:
                    self.iv[j] = self.idum3
            self.iy = self.iv[1]
        self.step1()
        k = tdiv(self.idum2, self.IQ2)
        self.idum2 = self.IA2 * (self.idum2 - k * self.IQ2) - k * self.IR2
        if self.idum2 < 0:
            self.idum2 += self.IM2
        j = 1 + tdiv(self.iy, self.NDIV)
        self.iy = self.iv[j] - self.idum2
        self.iv[j] = self.idum3
        if self.iy < 1:
            self.iy += self.IMM1
        return min(self.AM * self.iy, self.RNMX)


class Ran1:
    def __init__(self, idum):
        self.idum, self.ix, self.iy, self.am = idum, -1, -1, None

    def __call__(self):
        if self.idum <= 0 or self.iy < 0:
            self.am = f32(f32(1.0 - 2.0 ** -24) / f32(2147483647.0))
            self.iy = i32((888889999 ^ abs(self.idum)) | 1)
            self.ix = i32(777755555 ^ abs(self.idum))
            self.idum = abs(self.idum) + 1
        u = self.ix & 0xffffffff
        u ^= (u << 13) & 0xffffffff
        u ^= u >> 17
        u ^= (u << 5) & 0xffffffff
        self.ix = i32(u)
        k = tdiv(self.iy, 127773)
        self.iy = 16807 * (self.iy - k * 127773) - 2836 * k
        if self.iy < 0:
            self.iy += 2147483647
        n = ((self.ix ^ self.iy) & 2147483647) | 1
        return f32(self.am * f32(float(n)))


def gammln(x):
    tmp = x + 5.5
    tmp = (x + 0.5) * math.log(tmp) - tmp
    ser = 1.000000000190015
    y = x
    for c in (76.18009172947146, -86.50532032941677, 24.01409824083091, -1.231739572450155,
              0.001208650973866179, -0.000005395239384953):
        y += 1
        ser += c / y
    return tmp + math.log(2.5066282746310005 * ser / x)


class Deviates:
    def __init__(self, idum):
        self.r = Ran1(idum)
        self.iset, self.gset = 0, 0.0
        self.oldm, self.g, self.sq, self.alxm = -1.0, 0.0, 0.0, 0.0
        self.draws = 0

    def u(self):
        self.draws += 1
        return self.r()

    def gasdev(self):
        if self.iset:
            self.iset = 0
            return self.gset
        while True:
            x1 = f32(f32(2.0 * self.u()) - 1.0)
            x2 = f32(f32(2.0 * self.u()) - 1.0)
            rsq = f32(f32(x1 * x1) + f32(x2 * x2))
            if rsq < 1.0 and abs(rsq) >= f32(1e-10):
                break
        fac = f32(math.sqrt(f32(f32(-2.0 * f32(math.log(rsq))) / rsq)))
        self.gset, self.iset = f32(x1 * fac), 1
        return f32(x2 * fac)

    def poidev(self, xm):
        xm = f32(xm)
        new = abs(f32(xm - self.oldm)) > f32(1e-6)
        if xm < 12.0:
            if new:
                self.oldm, self.g = xm, f32(math.exp(-xm))
            em, t = -1.0, 1.0
            while True:
                em += 1.0
                t = f32(t * self.u())
                if not t > self.g:
                    return em
        if new:
            self.oldm = xm
            self.sq = f32(math.sqrt(f32(2.0 * xm)))
            self.alxm = f32(math.log(xm))
            self.g = f32(f32(xm * self.alxm) - gammln(f32(xm + 1.0)))
        while True:
            while True:
                y = f32(math.tan(f32(f32(3.1415927) * self.u())))
                em = f32(f32(self.sq * y) + xm)
                if not em < 0:
                    break
            em = float(math.trunc(em))
            t = f32(f32(self.alxm * em) - gammln(f32(em + 1.0)) - self.g)
            if t < -87.0:
                continue
            t = f32(f32(f32(0.9) * f32(1.0 + f32(y * y))) * f32(math.exp(t)))
            if self.u() > t:
                continue
            return em


if __name__ == '__main__':
    for seed in [0, 77, -77, 1, 2147483647]:
        m = abs(seed) if seed != 0 else 12345
        r = Ran2(-m)
        print('ran2', seed, [repr(r()) for _ in range(5)])
        # Seeds whose per-process offset passes 2^31 - 1 are folded by the program; not derived here.
        for t in [t for t in (0, 1, 2) if m + 5 * t <= 2147483647]:
            q = Ran1(-(m + 5 * t))
            print('  ran1', seed, 'process', t, [repr(q()) for _ in range(5)])
    for idum, k in [(-12345, 6), (-2, 4)]:
        d = Deviates(idum)
        print('gasdev', idum, [repr(d.gasdev()) for _ in range(k)], 'uniforms', d.draws, 'next', repr(d.r()))
    d = Deviates(-12345)
    print('poidev 3.5', [d.poidev(3.5) for _ in range(10)])
    d = Deviates(-12345)
    print('poidev mixed', [d.poidev(m) for m in [20.0, 5.0, 20.0, 11.99, 12.0, 150.0, 20.0, 0.5]],
          'uniforms', d.draws, 'next', repr(d.r()))
    s, bits = 234533, []
    for _ in range(40):
        nb = ((s >> 17) ^ (s >> 4) ^ (s >> 1) ^ s) & 1
        s = ((s << 1) | nb) & 0xffffffff
        bits.append(nb)
    print('irbit1', ''.join(map(str, bits)))
