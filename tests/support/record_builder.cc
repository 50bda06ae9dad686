/*
 * Makes player records for tests and turns them into the bytes of a player file. The setters write
 * into the one PlayerRecord the builder holds and return the builder, so calls chain and a later
 * call for the same field wins. The free functions rest on that: MakePlayer gives one record,
 * NumberedPlayers a list of them, and PlayerFile joins records through RecordBytes.
 */
#include "support/record_builder.h"

#include <array>

#include "roster/record_layout.h"

namespace brackwen::test_support {
namespace {

namespace layout = record_layout;

// Byte ranges that carry a named field: [offset, offset + size).
struct Span {
  std::size_t offset;
  std::size_t size;
};

// The bytes that FillUnnamed must leave alone. The name fields take one byte more than their name
// size. A field that gains a setter needs its span here too, or FillUnnamed would write over it.
constexpr std::array<Span, 14> kNamedSpans = {{
    {layout::kName, layout::kNameSize + 1},
    {layout::kAltName, layout::kAltNameSize + 1},
    {layout::kHitPoints, 2},
    {layout::kWeaponName, layout::kWeaponNameSize + 1},
    {layout::kGold, 4},
    {layout::kDefense, 2},
    {layout::kStrength, 2},
    {layout::kLevel, 2},
    {layout::kArmorName, layout::kArmorNameSize + 1},
    {layout::kStatusByte, 1},
    {layout::kLodging, 1},
    {layout::kExperience, 4},
    {layout::kExtraCount, 2},
    {layout::kOnlineFlag, 1},
}};

bool InNamedField(std::size_t offset) {
  for (const Span& span : kNamedSpans) {
    // The end is exclusive: a two-byte field at offset 10 covers bytes 10 and 11, not 12.
    if (offset >= span.offset && offset < span.offset + span.size) return true;
  }
  return false;
}

}  // namespace

RecordBuilder& RecordBuilder::Name(std::string_view value) {
  record_.SetName(value);
  return *this;
}
RecordBuilder& RecordBuilder::AltName(std::string_view value) {
  record_.SetAltName(value);
  return *this;
}
RecordBuilder& RecordBuilder::Weapon(std::string_view value) {
  record_.SetWeaponName(value);
  return *this;
}
RecordBuilder& RecordBuilder::Armor(std::string_view value) {
  record_.SetArmorName(value);
  return *this;
}
RecordBuilder& RecordBuilder::HitPoints(std::int16_t value) {
  record_.SetHitPoints(value);
  return *this;
}
RecordBuilder& RecordBuilder::Gold(std::int32_t value) {
  record_.SetGold(value);
  return *this;
}
RecordBuilder& RecordBuilder::Defense(std::int16_t value) {
  record_.SetDefense(value);
  return *this;
}
RecordBuilder& RecordBuilder::Strength(std::int16_t value) {
  record_.SetStrength(value);
  return *this;
}
RecordBuilder& RecordBuilder::Level(std::int16_t value) {
  record_.SetLevel(value);
  return *this;
}
RecordBuilder& RecordBuilder::Experience(std::int32_t value) {
  record_.SetExperience(value);
  return *this;
}
RecordBuilder& RecordBuilder::Status(std::uint8_t value) {
  record_.SetStatusByte(value);
  return *this;
}
RecordBuilder& RecordBuilder::Lodging(std::uint8_t value) {
  record_.SetLodging(value);
  return *this;
}
RecordBuilder& RecordBuilder::Online(std::uint8_t value) {
  record_.SetOnlineFlag(value);
  return *this;
}
RecordBuilder& RecordBuilder::Byte(std::size_t offset, std::uint8_t value) {
  // at() throws std::out_of_range for an offset past the record.
  record_.bytes().at(offset) = value;
  return *this;
}
RecordBuilder& RecordBuilder::FillUnnamed(std::uint8_t value) {
  for (std::size_t i = 0; i < layout::kRecordSize; ++i) {
    // Named fields keep their values whatever the order of calls, but an unnamed byte set earlier
    // with Byte is overwritten, so call Byte after this.
    if (!InNamedField(i)) record_.bytes()[i] = value;
  }
  return *this;
}

PlayerRecord MakePlayer(std::string_view name, std::int16_t level,
                        std::int32_t gold) {
  return RecordBuilder(name).Level(level).Gold(gold);
}

std::string RecordBytes(const PlayerRecord& record) {
  const auto& bytes = record.bytes();
  // Built from a range, so zero bytes inside the record do not end the string.
  return std::string(bytes.begin(), bytes.end());
}

std::string PlayerFile(const std::vector<PlayerRecord>& records) {
  std::string contents;
  // Nothing goes between records: the one at index i starts at i times the record size.
  for (const PlayerRecord& record : records) contents += RecordBytes(record);
  return contents;
}

std::vector<PlayerRecord> NumberedPlayers(std::size_t count) {
  std::vector<PlayerRecord> players;
  for (std::size_t i = 1; i <= count; ++i) {
    players.push_back(MakePlayer("Player" + std::to_string(i)));
  }
  return players;
}

}  // namespace brackwen::test_support
