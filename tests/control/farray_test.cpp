// Arrays and their views: integer indices only, views made by view() and
// column(), and in checked builds views that notice their array's storage
// being replaced.
#include "control/farray.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorpel {
namespace {

// Whether a(i...) compiles.
template <typename A, typename... I>
concept indexable = requires(A& a, I... i) {
  // A is deduced with its const, so the const types below test the read-only index operator.
  a(i...);
};

static_assert(indexable<FArray<double, 1>, int>);
// Integer types may be mixed between dimensions.
static_assert(indexable<const FArray<double, 2>, std::int64_t, short>);
static_assert(!indexable<FArray<double, 1>, double>, "a(1.7) must not compile");
static_assert(!indexable<const FArray<double, 1>, float>);
static_assert(!indexable<FArray<double, 2>, int, double>);
static_assert(indexable<FView<double>, std::int64_t>);
static_assert(!indexable<FView<double>, double>);
static_assert(!indexable<FView2<double>, int, double>);

#ifndef VORPEL_BOUNDS_CHECK
// Unchecked views are a pointer and their bounds, nothing more.
static_assert(sizeof(FView<double>) == sizeof(double*) + 2 * sizeof(std::int64_t));
static_assert(sizeof(FView2<double>) == sizeof(double*) + 4 * sizeof(std::int64_t));
#endif

// Element i holds the value i, so a value read through a view tells which element it came from.
// The name is what the checked builds put in their error messages.
FArray<double, 1> counted(const char* name, int n) {
  FArray<double, 1> a(name);
  a.allocate(n);
  for (int i = 1; i <= n; ++i) a(i) = i;
  return a;
}

// A view made from a start and a length is renumbered from 1: start 4 and length 3 cover a(4) to
// a(6), so part(2) is a(5) and writing it changes the array.
TEST(FView, ViewAndColumnIndexAsDocumented) {
  FArray<double, 1> a = counted("a", 10);
  const FView<double> part = view(a, 4, 3);
  EXPECT_EQ(part.lbound(), 1);
  EXPECT_EQ(part.ubound(), 3);
  EXPECT_EQ(part(1), 4.0);
  EXPECT_EQ(part(3), 6.0);
  part(2) = -5.0;
  EXPECT_EQ(a(5), -5.0);
  EXPECT_EQ(view(a).size(), 10);

  FArray<int, 2> t("t");
  t.allocate(Bounds(0, 2), Bounds(-1, 1));
  for (int j = -1; j <= 1; ++j)
    for (int i = 0; i <= 2; ++i) t(i, j) = 10 * j + i;
  // A column keeps the lower bound of the first dimension, here 0, unlike a part view. With t(i,
  // j) = 10 * j + i, column 1 holds 10, 11 and 12.
  const FView<const int> col = column(std::as_const(t), 1);
  EXPECT_EQ(col.lbound(), 0);
  EXPECT_EQ(col(0), 10);
  EXPECT_EQ(col(2), 12);
  // Only the first two elements are asked for; they have indices 0 and 1, so the upper bound is 1.
  EXPECT_EQ(column(t, -1, 2).ubound(), 1);

  FArray<int, 3> cube("cube");
  cube.allocate(2, 3, Bounds(0, 1));
  cube(2, 3, 1) = 7;
  // Fixes the last index at 1, which leaves a 2 by 3 plane of the cube.
  const FView2<int> plane = column(cube, 1);
  EXPECT_EQ(plane.ubound(1), 2);
  EXPECT_EQ(plane.ubound(2), 3);
  EXPECT_EQ(plane(2, 3), 7);

  // Viewing an array without storage is allowed and gives a view that reports itself as not
  // associated.
  FArray<double, 1> none;
  EXPECT_FALSE(view(none).associated());
}

// What may happen to an array while a view of it is kept, and whether the view
// is still good afterwards.
TEST(FView, ViewsOfReplacedStorageFailWithTheArraysName) {
#ifndef VORPEL_BOUNDS_CHECK
  GTEST_SKIP() << "views are checked only with VORPEL_BOUNDS_CHECK";
#endif
  // A change is stale-making when it replaces storage, even if the new bounds are the same;
  // writing elements in place leaves views good.
  struct Case {
    const char* what;
    std::function<void(FArray<double, 1>&)> change;
    bool stillgood;
  };
  const Case cases[] = {
      {"reallocated", [](FArray<double, 1>& a) { a.reallocate(20); }, false},
      {"reallocated with the same bounds", [](FArray<double, 1>& a) { a.reallocate(10); }, false},
      {"freed", [](FArray<double, 1>& a) { a.deallocate(); }, false},
      {"freed and allocated again", [](FArray<double, 1>& a) { a.deallocate(), a.allocate(10); }, false},
      {"assigned", [](FArray<double, 1>& a) { a = counted("other", 10); }, false},
      {"filled", [](FArray<double, 1>& a) { a.fill(3.0); }, true},
      {"written", [](FArray<double, 1>& a) { a(2) = 1.0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FArray<double, 1> a = counted("frequencies", 10);
    // Both views are taken before the change. Their message must name frequencies even after an
    // array called other has been assigned to a.
    const FView<double> whole = view(a);
    const FView<const double> part = view(std::as_const(a), 2, 3);
    c.change(a);
    if (c.stillgood) {
      EXPECT_NO_THROW(whole(1));
      EXPECT_NO_THROW(part(3));
      continue;
    }
    // Tries a writable and a read-only view, since both have to notice the change.
    for (const auto& use :
         {std::function<void()>([&] { (void)whole(1); }), std::function<void()>([&] { (void)part(1); })}) {
      try {
        use();
        ADD_FAILURE() << "a stale view was read";
      } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("frequencies"), std::string::npos) << e.what();
      }
    }
    // A view made now sees the new storage.
    if (a.allocated()) {
      EXPECT_NO_THROW(view(a)(1));
    }
  }
}

// Moving an array hands its storage on, so views made from the old object stay good until the new
// owner is destroyed. The view variables are declared outside the arrays' scopes to outlive them.
TEST(FView, AViewFollowsItsArrayWhenMovedAndFailsWhenDestroyed) {
#ifndef VORPEL_BOUNDS_CHECK
  GTEST_SKIP() << "views are checked only with VORPEL_BOUNDS_CHECK";
#endif
  FView<double> kept;
  {
    FArray<double, 1> a = counted("scratch", 4);
    kept = view(a);
    FArray<double, 1> moved = std::move(a);
    EXPECT_EQ(kept(4), 4.0);
    FView2<double> plane;
    {
      FArray<double, 3> cube("cube");
      cube.allocate(2, 2, 2);
      plane = column(cube, 2);
      EXPECT_NO_THROW(plane(1, 1));
    }
    EXPECT_THROW(plane(1, 1), std::logic_error);
  }
  EXPECT_THROW(kept(1), std::logic_error);
}

TEST(FArray, CheckedBuildsRefuseASecondAllocateAndOutOfBoundsViews) {
#ifndef VORPEL_BOUNDS_CHECK
  GTEST_SKIP() << "checked only with VORPEL_BOUNDS_CHECK";
#endif
  FArray<double, 1> a = counted("locusorder", 5);
  try {
    a.allocate(6);
    ADD_FAILURE() << "allocated twice";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("locusorder"), std::string::npos);
  }
  // Start 4 with length 3 would reach element 6 of 5. Bounds errors are out_of_range, while the
  // second allocate above is a logic_error.
  EXPECT_THROW(view(a, 4, 3), std::out_of_range);
  EXPECT_THROW(view(a, 0, 1), std::out_of_range);
  FArray<int, 2> t("t");
  t.allocate(3, 2);
  EXPECT_THROW(column(t, 3), std::out_of_range);
  EXPECT_THROW(column(t, 1, 4), std::out_of_range);
  EXPECT_THROW(view(a)(6), std::out_of_range);
}

// A size test is the guard of a loop over an array that may not exist yet:
// an array never allocated has no elements in any dimension, as a released one.
TEST(FArray, NeverAllocatedAndReleasedArraysHaveNoElements) {
  FArray<int, 2> never("never");
  FArray<int, 2> released("released");
  released.allocate(3, 4);
  released.deallocate();
  for (const FArray<int, 2>* a : {&never, &released}) {
    SCOPED_TRACE(a == &never ? "never allocated" : "released");
    EXPECT_FALSE(a->allocated());
    for (int d = 1; d <= 2; ++d) {
      EXPECT_EQ(a->size(d), 0);
      EXPECT_EQ(a->lbound(d), 1);
      // Bounds of 1 and 0 make a loop from lbound to ubound run zero times, with no separate test
      // for allocation.
      EXPECT_EQ(a->ubound(d), 0);
    }
    EXPECT_EQ(a->size(), 0u);
  }
}

}  // namespace
}  // namespace vorpel
