// Effective population size from sibship frequencies and from heterozygote
// excess, and the ".Ne" file.
#include "results/effectivesize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "results/results.hpp"

namespace vorpel {

namespace {

// Cumulative Poisson(2) distribution at k = 0..11, and 1.01 closing the table.
constexpr std::array<double, 13> kFamilySizeCdf{0.13533528, 0.40600585, 0.67667642, 0.85712346, 0.94734698,
                                                0.98343639, 0.99546619, 0.99890328, 0.99976255, 0.9999535,
                                                0.99999169, 0.99999863, 1.01};

// 0.975 quantiles of Student's t for 1..50 degrees of freedom.
constexpr std::array<float, 50> kStudentT{
    12.71f, 4.303f, 3.182f, 2.776f, 2.571f, 2.447f, 2.365f, 2.306f, 2.262f, 2.228f, 2.201f, 2.179f, 2.160f,
    2.145f, 2.131f, 2.120f, 2.110f, 2.101f, 2.093f, 2.086f, 2.080f, 2.074f, 2.069f, 2.064f, 2.060f, 2.056f,
    2.052f, 2.048f, 2.045f, 2.042f, 2.040f, 2.037f, 2.035f, 2.032f, 2.030f, 2.028f, 2.026f, 2.024f, 2.023f,
    2.021f, 2.020f, 2.018f, 2.017f, 2.015f, 2.014f, 2.013f, 2.012f, 2.011f, 2.010f, 2.009f};

constexpr double kNoLog = -1e300;

// Zero and negative arguments also give kNoLog: an alpha that makes a genotype probability
// negative counts as impossible instead of yielding NaN.
double guardedlog(double x) {
  return x <= 1e-300 ? kNoLog : std::log(x);
}

// Number of unordered pairs among n.
std::int64_t pairs(std::int64_t n) {
  // 0 and 1 both give 0, so empty and one-offspring families add no pairs; 4 gives 6.
  return n * (n - 1) / 2;
}

// Per-locus genotype counts of the diploid offspring: codominant loci the
// homozygotes of each allele (1..n) and the heterozygotes (n + 1); dominant
// loci the two phenotypes.
FArray<FArray<std::int64_t, 1>, 1> genotypecounts() {
  const auto& v = variables;
  FArray<FArray<std::int64_t, 1>, 1> counts{"counts"};  // counts(l)(k): genotype class k at locus l
  counts.allocate(v.numloci);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    auto& c = counts(l);
    // At least three classes, so that the dominant codes 1 and 2 always have a slot.
    c.allocate(std::max(n, 2) + 1);
    if (n < 1) continue;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      if (v.offploid(i) == 1) continue;
      std::int16_t g = 0;
      getgtype(g, v.indivgtype2(l), i, n, v.l23g);
      if (g <= 0) continue;
      // At a dominant locus every code above 1 falls into class 2.
      if (v.dominantmarker(l) == 1)
        ++c(std::min<std::int32_t>(g, 2));
      else if (g > v.maxobsnumallele)
        ++c(n + 1);
      else
        ++c(g);
    }
  }
  return counts;
}

}  // namespace

