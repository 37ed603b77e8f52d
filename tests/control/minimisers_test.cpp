// Brent's and Powell's minimisers, checked against analytic minima and the
// box of admissible error rates.
#include "control/minimisers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// The box [lo, hi] for both coordinates.
void setbox(double lo, double hi) {
  for (int j = 1; j <= 2; ++j) {
    variables.rangeerrorrate(1, j) = lo;
    variables.rangeerrorrate(2, j) = hi;
  }
}

FArray<double, 1> vec(std::initializer_list<double> v) {
  FArray<double, 1> a;
  a.allocate(static_cast<std::int64_t>(v.size()));
  int i = 1;
  for (double x : v) a(i++) = x;
  return a;
}

// The two coordinate directions, as the columns of powell's direction set.
FArray<double, 2> unitdirections() {
  FArray<double, 2> xi;
  xi.allocate(2, 2);
  xi(1, 1) = 1.0;
  xi(2, 2) = 1.0;
  return xi;
}

// An objective that answers 1e100 outside the box, as the error-rate objective
// does, and records every point it is asked about.
struct Recorder {
  std::function<double(double, double)> f;
  std::vector<std::pair<double, double>> points;
  int boxed = 2;  // coordinates checked against the box
  Objective objective() {
    return [this](const FArray<double, 1>& x) {
      const double x1 = x(1), x2 = x.size() > 1 ? x(2) : 0.0;
      points.emplace_back(x1, x2);
      const auto& box = variables.rangeerrorrate;
      for (int j = 1; j <= std::min(boxed, static_cast<int>(x.size())); ++j)
        if (x(j) < box(1, j) || x(j) > box(2, j)) return 1e100;
      return f(x1, x2);
    };
  }
};

TEST(Brent, FindsMinimaFromEitherBracketOrder) {
  struct Case {
    const char* name;
    LineFunction f;
    double ax, bx, cx, xstar, fstar;
  };
  const std::vector<Case> cases = {
      {"parabola", [](double x) { return (x - 2) * (x - 2); }, 0.0, 1.0, 5.0, 2.0, 0.0},
      {"kink", [](double x) { return std::fabs(x - 2.0); }, 0.0, 1.0, 5.0, 2.0, 0.0},
      {"exponential", [](double x) { return std::exp(x) - 3.0 * x; }, -1.0, 0.5, 4.0, std::log(3.0),
       3.0 - 3.0 * std::log(3.0)},
      {"quartic", [](double x) { return std::pow(x + 1.5, 4) + 1.0; }, -3.0, -1.0, 0.0, -1.5, 1.0},
  };
  const double tol = 1e-4;
  for (const auto& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (reversed ? " reversed" : ""));
      int calls = 0;
      auto counted = [&](double x) {
        ++calls;
        return c.f(x);
      };
      double xmin = -99.0;
      const double fmin =
          reversed ? brent(c.cx, c.bx, c.ax, counted, tol, xmin) : brent(c.ax, c.bx, c.cx, counted, tol, xmin);
      // Brent stops once x lies within 2 (tol |x| + 1e-10) of every point of the bracket.
      const double bound = c.name[0] == 'q' ? 0.02 : 2.0 * (tol * std::fabs(c.xstar) + 1e-10);
      EXPECT_NEAR(xmin, c.xstar, bound);
      EXPECT_EQ(fmin, c.f(xmin));
      EXPECT_NEAR(fmin, c.fstar, std::max(1e-7, bound));
      EXPECT_LE(calls, 101);
    }
  }
  double xmin = 0.0;
  brent(
      0.0, 1.0, 5.0, [](double x) { return (x - 2) * (x - 2); }, 1e-4, xmin);
  EXPECT_NEAR(xmin, 2.0, 1e-4);
}

TEST(Brent, StopsAfterOneHundredIterationsWithTheBestPoint) {
  // A bracket far too wide for the tolerance: golden sections cannot close it
  // in 100 steps.
  std::vector<std::pair<double, double>> seen;
  auto f = [&](double x) {
    const double v = std::fabs(x - 3.0);
    seen.emplace_back(x, v);
    return v;
  };
  double xmin = 0.0;
  const double fmin = brent(-1e60, 0.0, 1e60, f, 1e-12, xmin);
  EXPECT_EQ(seen.size(), 101u);
  double best = seen.front().second;
  for (const auto& s : seen) best = std::min(best, s.second);
  EXPECT_EQ(fmin, best);
  EXPECT_EQ(f(xmin), fmin);
}

