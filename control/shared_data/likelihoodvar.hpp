// Module `likelihoodvar`: the family likelihood engine's tables and per-locus work records.
#pragma once

#include <cstdint>
#include <vector>

#include "control/farray.hpp"
#include "control/shared_data/record.hpp"

namespace vorpel {

struct LikelihoodVar {
  VORPEL_MODULE_RECORD(LikelihoodVar);

  // ---- Run-wide initialisation and work space ----
  // ln(1e290): the start value of the layered peeling's products.
  double bigdblelog = 0.0;
  // Per-family table views and shortcut codes, re-allocated per family structure.
  FArray<FView2<double>, 1> fsprobptr{"fsprobptr"};
  FArray<std::int8_t, 1> fsprobidx{"fsprobidx"};
  // Parents' genotype-class maps (idxloc from 0).
  FArray<std::int32_t, 1> idxloc{"idxloc"};
  FArray<std::int32_t, 1> idxtgt{"idxtgt"};
  // Parents' local allele lists.
  FArray<std::int8_t, 1> allelehs{"allelehs"};
  FArray<std::int8_t, 1> allelehsnum{"allelehsnum"};
  FArray<std::int32_t, 1> allelehsloc{"allelehsloc"};
  // Selfing parents of a structure (element 0 the count).
  FArray<std::int32_t, 1> selfprnt{"selfprnt"};
  // Monoecious flags (1:10).
  FArray<std::int8_t, 1> i1bflag{"i1bflag"};
  // Offspring genotype codes at this process's two-allele positions
  // (1:smplsize, l2thread(1):l2thread(2)): 0 missing, 1 and 2 homozygotes, 3 heterozygote.
  FArray<std::int8_t, 2> indivgtype1{"indivgtype1"};

  // ---- Locus classes and table set-up ----
  // Per parent, the genotypes still needed at an error-free two-allele locus.
  FArray<std::int16_t, 1> userowsnp{"userowsnp"};
  // Memo of scaled genotype counts (regrown by the engine).
  FArray<std::int32_t, 2> scaleidx{"scaleidx"};
  // Index of the allele pair (u, v) among the genotypes of a alleles, in the
  // a x a block starting after fsgtypeidloc(a); element 1 of both holds the total.
  FArray<std::int32_t, 1> fsgtypeidloc{"fsgtypeidloc"};
  FArray<std::int32_t, 1> fsgtypeid{"fsgtypeid"};

  // ==== Family likelihood engine: family tables of a structure and per-locus tables ====
  // Counts of the loaded structure (set by preparevariable).
  std::int32_t nallparent = 0;
  std::int32_t maxnumparent = 0;
  FArray<std::int32_t, 1> npstartloc1 = farray_of<std::int32_t, 1>(2);
  std::int32_t numfsibship = 0;
  std::int32_t maxnummate = 0;
  FArray<std::int32_t, 1> nsibstartloc = farray_of<std::int32_t, 1>(2);
  std::int32_t numchildh = 0;
  std::int32_t maxfsibsize = 0;
  std::int32_t maxfsibsizeh = 0;
  FArray<std::int32_t, 1> anyknownprtq = farray_of<std::int32_t, 1>(3);
  std::int32_t allprntgtypemissingq = 0;
  std::int32_t genotypefreshortcut = 0;
  std::int32_t indivg12 = 2;
  std::int32_t numlayer = 2147483647;
  std::int32_t firstdomlocusidx = 0;
  std::int32_t firstsnplocusidx = 0;
  // Imposed parent genotype of the genotype inference (0 = none).
  std::int32_t infergtypesex = 0;
  std::int32_t infergtypeprnt = 0;
  FArray<std::int32_t, 1> infergtype = farray_of<std::int32_t, 1>(2);
  std::int32_t inferg2 = 0;
  // Absorption plan: (1) absorbable families, (2) all families of the order,
  // (3) selfed families, (4) families set aside at the current locus.
  FArray<std::int32_t, 1> mabsorb = farray_of<std::int32_t, 1>(4);
  FArray<std::int32_t, 1> nabsorb{"nabsorb"};
  FArray<std::int32_t, 2> iabsorb{"iabsorb"};