// The range is tested on the rounded double before the cast, since converting an out-of-range
// double to an integer is undefined. Infinities are caught by the same two tests.
std::int32_t roundsaturate(double x, std::int32_t nansentinel) {
  if (std::isnan(x)) return nansentinel;
  const double r = std::round(x);
  if (r >= 2147483647.0) return kInfiniteNe;
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Ne is the reciprocal of f, a weighted share of sib pairs among the e pairs left after taking out
// v offspring. With two sexes, diploids, alpha 0, 100 offspring, v = 0 and t = u = 50: e = 4950, f
// = 0.25 * 100 / 4950 = 0.00505 and Ne = 198.
std::int32_t nevalue(std::int64_t t, std::int64_t u, double alpha, std::int32_t v) {
  const auto& var = variables;
  if (t == 0 && u == 0) return kInfiniteNe;
  const double nv = static_cast<double>(var.smplsize) - v;
  const double e = 0.5 * nv * (nv - 1.0);
  // No pair of offspring outside the parents: nothing to scale by.
  if (!(e > 0.0)) return kInfiniteNe;
  const double a = alpha;
  const double tu = static_cast<double>(t + u);
  double f = 0.0;
  if (var.numsex == 1) {
    // h selects the formula: alpha 1/3 gives h = 0.5 and alpha 9/11 gives 0.9. At alpha -1 the
    // division gives minus infinity, which takes the first branch, where the factor a + 1 makes f
    // zero and Ne infinite.
    const double h = 2.0 * a / (a + 1.0);
    if (h <= 0.5) {
      f = tu * (a + 1.0) * 0.25 / e;
    } else if (h <= 0.9) {
      // d is measured from the lower end of the interval of h, here 0 to 0.4 and in the last
      // branch from 0.9 upwards.
      const double d = h - 0.5;
      f = (6.0 * d * d + (1.05 - 2.0 * d) - 5.0 * d * d * d - 15.0 * d * d * d * d) * tu * 0.25 / e;
    } else {
      const double d = h - 0.9;
      f = (0.5 - d - 35.0 * d * d + 300.0 * d * d * d - 200.0 * d * d * d * d) * tu * 0.25 / e;
    }
  } else if (var.haplodiploid == 1) {
    // Here u must arrive already multiplied by four; sibpaircounts does this in both its
    // diploid-only and its mixed-ploidy path.
    f = (2.0 * static_cast<double>(t) + (3.0 * a + 1.0) * static_cast<double>(u)) / (9.0 * e);
  } else {
    f = (3.0 * a + 1.0) * 0.25 * tu / e;
  }
  // The limit is 1 / 2147483647, below which the reciprocal would not fit 32 bits. Written as a
  // negated test it also catches NaN and the negative f that an alpha below -1/3 can produce.
  if (!(f > 4.656612875245797e-10)) return kInfiniteNe;
  return roundsaturate(1.0 / f);
}

// Each genotype class adds its count times the log of its probability, less the factors free of
// alpha. A homozygote's q^2 (1 - alpha) + q alpha loses a factor q, a heterozygote's 2 p q (1 -
// alpha) keeps only 1 - alpha, and the first dominant phenotype loses 1 - q2.
double alfaprob(double alpha) {
  const auto& v = variables;
  const auto counts = genotypecounts();
  double s = 0.0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    if (n <= 1) continue;
    const auto& c = counts(l);
    const FView<double>& q = v.obsallelefre(l);
    if (v.dominantmarker(l) == 1) {
      const double q2 = q(2);
      if (c(1) > 0) s += static_cast<double>(c(1)) * guardedlog(1.0 + q2 * (1.0 - alpha));
      if (c(2) > 0) s += static_cast<double>(c(2)) * guardedlog(q2 * (1.0 - alpha) + alpha);
    } else {
      for (std::int32_t a = 1; a <= n; ++a)
        if (c(a) > 0) s += static_cast<double>(c(a)) * guardedlog(q(a) * (1.0 - alpha) + alpha);
      const std::int64_t het = c(n + 1);
      // Only classes that occur are scored: at alpha 1 the term is log 0, which must rule alpha
      // out only if a heterozygote was seen.
      if (het > 0) s += static_cast<double>(het) * guardedlog(1.0 - alpha);
    }
    // One impossible class settles the result. The returned value is then at least 1e300, which
    // alfaestimate never accepts as an improvement.
    if (s <= kNoLog) return -s;
  }
  return -s;
}

// Plain scan of the grid from -1 to 1; the strict comparison keeps the lowest alpha among ties.
void alfaestimate(double& alpha) {
  double best = 1e300;
  for (int j = -100; j <= 100; ++j) {
    const double a = j * 0.01;
    const double value = alfaprob(a);
    if (value < best) {
      best = value;
      alpha = a;
    }
    // Impossible values may end the scan only above zero. For q = 0.2 the homozygote term is 0.2 +
    // 0.8 alpha, negative below alpha -0.25, so the scan has to pass through impossible values
    // before it reaches possible ones.
    if (j > 0 && value > 1e250) break;
  }
}