TEST(Linmin, StaysInTheBoxAndStartsAtThePoint) {
  struct Case {
    const char* name;
    std::vector<double> p, xi;
    std::function<double(double, double)> f;
    std::vector<double> pend;  // the constrained minimum along the line
    double tlo, thi;           // the steps allowed by the box
  };
  auto to = [](double a, double b) {
    return [a, b](double x1, double x2) { return (x1 - a) * (x1 - a) + (x2 - b) * (x2 - b); };
  };
  const std::vector<Case> cases = {
      {"inside", {0.01, 0.02}, {1.0, 0.0}, to(0.3, 0.1), {0.3, 0.02}, -0.01, 0.49},
      {"minimum beyond the upper bound", {0.01, 0.02}, {1.0, 0.0}, to(0.9, 0.1), {0.5, 0.02}, -0.01, 0.49},
      {"negative direction", {0.01, 0.02}, {-2.0, 0.0}, to(0.3, 0.1), {0.3, 0.02}, -0.245, 0.005},
      {"at the lower bound", {0.0, 0.02}, {1.0, 0.0}, to(0.3, 0.1), {0.3, 0.02}, 0.0, 0.5},
      {"diagonal limited by the second coordinate", {0.01, 0.02}, {1.0, 1.0}, to(0.9, 0.9), {0.49, 0.5}, -0.01, 0.48},
      // Counted, the second coordinate would cut the steps off at 0.1.
      {"a direction that hardly moves does not limit",
       {0.01, 0.5 - 1e-13},
       {1.0, 1e-12},
       to(0.3, 0.1),
       {0.3, 0.5},
       -0.01,
       0.49},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    variables = Variables{};
    setbox(0.0, 0.5);
    Recorder rec{c.f, {}, c.xi[1] == 1e-12 ? 1 : 2};
    const Objective obj = rec.objective();
    auto p = vec({c.p[0], c.p[1]});
    auto xi = vec({c.xi[0], c.xi[1]});
    double fret = 0.0;
    linmin(p, xi, 2, fret, obj);
    ASSERT_FALSE(rec.points.empty());
    EXPECT_EQ(rec.points.front(), std::make_pair(c.p[0], c.p[1]));  // the search starts at p
    for (const auto& [x1, x2] : rec.points) {
      const double t = (x1 - c.p[0]) / c.xi[0];
      EXPECT_GE(t, c.tlo - 1e-12);
      EXPECT_LE(t, c.thi + 1e-12);
    }
    EXPECT_NEAR(p(1), c.pend[0], 1e-4);
    EXPECT_NEAR(p(2), c.pend[1], 1e-4);
    // xi becomes the step actually taken and fret the objective at the new point.
    EXPECT_NEAR(xi(1), p(1) - c.p[0], 1e-15);
    EXPECT_NEAR(xi(2), p(2) - c.p[1], 1e-15);
    EXPECT_NEAR(xi(2), xi(1) / c.xi[0] * c.xi[1], 1e-15);  // still along the line
    EXPECT_EQ(fret, c.f(p(1), p(2)));
  }
}

