/*
 * Checks how PlayerRecord lays its fields out in a fixed array of bytes. The tests fill a record
 * through its setters or from prepared bytes, then look at the raw bytes, the getters or both. A
 * text is a length byte followed by characters, and a number is stored little-endian. No state is
 * shared between tests.
 */
#include "roster/player_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "roster/record_layout.h"

namespace brackwen {
namespace {

namespace layout = record_layout;

PlayerRecord::Bytes PatternBytes() {
  PlayerRecord::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The factor 7 is odd, so no value repeats within 256 bytes in a row and a misplaced byte
    // shows: bytes 0, 1 and 2 are 3, 10 and 17.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

TEST(PlayerRecordTest, WritingBackWhatWasReadKeepsEveryByte) {
  PlayerRecord::Bytes original = PatternBytes();
  // The length bytes must fit their fields here. The pattern would put 150 at offset 21, which
  // reads as a full field and would be stored back as that smaller size.
  original[layout::kName] = 20;
  original[layout::kAltName] = 7;
  original[layout::kWeaponName] = 0;
  original[layout::kArmorName] = 19;
  PlayerRecord record(original);
  // Read each field and store it again: nothing may move.
  record.SetName(record.name());
  record.SetAltName(record.altName());
  record.SetWeaponName(record.weaponName());
  record.SetArmorName(record.armorName());
  record.SetHitPoints(record.hitPoints());
  record.SetGold(record.gold());
  record.SetDefense(record.defense());
  record.SetStrength(record.strength());
  record.SetLevel(record.level());
  record.SetExperience(record.experience());
  record.SetExtraCount(record.extraCount());
  record.SetStatusByte(record.statusByte());
  record.SetLodging(record.lodging());
  record.SetOnlineFlag(record.onlineFlag());
  // Comparing the whole array also covers the pattern bytes behind the shorter texts, which a
  // setter must not clear.
  EXPECT_EQ(record.bytes(), original);
}

TEST(PlayerRecordTest, IntegersAreLittleEndianAtTheirOffsets) {
  PlayerRecord record;
  record.SetHitPoints(-2);             // 0xFFFE
  record.SetGold(-123456789);          // 0xF8A432EB
  record.SetDefense(0x1234);
  record.SetStrength(-32768);          // 0x8000
  record.SetLevel(0x0102);
  record.SetExperience(800000000);     // 0x2FAF0800
  record.SetExtraCount(0xBEEF);
  record.SetStatusByte(5);
  record.SetLodging(6);
  record.SetOnlineFlag(255);

  struct Expected {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const Expected table[] = {
      {layout::kHitPoints, {0xFE, 0xFF}},
      {layout::kGold, {0xEB, 0x32, 0xA4, 0xF8}},
      {layout::kDefense, {0x34, 0x12}},
      {layout::kStrength, {0x00, 0x80}},
      {layout::kLevel, {0x02, 0x01}},
      {layout::kExperience, {0x00, 0x08, 0xAF, 0x2F}},
      {layout::kExtraCount, {0xEF, 0xBE}},
      {layout::kStatusByte, {5}},
      {layout::kLodging, {6}},
      {layout::kOnlineFlag, {255}},
  };
  // Comes to 19, since the low bytes of 0x8000 and 0x2FAF0800 are zero. The record starts as all
  // zeros, so a stray nonzero byte makes the count below larger.
  std::size_t nonZero = 0;
  for (const Expected& e : table) {
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
      EXPECT_EQ(record.bytes()[e.offset + i], e.bytes[i])
          << "offset " << e.offset + i;
      if (e.bytes[i] != 0) ++nonZero;
    }
  }
  // No other byte was touched.
  std::size_t setBytes = 0;
  for (std::uint8_t b : record.bytes()) setBytes += b != 0 ? 1 : 0;
  EXPECT_EQ(setBytes, nonZero);

  // The getters must bring the sign back: FE FF reads as -2, while EF BE reads as 48879 and not as
  // a negative number.
  EXPECT_EQ(record.hitPoints(), -2);
  EXPECT_EQ(record.gold(), -123456789);
  EXPECT_EQ(record.defense(), 0x1234);
  EXPECT_EQ(record.strength(), -32768);
  EXPECT_EQ(record.level(), 0x0102);
  EXPECT_EQ(record.experience(), 800000000);
  EXPECT_EQ(record.extraCount(), 0xBEEF);
  EXPECT_EQ(record.statusByte(), 5);
  EXPECT_EQ(record.lodging(), 6);
  EXPECT_EQ(record.onlineFlag(), 255);
}

TEST(PlayerRecordTest, ShorterNameLeavesTheOldCharactersBehind) {
  PlayerRecord record;
  record.SetName("Rehabilitation");
  record.SetName("X");
  const auto& b = record.bytes();
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 'X');
  // The 14 letters took bytes 1 to 14. "X" replaces byte 1 only, so 13 letters remain in bytes 2
  // to 14.
  EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 15), "ehabilitation");
  for (std::size_t i = 15; i <= layout::kNameSize; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(record.name(), "X");
}

TEST(PlayerRecordTest, LongTextIsCutToTheFieldAndSparesTheNext) {
  PlayerRecord record;
  // Set before the long name, so that characters spilling out of that field would damage it.
  record.SetAltName("Alt");
  record.SetName(std::string(25, 'n'));
  EXPECT_EQ(record.bytes()[layout::kName], 20);
  EXPECT_EQ(record.name(), std::string(20, 'n'));
  EXPECT_EQ(record.altName(), "Alt");

  record.SetArmorName(std::string(30, 'a'));
  EXPECT_EQ(record.armorName(), std::string(20, 'a'));
  EXPECT_EQ(record.bytes()[layout::kArmorName + 21], 0);
}

TEST(PlayerRecordTest, DamagedLengthByteReadsAsTheFieldSize) {
  struct Field {
    std::size_t offset;
    std::size_t size;
    std::string (PlayerRecord::*read)() const;
  };
  const Field fields[] = {
      {layout::kName, layout::kNameSize, &PlayerRecord::name},
      {layout::kAltName, layout::kAltNameSize, &PlayerRecord::altName},
      {layout::kWeaponName, layout::kWeaponNameSize, &PlayerRecord::weaponName},
      {layout::kArmorName, layout::kArmorNameSize, &PlayerRecord::armorName},
  };
  for (const Field& field : fields) {
    // One above the field size is the smallest bad length, and 255 is the largest a byte can hold.
    for (std::uint8_t length : {std::uint8_t(field.size + 1), std::uint8_t(255)}) {
      PlayerRecord record(PatternBytes());
      record.bytes()[field.offset] = length;
      const std::string text = (record.*field.read)();
      const auto first = record.bytes().begin() + field.offset + 1;
      EXPECT_EQ(text, std::string(first, first + field.size))
          << "field at " << field.offset << ", length byte " << int(length);
    }
  }
}

}  // namespace
}  // namespace brackwen