void geneticsampling(std::int32_t ne, float sd, std::array<std::int32_t, 2>& ci) {
  // An Ne this large is treated as infinite: the widest interval is returned and no random numbers
  // are drawn.
  if (ne > 2147483600) {
    ci = {1, kInfiniteNe};
    return;
  }
  FArray<double, 1> values;
  FArray<std::int32_t, 1> order;
  values.allocate(1000);
  order.allocate(1000);
  for (std::int32_t k = 1; k <= 1000; ++k) {
    const float z = gasdev();
    // Noise is added on the scale of 1/(2 Ne), the scale on which sibne measured sd. With ne = 50,
    // sd = 0.001 and z = 2, e is 0.012 and the simulated sample is 0.5 / 0.012, rounded to 42.
    const float e = 0.5f / static_cast<float>(ne) + z * sd;
    // Negative draws count as infinite too. The cut also limits g to 50 million, and so the length
    // of the loop below.
    if (e <= 1e-8f) {
      values(k) = kInfiniteNe;
      continue;
    }
    // A sample of g offspring from families of Poisson(2) sizes (none empty).
    const std::int64_t g = roundsaturate(0.5 / static_cast<double>(e));
    std::int64_t h = 0, l = 0;
    // Whole families are added, so h can end above g; the estimate below uses h, the number really
    // drawn.
    while (h < g) {
      // One uniform per family, turned into the first size whose cumulative value exceeds it: r =
      // 0.5 lies between 0.406 and 0.677 and gives size 2.
      const float r = ran1();
      std::int64_t size = 0;
      while (size < 12 && !(kFamilySizeCdf[static_cast<std::size_t>(size)] > r)) ++size;
      if (size == 0) continue;
      h += size;
      l += size * (size - 1) / 2;
    }
    // The same value as nevalue gives for two sexes, diploids, alpha 0 and t = u = l: h = 10
    // offspring with l = 5 sib pairs give 18.
    values(k) = l == 0 ? kInfiniteNe : static_cast<double>(h) * static_cast<double>(h - 1) / static_cast<double>(l);
  }
  indexx(1000, values, order);
  // The 25th and 975th of the 1000 ordered values bound the central 95%.
  ci = {roundsaturate(values(order(25))), roundsaturate(values(order(975)))};
}

// Each locus gives D, the mean relative excess of observed over expected heterozygotes. Ne follows
// from the mean of D over the loci, and its interval from the spread of the per-locus values of
// 1/Ne.
void heterozygoteexcess(std::int32_t& ne, std::array<std::int32_t, 2>& ci) {
  const auto& v = variables;
  const double N = v.smplsize;
  std::int32_t L = 0;
  double S = 0.0, Q = 0.0;
  FArray<double, 1> A{"A"}, H{"H"};  // allele copies and heterozygous copies of each allele
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    if (v.dominantmarker(l) == 1 || n <= 1) continue;
    A.reallocate(n);
    H.reallocate(n);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      std::int16_t g = 0;
      getgtype(g, v.indivgtype2(l), i, n, v.l23g);
      if (g <= 0) continue;
      // Codes above maxobsnumallele are heterozygotes, whose two alleles come from genotypeid;
      // lower codes are the homozygote's allele itself.
      if (g > v.maxobsnumallele) {
        for (int k = 1; k <= 2; ++k) {
          const std::int32_t x = v.genotypeid(k, g);
          A(x) += 1.0;
          H(x) += 1.0;
        }
      } else {
        A(g) += 2.0;
      }
    }
    double total = 0.0;
    for (std::int32_t a = 1; a <= n; ++a) total += A(a);
    double sum = 0.0;
    std::int32_t used = 0;
    for (std::int32_t a = 1; a <= n; ++a) {
      // An allele seen in a heterozygote has a frequency strictly between 0 and 1, so this skip
      // also keeps the divisor below from being zero.
      if (H(a) < 1e-10) continue;
      const double p = A(a) / total;
      const double h = H(a) / N;
      // Observed over expected heterozygosity, the latter 2p(1 - p) with the small-sample factor
      // 2N / (2N - 1). For p = 0.5 and N = 50 the expected value is 0.505, so h = 0.55 adds 1.089.
      sum += h / (p * (1.0 - p) * 4.0 * N / (2.0 * N - 1.0));
      ++used;
    }
    if (used == 0) continue;
    const double D = sum / used - 1.0;
    ++L;
    S += D;
    // The reciprocal of the estimate formula used further down, applied to this locus alone: its
    // own 1/Ne. D = 0 gives r = 0.
    const double r = 2.0 / (1.0 / (D + 1.0) + 1.0 / D);
    Q += r * r;
  }
  ci = {0, kInfiniteNe};
  if (L == 0) {
    ne = kInfiniteNe;
    return;
  }
  const double D = S / L;
  // D = 0.05 gives 10 + 0.476, so Ne = 10. D = 0 gives an infinite value, caught on the next line.
  const double estimate = 0.5 / D + 0.5 / (D + 1.0);
  ne = std::isfinite(estimate) ? roundsaturate(estimate) : kInfiniteNe;
  // A deficit of heterozygotes can make the estimate negative; it is then reported as infinite
  // with the interval (0, infinite) set above.
  if (ne < 1) ne = kInfiniteNe;
  if (ne == kInfiniteNe) return;
  const double x = 1.0 / ne;
  const double s = std::sqrt(std::fabs(Q / L - x * x));
  // L - 1 degrees of freedom at zero-based index L - 2. L = 51 uses the last entry, larger L the
  // normal 1.96, and a single locus falls back to one degree of freedom.
  const double q = L >= 52 ? 1.96 : static_cast<double>(kStudentT[static_cast<std::size_t>(std::max(L - 1, 1) - 1)]);
  const double h = q * s / std::sqrt(static_cast<double>(L));
  // The interval is built on 1/Ne, so adding h gives the lower limit of Ne: x = 0.01 and h = 0.004
  // give 71 and 167. If h exceeds x, the upper reciprocal is negative and becomes infinite.
  ci[0] = roundsaturate(1.0 / (x + h));
  ci[1] = roundsaturate(1.0 / (x - h));
  if (ci[1] < 1) ci[1] = kInfiniteNe;
}