TEST(Powell, DirectionOrder) {
  for (const std::int32_t order : {0, 1}) {
    SCOPED_TRACE(order);
    variables = Variables{};
    setbox(0.0, 0.5);
    Recorder rec{[](double x1, double x2) { return (x1 - 0.1) * (x1 - 0.1) + (x2 - 0.3) * (x2 - 0.3); }, {}};
    auto p = vec({0.4, 0.4});
    auto xi = unitdirections();
    std::int32_t iter = 0;
    double fret = 0.0;
    powell(order, p, xi, 2, 2, 1e-8, iter, fret, rec.objective());
    // After the start point, the first line search moves one coordinate only:
    // the first with order 0, the second otherwise.
    ASSERT_GT(rec.points.size(), 3u);
    EXPECT_EQ(rec.points[0], std::make_pair(0.4, 0.4));
    EXPECT_EQ(rec.points[1], std::make_pair(0.4, 0.4));
    std::size_t k = 2;
    bool moved = false;
    for (; k < rec.points.size(); ++k) {
      const auto [x1, x2] = rec.points[k];
      if (order == 0 && x2 != 0.4) break;
      if (order != 0 && x1 != 0.4) break;
      moved = moved || (order == 0 ? x1 != 0.4 : x2 != 0.4);
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(k, 4u);
    EXPECT_NEAR(p(1), 0.1, 1e-4);
    EXPECT_NEAR(p(2), 0.3, 1e-4);
  }
}

TEST(Powell, ConvergesToAnalyticMinima) {
  struct Case {
    const char* name;
    std::function<double(double, double)> f;
    double x1, x2;
  };
  const std::vector<Case> cases = {
      // Correlated quadratic: gradient zero at (0.1, 0.2).
      {"correlated",
       [](double a, double b) {
         const double u = a - 0.1, v = b - 0.2;
         return u * u + 2.0 * v * v + u * v;
       },
       0.1, 0.2},
      // Unconstrained minimum at x1 = -0.3: the box holds it at 0.
      {"on the boundary", [](double a, double b) { return (a + 0.3) * (a + 0.3) + (b - 0.2) * (b - 0.2); }, 0.0, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    variables = Variables{};
    setbox(0.0, 0.5);
    Recorder rec{c.f, {}};
    auto p = vec({0.45, 0.45});
    auto xi = unitdirections();
    std::int32_t iter = 0;
    double fret = 0.0;
    powell(0, p, xi, 2, 2, 1e-10, iter, fret, rec.objective());
    EXPECT_NEAR(p(1), c.x1, 1e-3);
    EXPECT_NEAR(p(2), c.x2, 1e-3);
    EXPECT_EQ(fret, c.f(p(1), p(2)));
    EXPECT_GE(iter, 1);
    EXPECT_LT(iter, 200);
  }
}

TEST(Powell, ConstantObjectiveReturnsAfterOneIteration) {
  variables = Variables{};
  setbox(0.0, 0.5);
  auto p = vec({0.2, 0.3});
  auto xi = unitdirections();
  std::int32_t iter = 0;
  double fret = 0.0;
  powell(1, p, xi, 2, 2, 1e-6, iter, fret, [](const FArray<double, 1>&) { return 7.5; });
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(fret, 7.5);
  EXPECT_NEAR(p(1), 0.2, 0.3);  // any point of the box is a minimum
  EXPECT_GE(p(1), 0.0);
  EXPECT_LE(p(2), 0.5);
}

TEST(Powell, StopsAfter200IterationsWithoutConvergence) {
  variables = Variables{};
  testing::TempDir dir;
  variables.fname = "X";
  variables.errmsg(1) = "a line left from earlier";
  setbox(0.0, 0.5);
  // Every evaluation is lower than all before it, so no iteration converges.
  double calls = 0.0;
  auto p = vec({0.2, 0.3});
  auto xi = unitdirections();
  std::int32_t iter = 0;
  double fret = 0.0;
  const std::string file = testing::errorfileof(
      [&] { powell(0, p, xi, 2, 2, 1e-6, iter, fret, [&](const FArray<double, 1>&) { return -(calls += 1.0); }); });
  EXPECT_EQ(file, "Program stopped in subroutine powell exceeding maximum iterations, dataset = X.\n");
  EXPECT_EQ(iter, 200);
}

// A caller that recovers on its own gets the flag instead of the stop.
TEST(Powell, ReportsTheIterationLimitToACallerThatAsksForIt) {
  variables = Variables{};
  testing::TempDir dir;
  setbox(0.0, 0.5);
  double calls = 0.0;
  auto p = vec({0.2, 0.3});
  auto xi = unitdirections();
  std::int32_t iter = 0;
  double fret = 0.0;
  bool limit = false;
  powell(
      0, p, xi, 2, 2, 1e-6, iter, fret, [&](const FArray<double, 1>&) { return -(calls += 1.0); }, &limit);
  EXPECT_TRUE(limit);
  EXPECT_EQ(iter, 200);
  EXPECT_FALSE(std::filesystem::exists("Vorpel2.ErrorMessage"));
  // A search that converges clears the flag.
  auto q = vec({0.2, 0.3});
  auto xj = unitdirections();
  powell(
      0, q, xj, 2, 2, 1e-6, iter, fret,
      [](const FArray<double, 1>& x) { return (x(1) - 0.1) * (x(1) - 0.1) + (x(2) - 0.2) * (x(2) - 0.2); }, &limit);
  EXPECT_FALSE(limit);
}

}  // namespace
}  // namespace vorpel
