#!/usr/bin/env python3
"""Estimated speed-up of dealing whole move evaluations to processes.

Reads the trace of a serial search written by bench/mpideal (one line per
iteration: Tmr, iteration_us, engine_us, passed, screen_us) and replays it under two
schemes of speculative evaluation at P processes:

rounds    every process runs the iterations (all but the engine) and records
          each full evaluation as a job; job k goes to process k mod P; after P
          jobs, or at a sync point (every 100th iteration, a temperature's
          end), the processes exchange the outcomes (one collective of c us).
          A round lasts as long as its busiest process. At the first passed
          job every process goes back to the round's start and runs the
          iterations up to that job again (without the engine: its values are
          handed over), and the next round starts after it.
pipeline  a bound that no scheme of this kind beats: no round barrier, no
          cost to go back; between two passed jobs every process runs all the
          iterations and its share of the jobs, and the next stretch cannot
          start before the passed job's outcome is known.

The serial time is the sum of the iteration times. Prints, per temperature
and for the whole trace: iterations, the share that reach the engine, the
share of those that pass, the time per iteration, the engine's share of it,
and the speed-ups.

screen=job counts the partial screen's time as the job's: what the schemes
would give if the acceptance bound were drawn before the screen, so that the
screen's outcome no longer decides the random stream (a change of the chain).
screen=ahead deals the screen with its move's evaluation as one job too, but
keeps the chain: the screen's outcome decides whether the bound is drawn, so
the processes run ahead as if every screen rejected, and a job whose screen
passed goes back as a passed one does.
outside=F and engine=F scale the iterations' own time and the engine's time
(what a faster move stage or a faster engine would leave).

  bench/mpideal.py TRACE [procs="2 4 8"] [collective=37] [outside=1] [engine=1] [screen=job|ahead]
"""
import sys


def readtrace(path, fo=1.0, fe=1.0, screen=""):
    its = []
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) != 5:
                continue  # a line cut off when the run was stopped
            d, e, ps, sc = float(p[1]), max(float(p[2]), 0.0), int(p[3]), float(p[4])
            if screen == "ahead" and sc > 0.0 and e > 0.0:
                ps = 1
            if screen in ("job", "ahead"):
                e += sc
            its.append((int(p[0]), fo * (d - e) + fe * e, fe * e, ps))
    return its


def rounds(its, P, c):
    t = 0.0
    i, n = 0, len(its)
    while i < n:
        outside, load, k, j = 0.0, [0.0] * P, 0, i
        passed, upto = None, 0.0
        while j < n:
            tmr, d, job, ps = its[j]
            outside += d - job
            if job > 0.0:
                load[k % P] += job
                k += 1
                if ps and passed is None:
                    passed, upto = j, outside
            j += 1
            if k == P or (j < n and (j % 100 == 0 or its[j][0] != tmr)):
                break
        t += outside + max(load) + c
        if passed is None:
            i = j
        else:
            t += upto
            i = passed + 1
    return t


def pipeline(its, P, c):
    t = 0.0
    i, n = 0, len(its)
    while i < n:
        outside, load, k, j, known = 0.0, [0.0] * P, 0, i, 0.0
        while j < n:
            tmr, d, job, ps = its[j]
            outside += d - job
            j += 1
            if job > 0.0:
                load[k % P] += job
                k += 1
                if ps:
                    known = outside + job + c
                    break
        t += max(max(outside + x for x in load), known)
        i = j
    return t


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    procs, c, fo, fe, screen = [2, 4, 8], 37.0, 1.0, 1.0, ""
    for a in sys.argv[2:]:
        key, _, value = a.partition("=")
        if key == "procs":
            procs = [int(x) for x in value.split()]
        elif key == "collective":
            c = float(value)
        elif key == "outside":
            fo = float(value)
        elif key == "engine":
            fe = float(value)
        elif key == "screen" and value in ("job", "ahead"):
            screen = value
        else:
            sys.exit("unknown argument " + a)
    its = readtrace(sys.argv[1], fo, fe, screen)
    groups = sorted(set(x[0] for x in its))
    head = f"{'Tmr':>4} {'iters':>8} {'engine/it':>9} {'pass/job':>8} {'us/it':>7} {'engine%':>7}"
    for P in procs:
        head += f" {'rnd' + str(P):>6} {'pipe' + str(P):>6}"
    print(head)
    for g in groups + ["all"]:
        sub = [x for x in its if g == "all" or x[0] == g]
        jobs = sum(1 for x in sub if x[2] > 0.0)
        serial = sum(x[1] for x in sub)
        line = (f"{g:>4} {len(sub):>8} {jobs / len(sub):>9.3f} {sum(x[3] for x in sub) / max(jobs, 1):>8.3f}"
                f" {serial / len(sub):>7.1f} {100.0 * sum(x[2] for x in sub) / serial:>7.1f}")
        for P in procs:
            line += f" {serial / rounds(sub, P, c):>6.2f} {serial / pipeline(sub, P, c):>6.2f}"
        print(line)


if __name__ == "__main__":
    main()
