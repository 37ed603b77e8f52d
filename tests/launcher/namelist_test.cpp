#include "launcher/namelist.hpp"

#include <gtest/gtest.h>

#include "testutil.hpp"

namespace vorpel {
namespace {

struct ListCase {
  const char* label;
  std::string text;
  std::vector<std::string> names;
};

TEST(NameList, FirstItemOfEachLine) {
  const std::string long150(150, 'n');
  const std::vector<ListCase> cases{
      {"one name per line", "a.dat\nb.dat\n", {"a.dat", "b.dat"}},
      {"no line end at the end", "a.dat\nb.dat", {"a.dat", "b.dat"}},
      {"blank lines skipped", "\n  \na.dat\n\t\n\nb.dat\n\n", {"a.dat", "b.dat"}},
      {"four names, an empty line between", "w.dat\nx.dat\n\ny.dat\nz.dat\n", {"w.dat", "x.dat", "y.dat", "z.dat"}},
      {"second items ignored", "a.dat b.dat\nc.dat,d.dat\ne.dat , anything else\n", {"a.dat", "c.dat", "e.dat"}},
      {"leading blanks and commas", "   a.dat\n , b.dat\n", {"a.dat", "b.dat"}},
      {"quoted name with blanks and commas", "'field data/roe deer, 2.dat' x\n", {"field data/roe deer, 2.dat"}},
      {"double quotes and doubled quotes", "\"it's.dat\"\n'it''s.dat'\n\"a\"\"b\"\n", {"it's.dat", "it's.dat", "a\"b"}},
      {"slash ends the line", "a.dat/b.dat\n/ c.dat\n  /\nd.dat\n", {"a.dat", "d.dat"}},
      {"repeat form is a name", "3*a.dat\n", {"3*a.dat"}},
      {"windows line ends", "a.dat\r\n\r\nb.dat\r\n", {"a.dat", "b.dat"}},
      {"150-character name kept whole", long150 + "\n" + "'" + long150 + "'\n", {long150, long150}},
      {"quoted name over a line end", "'a b\nc.dat' x\nd.dat\n", {"a bc.dat", "d.dat"}},
      {"quote left open ends the reading", "a.dat\n'b.dat\nc.dat\n", {"a.dat"}},
      {"text after a closing quote ends the reading", "a.dat\n'b'c\nd.dat\n", {"a.dat"}},
      {"only blank lines", "\n   \n\t\n", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(firstitems(c.text), c.names) << c.label;
}

TEST(NameList, ReadsAFileAndRefusesWhatIsNoFile) {
  testing::TempDir dir;
  testing::writefile("list.txt", "a.dat\n\n'b c.dat'\n");
  std::vector<std::string> names;
  ASSERT_TRUE(readnamelist("list.txt", names));
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b c.dat"}));
  EXPECT_FALSE(readnamelist("absent.txt", names));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(readnamelist("folder", names));
}

}  // namespace
}  // namespace vorpel
