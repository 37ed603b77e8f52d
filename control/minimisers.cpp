#include "control/minimisers.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// The line being minimised: start point, direction, coordinates in use and the
// objective, shared by linmin and f1dim; each thread has its own.
struct LineRecord {
  FArray<double, 1> pcom = farray_of<double, 1>(MAXLINECOORDS);
  FArray<double, 1> xicom = farray_of<double, 1>(MAXLINECOORDS);
  FArray<double, 1> xt;  // the point handed to the objective, 1..ncom
  std::int32_t ncom = 0;
  const Objective* func = nullptr;
};

LineRecord& linerecord() {
  thread_local LineRecord record;
  return record;
}

inline double sign(double a, double b) {
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// Abscissae closer than this count as equal.
constexpr double SAME = kTinyProb;

}  // namespace

double brent(double ax, double bx, double cx, const LineFunction& f, double tol, double& xmin) {
  constexpr int ITMAX = 100;
  constexpr double CGOLD = 0.381966;
  constexpr double ZEPS = 1e-10;
  double a = std::min(ax, cx);
  double b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double e = 0.0;
  double d = 0.0;
  double fx = f(x);
  double fw = fx, fv = fx;
  for (int iter = 1; iter <= ITMAX; ++iter) {
    const double xm = 0.5 * (a + b);
    const double tol1 = tol * std::fabs(x) + ZEPS;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      // Parabola through x, w and v.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = sign(tol1, xm - x);
        parabolic = true;
      }
    }
    if (!parabolic) {
      // Golden section into the larger segment.
      e = x >= xm ? a - x : b - x;
      d = CGOLD * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + sign(tol1, d);
    const double fu = f(u);
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || std::fabs(w - x) < SAME) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || std::fabs(v - x) < SAME || std::fabs(v - w) < SAME) {
        v = u;
        fv = fu;
      }
    }
  }
  xmin = x;
  return fx;
}

double f1dim(double x) {
  LineRecord& line = linerecord();
  assert(line.func != nullptr && "f1dim outside a line minimisation");
  for (std::int32_t j = 1; j <= line.ncom; ++j) line.xt(j) = line.pcom(j) + x * line.xicom(j);
  return (*line.func)(line.xt);
}

void linmin(FView<double> p, FView<double> xi, std::int32_t n, double& fret, const Objective& func) {
  constexpr double TOL = 1e-4;
  assert(n >= 1 && n <= MAXLINECOORDS && "linmin: 1 to 50 coordinates");
  LineRecord& line = linerecord();
  line.ncom = n;
  line.func = &func;
  if (!line.xt.allocated() || line.xt.size(1) != n) line.xt.reallocate(n);
  for (std::int32_t j = 1; j <= n; ++j) {
    line.pcom(j) = p(j);
    line.xicom(j) = xi(j);
  }
  // The steps t that keep p + t xi inside the box; coordinates that hardly
  // move do not limit the step, bounds that are not numbers are skipped.
  const auto& box = variables.rangeerrorrate;
  double ax = -1e100;
  double cx = 1e100;
  for (std::int32_t j = 1; j <= n; ++j) {
    double lower = 0.0;
    double upper = 0.0;
    if (xi(j) > 1e-10) {
      lower = (box(1, j) - p(j)) / xi(j);
      upper = (box(2, j) - p(j)) / xi(j);
    } else if (xi(j) < -1e-10) {
      lower = (box(2, j) - p(j)) / xi(j);
      upper = (box(1, j) - p(j)) / xi(j);
    } else {
      continue;
    }
    if (!std::isnan(lower)) ax = std::max(ax, lower);
    if (!std::isnan(upper)) cx = std::min(cx, upper);
  }
  // Start from the current point when it lies inside the range of steps.
  const double bx = ((ax > 0.0) != (cx > 0.0)) ? 0.0 : 0.5 * (ax + cx);
  double xmin = 0.0;
  fret = brent(ax, bx, cx, f1dim, TOL, xmin);
  line.func = nullptr;
  for (std::int32_t j = 1; j <= n; ++j) {
    xi(j) *= xmin;
    p(j) += xi(j);
  }
}

void linmin(FArray<double, 1>& p, FArray<double, 1>& xi, std::int32_t n, double& fret, const Objective& func) {
  linmin(view(p), view(xi), n, fret, func);
}

void powell(std::int32_t order, FArray<double, 1>& p, FArray<double, 2>& xi, std::int32_t n, std::int32_t np,
            double ftol, std::int32_t& iter, double& fret, const Objective& func, bool* limitreached) {
  constexpr std::int32_t ITMAX = 200;
  constexpr double TINY = 1e-25;
  assert(n >= 1 && n <= MAXLINECOORDS && n <= np && "powell: 1 to 50 coordinates");
  (void)np;
  FArray<double, 1> pt, ptt, xit;
  pt.allocate(n);
  ptt.allocate(n);
  xit.allocate(n);
  const FView<double> point = view(p, 1, n);

  if (limitreached != nullptr) *limitreached = false;
  fret = func(p);
  for (std::int32_t j = 1; j <= n; ++j) pt(j) = p(j);
  iter = 0;
  for (;;) {
    ++iter;
    const double fp = fret;
    std::int32_t ibig = 0;
    double del = 0.0;
    // One line minimisation along every direction; remember the largest decrease.
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t i = order == 0 ? k : n + 1 - k;
      const double fptt = fret;
      linmin(point, column(xi, i, n), n, fret, func);
      if (fptt - fret > del) {
        del = fptt - fret;
        ibig = i;
      }
    }
    if (2.0 * (fp - fret) <= ftol * (std::fabs(fp) + std::fabs(fret)) + TINY) return;
    if (iter == ITMAX) {
      if (limitreached != nullptr) {
        *limitreached = true;
        return;
      }
      variables.errmsg.fill("");
      stoponerror(1, "powell exceeding maximum iterations");
    }
    // The extrapolated point and the average direction of this iteration.
    for (std::int32_t j = 1; j <= n; ++j) {
      ptt(j) = 2.0 * p(j) - pt(j);
      xit(j) = p(j) - pt(j);
      pt(j) = p(j);
    }
    const double fptt = func(ptt);
    if (fptt < fp) {
      const double t =
          2.0 * (fp - 2.0 * fret + fptt) * (fp - fret - del) * (fp - fret - del) - del * (fp - fptt) * (fp - fptt);
      // ibig is 0 only when no direction lowered the objective, which the
      // convergence test has already caught for any sane tolerance.
      if (t < 0.0 && ibig > 0) {
        linmin(point, view(xit), n, fret, func);
        for (std::int32_t j = 1; j <= n; ++j) {
          xi(j, ibig) = xi(j, n);
          xi(j, n) = xit(j);
        }
      }
    }
  }
}

}  // namespace vorpel
