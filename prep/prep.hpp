// Data preparation and likelihood tables.
#pragma once

namespace vorpel {

// Run-wide initialisation after the project file has been read. All processes.
void initialize();
// Data checks, allele recoding and starting allele frequencies. All processes.
void dataprocess();
// Locus classes, packed genotype stores and every probability table. All processes.
void initialfsprob(int mode, int l1, int l2);
// Reads the between-phase allele-frequency file; failed is set when none is usable.
void readmidresult4(int& failed, int& phase);
// Unpacks this process's portion of the two-allele genotypes.
void setgtype2();

}  // namespace vorpel
