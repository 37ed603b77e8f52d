// Routines of the result stage shared by its files: the known parents,
// reclustering and full-sib family keys, the preparation of the best
// configuration and its labels, and the writers of the best-configuration
// files.
//
// Processes: every process runs the preparation routines on its own copy of
// the records; the writers write only on process 0, except writeallelefreq,
// which every process calls for its own block of loci.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

// ---- Known parents, reclustering and full-sib family keys ----

// Spreads the known parents in indivparent to every offspring of the family
// of configuration c that holds them.
void mergeparentage(const ConfigView& c);
// parents(k, s): the parent of sex s that the best configuration gives
// offspring k: its assigned candidate or the known parent spread over the
// family that holds it, the larger where both (below 1: none). indivparent
// keeps the known parents as read.
void bestconfigparents(FArray<std::int32_t, 2>& parents);
// Merges the clusters (column 3 of c.indivloc) of configuration c linked
// across generations through offspring that are candidate parents (known or
// assigned in c), then numbers the clusters by their lowest offspring.
void recluster(const ConfigView& c);
// keys(k) = one 64-bit key per offspring that equal full sibs share, from the
// family columns 1 and 2 of fam (rows 1..smplsize).
void findfsfamilyid(FView2<std::int32_t> fam, FArray<std::int64_t, 1>& keys);

// ---- The best configuration ----

// Canonical parent order (monoecious), cluster numbers by first appearance,
// the known parents spread (indivparent restored from known first) and, when
// some offspring are candidates, every archived record and the best one
// reclustered; searchclusters receives the best configuration's cluster
// column as it was before the reclustering.
void preparebestconfig(const FArray<std::int32_t, 2>& known, FArray<std::int32_t, 1>& searchclusters);
// The labels bestparentid of every offspring's father and mother.
void setbestparentid();

// ---- Archive-weighted files ----

// ".ConfigArchive", ".ParentPair", ".Distribution" and ".Selfer" from the
// archive, every record weighted by exp(logl - btloglikelihood). Every
// process; files on process 0.
void archiveconfigwrite();
// ".FullSibDyad", ".FSDyadUF" and (unless all monogamous) ".HalfSibDyad",
// ".HSDyadUF" from the records weighted weights(k) (head first), W their sum.
// Every process in step (familylikelihood is collective); files on process 0.
void sibdyadfiles(const std::vector<double>& weights, double W);
// ".Paternity" and ".Maternity": ranked candidate parents of the offspring of
// families with an assigned candidate. Every process in step; files on process 0.
void parentagefiles();
// score(c), c = 1..numcandidate(s): allele sharing of offspring o with
// candidate c of sex s (genotypes in cndgtype).
void relatednessoffcnd(std::int32_t s, std::int32_t o, FArray<float, 1>& score);

// ---- Best-configuration files (process 0 unless said otherwise) ----

// ".BestCluster" with the cluster probabilities prob(1..btnumfamily(3)).
void writebestcluster(const FArray<double, 1>& prob);
// ".BestFSFamily" with the inclusive and exclusive family probabilities,
// families numbered by their lowest offspring.
void writebestfsfamily(const FArray<double, 1>& inc, const FArray<double, 1>& exc);
// ".BestConfig" and ".BestConfig_Ordered".
void writebestconfig();
// ".Inbreeding": selfing (estimate, lower, upper bound; all -1 when not
// estimated), fis = initialinbcoe, idself = identity.
void writeinbreeding(const std::array<double, 3>& selfing, double fis, double idself);
// ".AlleleFreq" or this process's part of it; updated(a, l) the updated
// frequencies. Every process.
void writeallelefreq(const FArray<double, 2>& updated);

}  // namespace vorpel