  // Parent tables (joint index: fathers, then mothers).
  FArray<std::int16_t, 2> mate1{"mate1"};
  FArray<std::int32_t, 1> hsib2{"hsib2"};
  FArray<std::int32_t, 1> hsib{"hsib"};
  FArray<std::int32_t, 1> knownprt{"knownprt"};
  FArray<std::int8_t, 2> prntgtype{"prntgtype"};
  FArray<double, 2> prntinbcoe{"prntinbcoe"};
  // Peeling parents per sex; parentprtmax = the largest maxnumparent it was sized for.
  FArray<std::int32_t, 2> parentprt{"parentprt"};
  std::int32_t parentprtmax = 0;

  // Family tables.
  FArray<std::int32_t, 2> fsibid{"fsibid"};
  FArray<std::int32_t, 2> clusterfamily{"clusterfamily"};
  FArray<std::int32_t, 1> clusterfamilysize{"clusterfamilysize"};
  FArray<std::int16_t, 1> familyindivloc{"familyindivloc"};
  FArray<std::int32_t, 1> locallelefs{"locallelefs"};
  FArray<std::int32_t, 1> clusterfamilyloc{"clusterfamilyloc"};
  // Haploid sons per mother, and their alleles at the current locus.
  FArray<std::int16_t, 1> familyindivloch{"familyindivloch"};
  FArray<std::int16_t, 1> familyindivh{"familyindivh"};
  FArray<double, 2> numgtypeh{"numgtypeh"};
  FArray<std::int8_t, 2> hapgtype{"hapgtype"};

  // Per-locus tables.
  FArray<std::int8_t, 1> fsib{"fsib"};
  FArray<std::int16_t, 1> fsibnodata{"fsibnodata"};
  FArray<std::int16_t, 1> fsprobdim{"fsprobdim"};
  FArray<std::int32_t, 1> numallelefs{"numallelefs"};
  FArray<std::int8_t, 1> allelefs{"allelefs"};
  FArray<std::int32_t, 1> numfsgtype{"numfsgtype"};
  FArray<std::int8_t, 2> fsgtype{"fsgtype"};
  FArray<double, 1> numfsgtypescaled{"numfsgtypescaled"};
  FArray<std::int16_t, 2> equirowcol{"equirowcol"};
  FArray<std::int16_t, 1> hsprobdim{"hsprobdim"};
  FArray<std::int32_t, 1> hsprobloc{"hsprobloc"};
  std::int32_t maxhsprobdim = 0;
  std::int32_t maxfsprobdim = 0;
  std::int32_t maxfshsdim = 0;
  // Family-table store, indexed (column, row); family f owns rows fsprobloc(f)+1 ...
  FArray<double, 2> fsprob{"fsprob"};
  // Masks of possible parental genotypes for the error kernels, (0:9, f) and (words, f).
  FArray<std::int16_t, 2> fsgtypeidx{"fsgtypeidx"};
  FArray<std::int32_t, 2> fsgtypejdx{"fsgtypejdx"};
  FArray<double, 1> power2{"power2"};
  FArray<double, 1> power3{"power3"};
  // Parents' genotype weights at the current locus, parent p at hsprobloc(p)+1 ...
  FArray<double, 1> crrtgenotypefre{"crrtgenotypefre"};
  // Current locus.
  std::int32_t crrtmarkertype = 0;
  std::int32_t crrtmarkerdomq = 0;
  std::int32_t crrtmarkercodomq = 0;
  std::int32_t purefsshortcut = 0;
  double loglikehoodconst = 0.0;
  // Dominant error class of the last dominant locus whose tables the cache
  // holds (0 = none): a different class, or a codominant locus writing the
  // family-table store, empties the dominant table cache.
  std::int32_t lastdomclass = 0;
  // Precomputed two-allele code counts of large selfed families (1:3, entry, position).
  FArray<std::int32_t, 1> ng2selfidx{"ng2selfidx"};
  FArray<std::int16_t, 3> ng2self{"ng2self"};
  // Set while familylocuslogl runs: the engine is not re-entrant.
  std::int32_t engineactive = 0;
  // While the search runs, its session number (above 0): the locus values of
  // scored structures are kept for the session and replayed for the same
  // structure (the data stay fixed meanwhile); 0 otherwise.
  std::int32_t locusmemoq = 0;

