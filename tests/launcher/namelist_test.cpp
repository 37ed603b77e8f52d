/*
 * Checks that the first item of each line becomes a name, on texts held in memory through
 * firstitems and then on a real file through readnamelist. The table pairs each text with both
 * parts of the result, the names and badline. At a malformed item reading stops, and the names
 * found before it are kept.
 */
#include "launcher/namelist.hpp"

#include <gtest/gtest.h>

#include "testutil.hpp"

namespace vorpel {
namespace {

struct ListCase {
  const char* label;
  std::string text;
  std::vector<std::string> names;
  // Lines count from 1, so 0 can mean that no line was bad, and the good cases leave it out.
  int badline = 0;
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
      {"quote left open: its line is bad", "a.dat\n'b.dat\nc.dat\n", {"a.dat"}, 2},
      {"quote left open on the last line", "a.dat\nb.dat\n\"c.dat", {"a.dat", "b.dat"}, 3},
      {"text after a closing quote: a bad line in the middle", "a.dat\n\n'b'c\nd.dat\n", {"a.dat"}, 3},
      {"lines counted over a quoted line end", "'a\nb.dat'\n\r\nc.dat\n'd'x\ne.dat\n", {"ab.dat", "c.dat"}, 5},
      {"bad first line", "'a.dat'x\nb.dat\n", {}, 1},
      {"only blank lines", "\n   \n\t\n", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const NameList list = firstitems(c.text);
    EXPECT_EQ(list.names, c.names) << c.label;
    EXPECT_EQ(list.badline, c.badline) << c.label;
  }
}

TEST(NameList, ReadsAFileAndRefusesWhatIsNoFile) {
  testing::TempDir dir;
  testing::writefile("list.txt", "a.dat\n\n'b c.dat'\n");
  NameList list;
  ASSERT_TRUE(readnamelist("list.txt", list));
  EXPECT_EQ(list.names, (std::vector<std::string>{"a.dat", "b c.dat"}));
  EXPECT_EQ(list.badline, 0);
  EXPECT_FALSE(readnamelist("absent.txt", list));
  // On some systems a folder can be opened like a file and fails only when read, so a successful
  // open does not settle the matter.
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(readnamelist("folder", list));
}

}  // namespace
}  // namespace vorpel
