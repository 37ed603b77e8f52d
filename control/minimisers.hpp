// Derivative-free minimisers: Brent's one-dimensional method and Powell's
// direction-set method, whose line minimisation stays inside the box of
// admissible error rates `variables.rangeerrorrate`.
//
// The objective of powell is passed in by its caller (the result stage binds
// its error-rate objective); one minimisation at a time per thread, since the
// line record is shared between linmin and f1dim.
//
// Processes: any; each process minimises on its own.
#pragma once

#include <cstdint>
#include <functional>

#include "control/farray.hpp"

namespace vorpel {

// A function of one real, minimised by brent.
using LineFunction = std::function<double(double)>;
// An objective of a point x(1..n), minimised by powell.
using Objective = std::function<double(const FArray<double, 1>&)>;

// Most coordinates a line minimisation can handle.
inline constexpr std::int32_t MAXLINECOORDS = 50;

// Minimum of f bracketed by ax, bx, cx (bx between the others, f(bx) below
// f(ax) and f(cx)) to relative tolerance tol: xmin receives the abscissa, the
// result is f(xmin).
double brent(double ax, double bx, double cx, const LineFunction& f, double tol, double& xmin);

// Minimises func from p along xi inside the box rangeerrorrate: xi becomes the
// step taken, p the new point, fret the objective there.
void linmin(FView<double> p, FView<double> xi, std::int32_t n, double& fret, const Objective& func);
void linmin(FArray<double, 1>& p, FArray<double, 1>& xi, std::int32_t n, double& fret, const Objective& func);

// The objective at p + x xi of the line being minimised.
double f1dim(double x);

// Powell's method from p with the directions in the columns of xi (updated in
// place), taken in increasing order when order is 0 and decreasing otherwise.
// Stops the program after 200 iterations without reaching ftol, unless the
// caller passes limitreached: then that flag is set and powell returns with
// the point reached, leaving the recovery to the caller.
void powell(std::int32_t order, FArray<double, 1>& p, FArray<double, 2>& xi, std::int32_t n, std::int32_t np,
            double ftol, std::int32_t& iter, double& fret, const Objective& func, bool* limitreached = nullptr);

}  // namespace vorpel