  // Layered-peeling tables, released by preparevariable when a structure with
  // at least two parents of each sex is loaded (filled by the layered peeling).
  FArray<double, 1> zsum{"zsum"};
  FArray<double, 1> xvalue{"xvalue"};
  FArray<double, 2> xrange{"xrange"};
  FArray<double, 2> zrange{"zrange"};
  FArray<double, 2> layerrange{"layerrange"};
  FArray<std::int32_t, 2> peelindiv{"peelindiv"};
  FArray<std::int8_t, 1> newlayerq{"newlayerq"};
  // Record of the pruning passes (part of the plan): per sex and layer, whether
  // groups of parallel two-mate parents were absorbed (sex, layer); the number
  // of passes per layer; per parent (local, layer, sex) 0 when absorbed as a
  // parallel parent; per pass and layer the single-mate parents absorbed
  // (count, 0 = none) and their sex.
  FArray<std::int8_t, 2> doubleabsorb{"doubleabsorb"};
  FArray<std::int32_t, 1> changedpairiter{"changedpairiter"};
  FArray<double, 2> layerrange2{"layerrange2"};
  FArray<std::int32_t, 3> notabsorb2indivq{"notabsorb2indivq"};
  FArray<std::int32_t, 2> absorbsingleid{"absorbsingleid"};
  FArray<std::int8_t, 2> absorbsinglesex{"absorbsinglesex"};
  // Chains of the pruning: per layer the (first, last) entries of each pass in
  // absorbpairlist, where each chain is written as -(start father) and the
  // rest of the chain (numpairlist entries in use, grown 40 at a time).
  FArray<std::vector<std::int32_t>, 1> absorbpairiter{"absorbpairiter"};
  FArray<std::int16_t, 1> absorbpairlist{"absorbpairlist"};
  FArray<std::int32_t, 3> parentprt2{"parentprt2"};
  FArray<std::int8_t, 2> monomateflag{"monomateflag"};
  FArray<std::int32_t, 2> fsibid2{"fsibid2"};
  FArray<std::int16_t, 2> selectedp{"selectedp"};
  FArray<std::int16_t, 1> selectedpnum{"selectedpnum"};
  FArray<std::int8_t, 1> flagsnp{"flagsnp"};
  // Monoecious data: per absorption step, the other-role parent that receives
  // the mate's weights (0 none, -1 not yet decided at this plan).
  FArray<std::int32_t, 1> copyfre{"copyfre"};

