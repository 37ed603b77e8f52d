// Steps of the locus driver and the routines of the kernels, absorption and
// peeling that the driver calls. Internal to the likelihood engine.
#pragma once

#include <cstdint>

namespace vorpel {

// ---- Per-locus tables (steps of familylocuslogl) ----
// Room of every parent's allele list at a locus with more than two alleles;
// resizes allelehs.
void locusparentroom(std::int32_t nallele);
// Observed genotypes of the parents with an assigned candidate (prntgtype,
// allprntgtypemissingq).
void locuscandidategenotypes(std::int32_t locus, std::int32_t nallele);
// Distinct alleles of each mother's haploid sons (hapgtype, numgtypeh).
void locushaploidsons(std::int32_t locus, std::int32_t nallele);
// Allele lists, code counts and genotype classes at a two-allele locus.
void twoallelelocustables(std::int32_t locus);
// Genotype classes and allele lists of the families and the parents at a
// codominant locus with more than two alleles; logl = -1e300 when a family
// shows more alleles than two parents can carry.
void multiallelelocustables(std::int32_t locus, std::int32_t nallele, std::int32_t E, std::int32_t O, double& logl);
// Genotype maps (idxloc, idxtgt) of every family side at a locus with more than two alleles.
void genotypemaps();
// Scaled genotype counts numfsgtypescaled at a codominant locus.
void scaledcounts(std::int32_t locus, std::int32_t nallele);
// Haploid sons folded into their mothers' weights; logl = -1e300 when a
// mother's weights vanish, or the locus result when the structure has no
// diploid offspring (done = 1 then).
void foldhaploidsons(std::int32_t locus, double& logl, std::int32_t& done);
// Family-table layout (fsprobdim, fsprobloc, fsprob) and the error kernels' masks.
// Steps 1 to 13 of familylocuslogl: marker kind, per-locus tables, parent
// priors and haploid sons; true when the locus is finished (logl written).
bool locusprepare(std::int32_t locus, std::int32_t nallele, double& logl);
void familytablelayout(std::int32_t E);

// ---- Kernels, absorption and peeling (filled by the kernel and peeling code) ----
// Absorption order of the loaded structure (nabsorb, iabsorb, mabsorb(1:3)).
void findabsorbfamily();
// Selfed families absorbed into their parents; x < 10 is the final locus value.
void absorbselfedoffspring(std::int32_t locus, double& x);
// Inbreeding of the selfing parents from their selfed families.
void selfinggen_est();
// Family table at an error-free two-allele codominant locus.
void fsprobcomputesnp(std::int32_t f, std::int32_t c1, std::int32_t c2, std::int32_t k, std::int32_t& x);
// Family table at an error-free locus with more than two alleles. valueq = 1
// says that logl is the locus result: the scalar mode's value for one full-sib
// family, or -1e300 when no parent pair can produce the offspring.
void fsprobcompute1(std::int32_t f, std::int32_t nalleles, std::int32_t nclasses, double& logl, std::int32_t k,
                    std::int32_t& x, std::int32_t& valueq);
// Family table with genotyping errors, at most 8 family alleles.
void fsprobcompute2(std::int32_t cls, std::int32_t f, std::int32_t rows, std::int32_t cols, std::int32_t nalleles,
                    std::int32_t nclasses, std::int32_t& impossible, std::int32_t idx, std::int32_t idxub,
                    std::int32_t nallele, double& logl, std::int32_t k, std::int32_t& x, std::int32_t words);
// Family table of a family showing one genotype, from the pooled tables of its error class.
void fsprobcompute21(std::int32_t cls, std::int32_t f, std::int32_t rows, std::int32_t cols, std::int32_t nalleles,
                     std::int32_t nallele, std::int32_t O, double& t3, double& t2);
// Family table with genotyping errors, more than 8 family alleles.
void fsprobcompute3(std::int32_t cls, std::int32_t f, double errorrate, std::int32_t& impossible);
// Family table at a dominant locus; constant receives its log scale.
void fsprobcomputedom(std::int32_t E, std::int32_t domclass, std::int32_t f, std::int32_t c1, std::int32_t c2,
                      double& constant);
// Absorbs the families of single-mate parents; logl is final when every family is absorbed.
void peel(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, std::int32_t E, double& logl);
// Two sexes: ln of the weight sum of every parent in which the peeling ended
// a part of the structure (a host not absorbed itself, left without a family
// still present),
// summed into sum; false when such a sum vanishes.
bool finishedhosts(double& sum);
// Genotype reduction and layered peeling of what peel left.
void layeredlocuslogl(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl);

// ---- Genotype reduction and layered peeling of two-sex structures ----
// Selected genotypes of every remaining parent (parentsum, idxselectedp,
// selectedpnum, maxselectedp); flag -1e300 when the locus is impossible, else 0.
void reducengenotype(std::int32_t locus, std::int32_t E, std::int32_t nallele, double& flag);
// Order in which the sexes are searched for the parent to condition on (absorbsex).
void findabsorbsex();
// Drops the selected genotypes of sex s that no selected genotype of a mate
// allows; ok = 0 when a parent is left without any.
void trimgenotypes(std::int32_t s, std::int32_t& ok);
// Distinct table classes of every family side's selected genotypes (equiline, equilineq).
void equigenotype(std::int32_t locus);
// Brute-force sum over the remaining parents' selected genotypes (test stand-in
// for locuslikelihood, switched on by testhooks::standinpeel).
void standinpeel();
// The layer recursion, started with layer 1.
void locuslikelihood(std::int32_t layer);
// Skip bound h of a layer's n genotype sums (sumlayeridx): 0 after the sums
// are cleared on a first visit, else prec3 times the largest sum.
double genotypebound(std::int32_t layer, std::int32_t n);
// Bound test of the branch value xvalue(layer) against xrange, raising the
// range when the value is a new best; false cuts the branch.
bool branchbound(std::int32_t layer);
// True at the last layer of a fixed plan: its branches are leaves, summed
// whole, and no cut-off drops one (the cut-offs prune the layers above).
bool leaflayer(std::int32_t layer);
// After genotype g's branch of a layer with n genotypes (loglfactor J and
// gtypeprb K before it): rescales the layer's sums, h and K when the branch
// raised loglfactor, and adds the branch's share to sumlayeridx(g, layer).
void closebranch(std::int32_t layer, std::int32_t g, std::int32_t n, double J, double& h, double& K);
// Parents of each sex still in play at a layer (parentprt2).
void setlayerprnt(std::int32_t layer);
// Parent to condition on at a layer (sex, local index).
void findabsorbindiv(std::int32_t& sex, std::int32_t& parent, std::int32_t layer);
// Positions of row P's genotypes by decreasing parentsum (parentsumidx).
void setparentsumidx(std::int32_t P, std::int32_t layer, std::int32_t count);
// Merges the genotypes of a layer's parents that no remaining family tells apart.
void trimming(std::int32_t layer);
// Bound test of a layer's pair tables; flag 1 cuts the branch.
void chknewfsprob(std::int32_t layer, std::int32_t& flag);
// Adds the finished branch xvalue(n) into gtypeprb.
void addgtypeprb(std::int32_t n);
// Pruning passes of a layer: chains of two-mate parents into pair tables,
// single-mate parents into their mates, parallel two-mate parents (below).
void prune(std::int32_t layer);
// Pass n's chains of layer L (found on the first descent, replayed after).
void absorbpair(std::int32_t L, std::int32_t n);
// Pass n's single-mate parents of layer L absorbed into their mates.
void absorbsingle(std::int32_t n, std::int32_t L);
// Groups of parallel two-mate parents of layer L with one of their two mates.
void absorbpair2(std::int32_t L);
// State of layer L from layer Lp with parent P (local, sex) at position g; flag 1 = cut.
void peellayer(std::int32_t L, std::int32_t Lp, std::int32_t g, std::int32_t P, std::int32_t genotype, std::int32_t sex,
               std::int32_t& flag);
// Absorbs single-mate parent x (sex t) into its mate y (layers layernew0 / layernew2).
void layerabsorbm(std::int32_t x, std::int32_t y, std::int32_t t);
// q (sex) loses mate s in layer layernew0; n = its previous count.
void reducemate(std::int32_t h, std::int32_t q, std::int32_t sex, std::int32_t s, std::int32_t& n);
// Clears the touched marks of the current layer step.
void resetlayerdone();
// Sum of row r's weights at layer L.
double weightsum(std::int32_t r, std::int32_t L);
// Normalisation of row r's weights at layer L: a weight sum S at most 0.5 is
// divided out and ln S added to the layer's log scale gf (moderate sums are
// gathered in the product run first); false when S vanishes.
bool scaleweights(std::int32_t r, std::int32_t L, double& gf, double& run);

// ---- Layered peeling of monoecious structures ----
// Other roles of the remaining parents (parentidx) at the plan set-up.
void planmono();
// Points the mother row of every two-role individual at its father row's weight block.
void sharemonoblocks();
// The monoecious layer recursion, started with layer 1.
void locuslikelihoodmono(std::int32_t layer);
// State of layer L from layer Lp with individual P (local, sex s) at position g
// in both its roles; flag 1 = cut.
void peellayermono(std::int32_t L, std::int32_t Lp, std::int32_t P, std::int32_t g, std::int32_t s, std::int32_t& flag);
// Folds the family of conditioned role R (sex r, position g) into its mate m
// (count = m's mate count before); other = m's other role when it takes over
// m's weights, else 0.
void absorbmate(std::int32_t count, std::int32_t m, std::int32_t r, std::int32_t g, std::int32_t R,
                std::int32_t& other);
// Absorbs x (sex t), whose only remaining mate is y, into y.
void layerabsorbm_mono(std::int32_t x, std::int32_t y, std::int32_t t);
// Clears the touched marks of the current monoecious layer step.
void clearlayerdone();

}  // namespace vorpel