// Families are tallied by parent label and each tally is turned into pairs. The configuration must
// already be unpacked, as sibne does with convertconfig before each call.
SibPairs sibpaircounts() {
  const auto& v = variables;
  const std::int32_t N = v.smplsize;
  SibPairs p;

  // v: distinct sampled offspring assigned as candidate parents.
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) < 1 || v.numcndinoffspring(s) < 1) continue;
    FArray<std::uint8_t, 1> seen{"seen"};
    seen.allocate(v.numcandidate(s));
    for (std::int32_t i = 1; i <= N; ++i) {
      const std::int32_t c = v.prnttgt(i, s);
      if (c > 0 && v.cndinoffspring(c, s) > 0 && seen(c) == 0) {
        seen(c) = 1;
        ++p.v;
      }
    }
  }

  // Offspring per family label: of every offspring (all), of the diploid and
  // of the haploid ones, for the fathers' and the mothers' labels.
  std::int32_t top = 0;
  for (std::int32_t i = 1; i <= N; ++i) top = std::max({top, v.offtgt(i, 1), v.offtgt(i, 2)});
  top = std::max(top, 0);
  // Labels below zero are folded into 0, and the pair loops start at 1, so offspring without a
  // parent label never form pairs.
  auto label = [&](std::int32_t i, int s) { return std::max(v.offtgt(i, s), 0); };
  // Offspring counts per label 0..top (0: no parent).
  auto counter = [&] {
    FArray<std::int64_t, 1> c;
    c.allocate(Bounds(0, top));
    c.fill(0);
    return c;
  };

  if (v.smplsizedh(1) == 0) {
    if (v.numsex == 2) {
      FArray<std::int64_t, 1> fa = counter(), mo = counter();
      for (std::int32_t i = 1; i <= N; ++i) {
        ++fa(label(i, 1));
        ++mo(label(i, 2));
      }
      for (std::int32_t f = 1; f <= top; ++f) {
        p.t += pairs(fa(f));
        p.u += pairs(mo(f));
      }
      if (v.allmonogamy == 1 && v.haplodiploid == 0) p.u = p.t;
      if (v.haplodiploid == 1) p.u *= 4;
    } else {
      // One numbering of the parents: a pair counts every role shared, the
      // same parent as father of one and mother of the other included.
      FArray<std::int64_t, 1> fa = counter(), mo = counter(), selfed = counter();
      for (std::int32_t i = 1; i <= N; ++i) {
        ++fa(label(i, 1));
        ++mo(label(i, 2));
        if (label(i, 1) == label(i, 2)) ++selfed(label(i, 1));
      }
      // The product fa * mo also pairs a selfed offspring with itself, which selfed removes. If x
      // fathers offspring 1 and 2 and mothers 2 and 3, the sum is 1 + 1 + 4 - 1 = 5. Everything
      // goes into t, and u stays 0.
      for (std::int32_t x = 1; x <= top; ++x) p.t += pairs(fa(x)) + pairs(mo(x)) + fa(x) * mo(x) - selfed(x);
    }
    return p;
  }

  // Haploid offspring present: pair counts by the pair's ploidies, scaled to
  // all pairs of the sample.
  const std::int64_t D = v.smplsizedh(1);
  const std::int64_t G = v.smplsizedh(2);
  FArray<std::int64_t, 1> fad = counter(), mod = counter(), moh = counter();
  for (std::int32_t i = 1; i <= N; ++i) {
    if (v.offploid(i) == 2) {
      ++fad(label(i, 1));
      ++mod(label(i, 2));
    } else {
      ++moh(label(i, 2));
    }
  }
  // td and ud are paternal and maternal pairs among diploids, c1 maternal pairs among haploids, c2
  // maternal pairs of one diploid and one haploid.
  std::int64_t td = 0, ud = 0, c1 = 0, c2 = 0;
  for (std::int32_t x = 1; x <= top; ++x) {
    td += pairs(fad(x));
    ud += pairs(mod(x));
    c1 += pairs(moh(x));
    c2 += mod(x) * moh(x);
  }
  // The paternal count is scaled by O / P: with 10 offspring, 5 of them diploid, O = 45 and P =
  // 10, so 2 observed pairs become 9.
  const double O = static_cast<double>(pairs(N));
  const double P = static_cast<double>(pairs(G));
  // The added 0.01 keeps the divisions below defined when a ploidy class has no pairs.
  const double Hh = P + 0.01;
  const double J = static_cast<double>(pairs(D)) + 0.01;
  const double I = static_cast<double>(D * G) + 0.01;
  // Fewer than two diploid offspring: no paternal pair can be observed.
  p.t = P > 0.0 ? std::llround(static_cast<double>(td) * O / P) : 0;
  // Four times the mean of the three maternal pair frequencies, each weighted by the square of its
  // number of possible pairs, so that sparse classes count little.
  double x = 4.0 *
             ((static_cast<double>(ud) / Hh) * Hh * Hh + (static_cast<double>(c1) / J) * J * J +
              (static_cast<double>(c2) / I) * I * I) /
             (I * I + J * J + Hh * Hh);
  if (D == 1) x /= 3.0;
  p.u = std::llround(x * O);
  return p;
}