  // ---- Layered peeling: genotype reduction, remaining parents and the layer plan ----
  // (peelindiv and parentprt2 above are (1:2, layer) and (0:n, sex, layer).)
  // Row offset of each sex among the remaining parents.
  FArray<std::int32_t, 1> npstartloc2 = farray_of<std::int32_t, 1>(2);
  // Mates of the i-th remaining parent of sex s (count in element 0), (0:, i, s).
  FArray<std::int16_t, 3> mate0{"mate0"};
  // Family number of (remaining father, remaining mother).
  FArray<std::int32_t, 2> fsibidtgt{"fsibidtgt"};
  // Per row and layer: mate count, mate list (1:, layer, row) and the flags of the plan.
  FArray<std::int16_t, 2> nummate{"nummate"};
  FArray<std::int16_t, 3> mate{"mate"};
  FArray<std::int8_t, 2> mateflag{"mateflag"};
  FArray<std::int8_t, 1> mateflag1{"mateflag1"};
  FArray<std::int8_t, 1> layerdone{"layerdone"};
  // Results of the genotype reduction.
  FArray<double, 2> parentsum{"parentsum"};
  FArray<std::int16_t, 2> idxselectedp{"idxselectedp"};
  std::int32_t maxselectedp = 0;
  // Normalised weights of the selected genotypes per row and layer, block start per row.
  FArray<double, 2> fregtype{"fregtype"};
  FArray<std::int32_t, 1> fregtypeloc{"fregtypeloc"};
  // Monoecious data: the fregtype column that holds the weights of local
  // parent k of sex s in layer L, (k, s, 0:layer); -1 = not yet assigned. A
  // parent that a layer step leaves alone refers to an earlier column.
  FArray<std::int16_t, 3> frelayer{"frelayer"};
  // Monoecious data: per family, the distinct table classes of the parent it
  // is absorbed from (fsidx, positions fsidxloc(1, f)..fsidxloc(2, f); 0 = not
  // built at this locus), followed by the row of each genotype position of
  // the receiving parent; the reduced tables themselves are fsprob2(., ., f).
  FArray<std::int32_t, 1> fsidx{"fsidx"};
  FArray<std::int32_t, 2> fsidxloc{"fsidxloc"};
  std::int32_t fsidxnum = 0;
  // Normalisation spacing and per-step log factors.
  std::int32_t numlayerscaler = 3;
  FArray<double, 1> gtypefactor{"gtypefactor"};
  // Contribution of each genotype position of a layer's parent; genotype order by parentsum.
  FArray<double, 2> sumlayeridx{"sumlayeridx"};
  FArray<std::int32_t, 2> parentsumidx{"parentsumidx"};
  // Parents of a layer with mates, fathers first, and the sex boundaries (0:2, layer).
  FArray<std::int32_t, 2> layerparent{"layerparent"};
  FArray<std::int32_t, 2> loclayerparent{"loclayerparent"};
  // Pair-table bookkeeping of the pruning.
  FArray<std::int16_t, 1> changedpairq{"changedpairq"};
  FArray<std::int32_t, 2> changedpairid{"changedpairid"};
  FArray<std::int32_t, 1> changedpairstart{"changedpairstart"};
  FArray<std::int16_t, 2> changedpairlayer{"changedpairlayer"};
  std::int32_t changedpairnum = 0;
  FArray<std::int32_t, 1> listdim = farray_of<std::int32_t, 1>(6);
  FArray<std::int32_t, 1> allabsorbedlayer = farray_of<std::int32_t, 1>(2);
  std::int32_t numpairlist = 0;
  // Merging of equivalent genotypes per layer: saved lists, class labels,
  // saved counts (local, sex, layer) and the merged parents (0:, sex, layer).
  FArray<std::int16_t, 2> selectedp2{"selectedp2"};
  FArray<std::int16_t, 2> selectedp3{"selectedp3"};
  FArray<std::int16_t, 3> nselectedp2{"nselectedp2"};
  FArray<std::int16_t, 3> trimindiv{"trimindiv"};
  // Distinct table classes of each family side's selected genotypes (0:, f, s)
  // and whether grouping by them is not worth it (f, s).
  FArray<std::int32_t, 3> equiline{"equiline"};
  FArray<std::int32_t, 2> equilineq{"equilineq"};
  // Destination and source layers of the absorption of a single-mate parent.
  std::int32_t layernew0 = 0;
  std::int32_t layernew2 = 0;
  // ---- end of the layered peeling block ----
  // ==== end of the family likelihood engine block ====

  // ==== Configuration likelihood driver ====
  // Constant of the sibship-size prior term of prior types other than 1,
  // ln G(2.25) + ln G(1.5) - ln G(1.25) - ln G(0.25); any positive value means
  // not computed yet (computed at the first call that needs it).
  double familypriorconst = 1.0;
  // ==== end of the configuration likelihood driver block ====
};

inline LikelihoodVar likelihoodvar;

}  // namespace vorpel
