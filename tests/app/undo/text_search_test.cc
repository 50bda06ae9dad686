#include "app/undo/text_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "journal/line_format.h"
#include "support/test_platform.h"

namespace brackwen {
namespace {

constexpr Site kSite{segment::kApp, 0x0420};

// The first place in [from, last] where `length` bytes have `crc`, one
// CRC a place.
std::optional<std::uint64_t> Slowly(const std::string& bytes, std::uint64_t from,
                                    std::uint64_t last, std::uint64_t length, std::uint32_t crc) {
  for (std::uint64_t at = from; at <= last && at + length <= bytes.size(); ++at) {
    if (Crc32(std::string_view(bytes).substr(at, length)) == crc) return at;
  }
  return std::nullopt;
}

// Windows of every size, near the file's ends and across its 64 KB
// blocks, found where a CRC at each place finds them.
TEST(TextSearchTest, FindsWhatACrcAtEachPlaceFinds) {
  TestFileSystem files;
  std::mt19937 random(7);
  std::string bytes(140000, '\0');
  for (char& c : bytes) c = static_cast<char>("ab\r\n"[random() % 4]);
  files.WriteFile("mail0.dat", bytes);
  struct Case {
    std::uint64_t at, length, from, last;
  };
  const Case cases[] = {{0, 1, 0, 140000},       {0, 140000, 0, 140000}, {139999, 1, 0, 140000},
                        {65530, 20, 0, 140000},  {131000, 5000, 10, 140000},
                        {70000, 300, 70001, 140000},  // behind the place: not looked at
                        {100000, 64, 0, 99999},       // beyond the last place
                        {345, 70000, 100, 140000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.length));
    const std::uint32_t crc = Crc32(std::string_view(bytes).substr(c.at, c.length));
    EXPECT_EQ(FindBytes(files, "mail0.dat", bytes.size(), c.from, c.last, c.length, crc, kSite),
              Slowly(bytes, c.from, c.last, c.length, crc));
  }
  // A length beyond the file or of nothing finds nothing.
  EXPECT_EQ(FindBytes(files, "mail0.dat", bytes.size(), 0, 1, 140001, 0, kSite), std::nullopt);
  EXPECT_EQ(FindBytes(files, "mail0.dat", bytes.size(), 0, 1, 0, 0, kSite), std::nullopt);
  // A forged length near 2^64 neither overflows nor searches.
  EXPECT_EQ(FindBytes(files, "mail0.dat", bytes.size(), 5, 10, ~std::uint64_t{0} - 2, 0, kSite),
            std::nullopt);
}

TEST(TextSearchTest, ARangeAndATailAreReadWhereTheyStand) {
  TestFileSystem files;
  const std::string bytes = std::string(70000, 'x') + "the night's lines\r\n";
  files.WriteFile("lognow.txt", bytes);
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.Open("lognow.txt", OpenMode::kRead, &file).ok());
  EXPECT_EQ(CrcOfRange(*file, "lognow.txt", bytes.size(), 70000, 19, kSite),
            Crc32("the night's lines\r\n"));
  EXPECT_EQ(CrcOfRange(*file, "lognow.txt", bytes.size(), 70000, 20, kSite), std::nullopt);
  EXPECT_EQ(CrcOfRange(*file, "lognow.txt", bytes.size(), ~std::uint64_t{0}, 2, kSite),
            std::nullopt);
  const FileSum tail = TailSumOf(*file, "lognow.txt", bytes.size(), kSite);
  EXPECT_EQ(tail, TailSumOfBytes(bytes.size(), bytes.substr(bytes.size() - kTailSumBytes)));
  // A small file's sum is its whole sum.
  files.WriteFile("mail1.dat", "`2  Hi\r\n");
  ASSERT_TRUE(files.Open("mail1.dat", OpenMode::kRead, &file).ok());
  EXPECT_EQ(TailSumOf(*file, "mail1.dat", 8, kSite), SumOfBytes("`2  Hi\r\n"));
}

}  // namespace
}  // namespace brackwen
