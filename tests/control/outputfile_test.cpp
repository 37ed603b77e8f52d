// Output file names: the run's output name followed by a suffix.
#include "control/outputfile.hpp"

#include <gtest/gtest.h>

#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

TEST(OutputFile, OutputNameFollowedByTheSuffix) {
  struct Case {
    const char* fname;
    const char* suffix;
    const char* name;
  };
  const Case cases[] = {
      {"proj", ".BestConfig", "proj.BestConfig"},
      // A name padded to its field width loses the padding, not inner or leading blanks.
      {"out/my run   ", ".ErrorRate", "out/my run.ErrorRate"},
      {" lead", ".Ne", " lead.Ne"},
      {"proj", "", "proj"},
  };
  for (const Case& c : cases) {
    variables.fname = c.fname;
    EXPECT_EQ(outputfile(c.suffix), c.name) << '"' << c.fname << '"';
  }
}

}  // namespace
}  // namespace vorpel
