#!/usr/bin/env python3
"""Derives the expected permutations of sorting_test.cpp.

A separate transcription of the index quicksort (median of three, straight
insertion below 7 elements, the larger piece stacked); texts compare as if
filled up with blanks. Run once; its output was pasted into the test.
"""

def qindex(keys, lt, gt, presorted_check=True):
    n = len(keys); arr = [None] + keys
    indx = list(range(n + 1))
    if n < 2: return indx[1:]
    if presorted_check and all(not lt(arr[j+1], arr[j]) for j in range(1, n)):
        return indx[1:]
    M = 7; stack = [0]*60; js = 0; l = 1; ir = n
    while True:
        if ir - l < M:
            for j in range(l+1, ir+1):
                t = indx[j]; a = arr[t]; i = j-1
                while i >= l:
                    if not gt(arr[indx[i]], a): break
                    indx[i+1] = indx[i]; i -= 1
                indx[i+1] = t
            if js == 0: return indx[1:]
            ir = stack[js]; l = stack[js-1]; js -= 2
        else:
            k = (l+ir)//2
            indx[k], indx[l+1] = indx[l+1], indx[k]
            if gt(arr[indx[l]], arr[indx[ir]]): indx[l], indx[ir] = indx[ir], indx[l]
            if gt(arr[indx[l+1]], arr[indx[ir]]): indx[l+1], indx[ir] = indx[ir], indx[l+1]
            if gt(arr[indx[l]], arr[indx[l+1]]): indx[l], indx[l+1] = indx[l+1], indx[l]
            i = l+1; j = ir; t = indx[l+1]; a = arr[t]
            while True:
                i += 1
                while lt(arr[indx[i]], a): i += 1
                j -= 1
                while gt(arr[indx[j]], a): j -= 1
                if j < i: break
                indx[i], indx[j] = indx[j], indx[i]
            indx[l+1] = indx[j]; indx[j] = t
            js += 2
            if ir-i+1 >= j-l:
                stack[js] = ir; stack[js-1] = i; ir = j-1
            else:
                stack[js] = j-1; stack[js-1] = l; l = i

num_lt = lambda x, y: x < y
num_gt = lambda x, y: x > y
def pad(a, b):
    L = max(len(a), len(b)); return a.ljust(L), b.ljust(L)
txt_lt = lambda x, y: (lambda p: p[0] < p[1])(pad(x, y))
txt_gt = lambda x, y: (lambda p: p[0] > p[1])(pad(x, y))

cases = {
 "ties16": [3,1,2,3,1,2,3,1,2,3,1,2,3,1,2,0.5],
 "few_distinct": [2,2,1,2,2,1,1,2,2,1,2],
 "reverse10": [10,9,8,7,6,5,4,3,2,1],
 "mixed": [0.5,-1.0,7.25,0.5,3.0,3.0,-1.0,2.0,9.0,0.5,1e-3,3.0,-2.5,0.5,8.0,3.0,0.0,-1.0,4.0,0.5],
}
for name, keys in cases.items():
    print(name, qindex(keys, num_lt, num_gt))
texts = ["b", "a ", "a", "c  ", "b ", "ab", "a b", " a", "a", "b", "ab ", "B"]
print("texts", qindex(texts, txt_lt, txt_gt, False))
print("three", qindex(["b", "a ", "a"], txt_lt, txt_gt, False))
import random
rng = random.Random(5)
keys = [float(rng.randrange(6)) for _ in range(40)]
print("rand40", keys)
print("rand40idx", qindex(keys, num_lt, num_gt))
