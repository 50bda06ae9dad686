/*
 * Checks the player file helpers against values worked out the plain way, from whole strings held
 * in memory. A file of 5000 numbered records is built, written to the in-memory file system and
 * then summed, copied, read or walked by the helpers. Record indexes count from 1, so record n
 * starts at byte (n - 1) * 236.
 */
#include "app/undo/player_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "app/night/night_game.h"
#include "app/undo/text_search.h"
#include "journal/line_format.h"
#include "support/test_platform.h"

namespace brackwen {
namespace {

std::string BytesOf(const PlayerRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

PlayerRecord Named(const std::string& name, std::int32_t gold) {
  PlayerRecord record;
  record.SetName(name);
  record.SetGold(gold);
  return record;
}

// More records than one block holds, so that every walk crosses blocks.
std::string ManyRecords(std::uint64_t count) {
  std::string bytes;
  for (std::uint64_t k = 1; k <= count; ++k) bytes += BytesOf(Named("P" + std::to_string(k), 7));
  return bytes;
}

TEST(PlayerPagesTest, JoinedCrcsAreTheCrcOfTheJoinedBytes) {
  const std::string first = "the night's first part", then(100000, '\x1a');
  // The third argument is the length of the second part, which its CRC alone does not tell.
  EXPECT_EQ(CrcJoined(Crc32(first), Crc32(then), then.size()), Crc32(first + then));
  EXPECT_EQ(CrcJoined(Crc32(""), Crc32(first), first.size()), Crc32(first));
  EXPECT_EQ(CrcJoined(Crc32(first), Crc32(""), 0), Crc32(first));
}

TEST(PlayerPagesTest, ACopyPutsTheChangedRecordsInAndSumsWhatItWrites) {
  TestFileSystem files;
  const std::string bytes = ManyRecords(5000);
  files.WriteFile("player.dat", bytes);
  const RecordsByIndex instead = {{1, Named("first", 1)},
                                  {4096, Named("edge", 2)},
                                  {4097, Named("past", 3)},
                                  {4999, Named("last", 4)}};
  // Only 4999 of the 5000 records are copied, so index 4999 is the copy's last. Each replacement
  // is 236 bytes for 236, which keeps later offsets valid: record 4097 stays at byte 966656.
  std::string expected = bytes.substr(0, 4999 * 236);
  for (const auto& [index, record] : instead) expected.replace((index - 1) * 236, 236, BytesOf(record));
  files.WriteFile("copy.dat", "");
  std::unique_ptr<File> to;
  ASSERT_TRUE(files.Open("copy.dat", OpenMode::kReadWrite, &to).ok());
  EXPECT_EQ(CopyWithRecords(files, "player.dat", 4999, instead, to.get()), SumOfBytes(expected));
  to->Close();
  EXPECT_EQ(files.ReadFile("copy.dat"), std::optional<std::string>(expected));
  // With no file to write to, the same sum comes back.
  EXPECT_EQ(CopyWithRecords(files, "player.dat", 4999, instead, nullptr), SumOfBytes(expected));
}

TEST(PlayerPagesTest, SumsNamesAndRecordsAreReadWhereTheyStand) {
  TestFileSystem files;
  const std::string bytes = ManyRecords(5000);
  files.WriteFile("player.dat", bytes);
  EXPECT_EQ(SumOfStart(files, "player.dat", bytes.size()), SumOfBytes(bytes));
  // 1000 bytes end inside a record: four whole ones take 944, and 56 bytes of the fifth follow.
  EXPECT_EQ(SumOfStart(files, "player.dat", 1000), SumOfBytes(bytes.substr(0, 1000)));
  // The range takes the last 5 bytes of record 4096, all of 4097 and 59 bytes of 4098.
  EXPECT_EQ(CrcOfPart(files, "player.dat", bytes.size(), 4096 * 236 - 5, 300),
            Crc32(bytes.substr(4096 * 236 - 5, 300)));
  // Six bytes from five before the end would pass it by one, so there is no CRC.
  EXPECT_EQ(CrcOfPart(files, "player.dat", bytes.size(), bytes.size() - 5, 6), std::nullopt);
  EXPECT_EQ(NamesSumOfFirst(files, "player.dat", 4500), NamesSumOf(bytes.substr(0, 4500 * 236)));
  EXPECT_EQ(ReadRecords(files, "player.dat", 4097, 1).at(4097).name(), "P4097");
  // The walk sees a record put in place of the file's, at its index.
  std::uint64_t seenAt = 0;
  EXPECT_TRUE(AnyRecord(files, "player.dat", 5000, {{4321, Named("Kept", 0)}},
                        [&](std::uint64_t index, const PlayerRecord& record) {
                          // Overwritten at each call, so 4321 at the end shows the walk stopped at
                          // the match, short of 5000.
                          seenAt = index;
                          return record.name() == "Kept";
                        }));
  EXPECT_EQ(seenAt, 4321u);
  // The replacement lies one past the 4320 records walked, so it is not shown.
  EXPECT_FALSE(AnyRecord(files, "player.dat", 4320, {{4321, Named("Kept", 0)}},
                         [](std::uint64_t, const PlayerRecord& record) {
                           return record.name() == "Kept";
                         }));
}

}  // namespace
}  // namespace brackwen