// The first archived configuration supplies the point estimates; all of them, weighted by
// likelihood, supply the spread of 1/(2 Ne) that geneticsampling turns into intervals.
void sibne() {
  auto& v = variables;
  auto& a = annealvariables;
  if (v.displayq == 1) screenline("Estimating Ne by sibship frequencies...");
  const std::string method = v.fulllikelihoodmethodq != 0 ? "Estimates by Vorpel full likelihood method"
                                                          : "Estimates by Vorpel pair-likelihood score method";
  // Per mating model m: 1 random, 2 nonrandom.
  FArray<std::string, 1> title = farray_of<std::string, 1>(2);
  title(1) = method + " : Assuming random mating";
  title(2) = method + " : Assuming nonrandom mating";
  FArray<double, 1> alpha = farray_of<double, 1>(2);
  alpha.fill(0.0);
  // alpha(1) stays 0 for random mating. The estimate rests on diploid genotypes, so without
  // diploid offspring alpha(2) stays 0 as well.
  if (v.smplsizedh(2) > 0) alfaestimate(alpha(2));

  // Classes of the archived configurations by their pair counts.
  struct Class {
    SibPairs key;
    double weight = 0.0;
  };
  std::vector<Class> classes;
  FArray<std::int32_t, 1> ne = farray_of<std::int32_t, 1>(2);
  ne.fill(kInfiniteNe);
  double first = 0.0;
  std::int32_t r = 0;
  for (ConfigRecord& rec : a.configarchive) {
    ConfigView unpacked = unpackedconfig();
    const double logl = convertconfig(rec, 2, unpacked);
    ++r;
    if (r == 1) first = logl;
    const SibPairs key = sibpaircounts();
    // Weights are relative to the first configuration, because the exponential of a log likelihood
    // such as -5000 would underflow to zero; a configuration 3 units lower gets 0.05.
    const double w = std::exp(logl - first);
    if (r == 1)
      for (int m = 1; m <= 2; ++m) ne(m) = nevalue(key.t, key.u, alpha(m), key.v);
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const Class& c) { return c.key.t == key.t && c.key.u == key.u && c.key.v == key.v; });
    if (it != classes.end())
      it->weight += w;
    else
      classes.push_back({key, w});
  }

  // Resampling of the classes by weight, pair counts drawn around theirs.
  const auto nc = static_cast<std::int32_t>(classes.size());
  FArray<double, 1> s1 = farray_of<double, 1>(2), s2 = farray_of<double, 1>(2);
  s1.fill(0.0);
  s2.fill(0.0);
  if (nc > 0) {
    const auto klass = view(std::span<const Class>(classes));
    FArray<float, 1> cum;
    cum.allocate(nc);
    double total = 0.0;
    for (const Class& c : classes) total += c.weight;
    double run = 0.0;
    for (std::int32_t k = 1; k <= nc; ++k) {
      run += klass(k).weight;
      cum(k) = static_cast<float>(run / total);
    }
    // The last bound is lifted above 1 so that rounding in the running sum cannot leave a draw
    // beyond the last class.
    cum(nc) = 1.0001f;
    for (int draw = 1; draw <= 1000; ++draw) {
      std::int32_t k = 1;
      if (nc > 1) {
        const float u = ran1();
        locate(cum, nc, u, k);
        // locate gives the position below u, so the class is one further: with bounds 0.6 and
        // 1.0001, u = 0.7 gives 1 and then class 2.
        ++k;
      }
      const Class& c = klass(k);
      // Both mating models share the same drawn counts, so their spreads differ only through
      // alpha.
      const auto t1 = static_cast<std::int64_t>(std::llround(poidev(static_cast<float>(c.key.t))));
      const auto u1 = static_cast<std::int64_t>(std::llround(poidev(static_cast<float>(c.key.u))));
      for (int m = 1; m <= 2; ++m) {
        const std::int32_t n1 = nevalue(t1, u1, alpha(m), c.key.v);
        // An infinite Ne adds about 2e-10, in effect zero, which is why the sums are kept on this
        // scale.
        const float x = 0.5f / static_cast<float>(n1);
        s1(m) += x;
        s2(m) += static_cast<double>(x) * x;
      }
    }
  }
  FArray<std::array<std::int32_t, 2>, 1> ci = farray_of<std::array<std::int32_t, 2>, 1>(2);
  ci.fill({0, 0});
  for (int m = 1; m <= 2 && r > 0; ++m) {
    const auto mean = static_cast<float>(s1(m) * 0.001f);
    // The absolute value guards the root against a slightly negative variance from rounding.
    const float sd = std::sqrt(std::fabs(static_cast<float>(s2(m) * 0.001f) - mean * mean));
    geneticsampling(ne(m), sd, ci(m));
  }

  fio::RecordWriter out(outputfile(".Ne"));
  const std::string hyphens(100, '-');
  for (int m = 1; m <= 2; ++m) {
    out.line(hyphens).line(title(m)).line(hyphens);
    out.text("Alpha   =").put("F14.2", alpha(m)).endrecord();
    if (r == 0) {
      // Without an archived configuration there are no sibships to count: the
      // estimate cannot be formed (an infinite Ne would be a claim about them).
      out.text("Ne      =").put("I14", -1).text("  (No estimate because of no archived configuration)").endrecord();
      out.text("CI95(L) =").put("I14", -1).endrecord();
      out.text("CI95(U) =").put("I14", -1).endrecord();
      continue;
    }
    out.text("Ne      =").put("I14", ne(m)).endrecord();
    out.text("CI95(L) =").put("I14", ci(m)[0]).endrecord();
    out.text("CI95(U) =").put("I14", ci(m)[1]).endrecord();
  }
  out.endrecord().line(hyphens).line("Estimates by heterozygote excess method").line(hyphens);
  // This estimate uses only genotypes, so it is written even when no configuration was archived.
  std::int32_t nehet = 0;
  std::array<std::int32_t, 2> cihet{};
  heterozygoteexcess(nehet, cihet);
  out.text("Ne(Het) =").put("I14", nehet).endrecord();
  out.text("CI95(L) =").put("I14", cihet[0]).endrecord();
  out.text("CI95(U) =").put("I14", cihet[1]).endrecord();
  out.finish("SibNe");
}

}  // namespace vorpel
