// Sequential unformatted records: exact bytes on disk and every way a record
// can be damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "testutil.hpp"

namespace vorpel::fio {
namespace {

using vorpel::testing::readfile;
using vorpel::testing::TempDir;
using vorpel::testing::writefile;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(static_cast<unsigned char>(x));
  return s;
}

// The bytes are written out by hand: length 3 little-endian, the codes, length
// again; 1.0 and -2.5 as IEEE doubles (0x3FF0000000000000, 0xC004000000000000).
TEST(Unformatted, GoldenBytes) {
  TempDir dir;
  {
    UnformattedWriter w("f.bin");
    ASSERT_TRUE(w.isopen());
    const std::int8_t codes[] = {1, -2, 3};
    const double reals[] = {1.0, -2.5};
    EXPECT_TRUE(w.write(std::span<const std::int8_t>(codes)));
    EXPECT_TRUE(w.write(std::span<const double>(reals)));
    EXPECT_TRUE(w.write(nullptr, 0));
    EXPECT_TRUE(w.close());
  }
  const std::string expected =
      bytes({3, 0, 0, 0, 1, 0xFE, 3, 3, 0, 0, 0}) +
      bytes({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 4, 0xC0, 16, 0, 0, 0}) +
      bytes({0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(readfile("f.bin"), expected);

  UnformattedReader r("f.bin");
  ASSERT_TRUE(r.isopen());
  std::vector<std::int8_t> codes(3);
  std::vector<double> reals(2);
  EXPECT_TRUE(r.read_exact(std::span<std::int8_t>(codes)));
  EXPECT_EQ(codes, (std::vector<std::int8_t>{1, -2, 3}));
  EXPECT_TRUE(r.read_exact(std::span<double>(reals)));
  EXPECT_EQ(reals, (std::vector<double>{1.0, -2.5}));
  std::vector<std::uint8_t> empty{9};
  EXPECT_TRUE(r.read(empty));
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(r.read(empty));  // end of file
}

// Single-precision records: 1.0f = 0x3F800000, -2.5f = 0xC0200000; a record
// of another length is refused and leaves the values as they were.
TEST(Unformatted, SinglePrecisionGoldenBytes) {
  TempDir dir;
  {
    UnformattedWriter w("s.bin");
    const float reals[] = {1.0f, -2.5f};
    EXPECT_TRUE(w.write(std::span<const float>(reals)));
    EXPECT_TRUE(w.write(std::span<const float>(reals, 1)));
    EXPECT_TRUE(w.close());
  }
  EXPECT_EQ(readfile("s.bin"), bytes({8, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x20, 0xC0, 8, 0, 0, 0}) +
                                   bytes({4, 0, 0, 0, 0, 0, 0x80, 0x3F, 4, 0, 0, 0}));
  UnformattedReader r("s.bin");
  std::vector<float> two(2), more(2, 7.0f);
  EXPECT_TRUE(r.read_exact(std::span<float>(two)));
  EXPECT_EQ(two, (std::vector<float>{1.0f, -2.5f}));
  EXPECT_FALSE(r.read_exact(std::span<float>(more)));
  EXPECT_EQ(more, (std::vector<float>{7.0f, 7.0f}));
}

TEST(Unformatted, RewritingReplacesTheContent) {
  TempDir dir;
  writefile("f.bin", std::string(100, 'x'));
  UnformattedWriter w("f.bin");
  const std::int8_t one[] = {7};
  w.write(std::span<const std::int8_t>(one));
  w.close();
  EXPECT_EQ(readfile("f.bin"), bytes({1, 0, 0, 0, 7, 1, 0, 0, 0}));
}

// Damaged files: every one must fail the first read, without crashing or
// allocating what the file does not hold.
TEST(Unformatted, DamagedRecordsFail) {
  TempDir dir;
  const std::string good = bytes({2, 0, 0, 0, 5, 6, 2, 0, 0, 0});
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"length cut short", bytes({2, 0})},
      {"data cut short", bytes({2, 0, 0, 0, 5})},
      {"closing length missing", bytes({2, 0, 0, 0, 5, 6})},
      {"closing length cut short", bytes({2, 0, 0, 0, 5, 6, 2, 0})},
      {"closing length differs", bytes({2, 0, 0, 0, 5, 6, 3, 0, 0, 0})},
      {"negative length", bytes({0xFF, 0xFF, 0xFF, 0xFF, 5, 6, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"length beyond the file", bytes({0xFF, 0xFF, 0xFF, 0x7F, 5, 6, 2, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    writefile("f.bin", c.content);
    UnformattedReader r("f.bin");
    ASSERT_TRUE(r.isopen());
    std::vector<std::uint8_t> rec;
    EXPECT_FALSE(r.read(rec)) << c.what;
    EXPECT_FALSE(r.read(rec)) << c.what << " (second read)";
  }
  writefile("f.bin", good);
  UnformattedReader r("f.bin");
  std::vector<std::uint8_t> rec;
  EXPECT_TRUE(r.read(rec));
  EXPECT_EQ(rec, (std::vector<std::uint8_t>{5, 6}));
}

// read_exact wants the record length the caller expects, no more and no less,
// and leaves the values alone otherwise.
TEST(Unformatted, ExactLengthRequired) {
  TempDir dir;
  {
    UnformattedWriter w("f.bin");
    const double two[] = {0.25, 0.75};
    for (int k = 0; k < 3; ++k) w.write(std::span<const double>(two));
  }
  UnformattedReader r("f.bin");
  std::vector<double> three(3, -1.0), one(1, -1.0), two(2, -1.0);
  EXPECT_FALSE(r.read_exact(std::span<double>(three)));
  EXPECT_EQ(three, (std::vector<double>(3, -1.0)));
  EXPECT_FALSE(r.read_exact(std::span<double>(one)));
  EXPECT_EQ(one, (std::vector<double>(1, -1.0)));
  EXPECT_TRUE(r.read_exact(std::span<double>(two)));
  EXPECT_EQ(two, (std::vector<double>{0.25, 0.75}));
  EXPECT_FALSE(r.read_exact(std::span<double>(two)));  // end of file
}

TEST(Unformatted, MissingFile) {
  TempDir dir;
  UnformattedReader r("absent.bin");
  EXPECT_FALSE(r.isopen());
  std::vector<std::uint8_t> rec;
  EXPECT_FALSE(r.read(rec));
  UnformattedWriter w("no/such/folder/f.bin");
  EXPECT_FALSE(w.isopen());
  EXPECT_FALSE(w.write(nullptr, 0));
}

}  // namespace
}  // namespace vorpel::fio
