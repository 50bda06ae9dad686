/*
 * Reads and writes the fields of one player record directly in its byte array, without a decoded
 * copy. The named getters and setters pass offsets from the layout to a few shared helpers for
 * text and integers, while single-byte fields are indexed directly. A setter therefore changes the
 * very bytes that the roster later compares, merges and writes back, and bytes outside the field
 * keep their values. WholeRecords cuts a block of file bytes into such records.
 */
#include "roster/player_record.h"

#include <algorithm>

namespace brackwen {

namespace layout = record_layout;

std::string PlayerRecord::Text(std::size_t offset, std::size_t size) const {
  // The size also bounds the copy: a length byte of 200 in the 20-character name yields bytes 1 to
  // 20, and byte 21 starts the next field.
  const std::size_t length = std::min<std::size_t>(bytes_[offset], size);
  const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 1);
  return std::string(first, first + static_cast<std::ptrdiff_t>(length));
}

void PlayerRecord::SetText(std::size_t offset, std::size_t size,
                           std::string_view value) {
  // The largest size passed in is 50, so the cut length fits the single length byte.
  const std::size_t length = std::min(value.size(), size);
  bytes_[offset] = static_cast<std::uint8_t>(length);
  // Clearing the tail here would break the roster load: "X" written over "Rehabilitation" leaves
  // "ehabilitation" behind it, and that rest identifies a renamed holding record.
  for (std::size_t i = 0; i < length; ++i) {
    bytes_[offset + 1 + i] = static_cast<std::uint8_t>(value[i]);
  }
}

std::int16_t PlayerRecord::Int16(std::size_t offset) const {
  // Low byte first, whatever the host's byte order: FE FF gives 0xFFFE, which the signed cast
  // turns into -2.
  const auto value = static_cast<std::uint16_t>(
      bytes_[offset] | (bytes_[offset + 1] << 8));
  return static_cast<std::int16_t>(value);
}

void PlayerRecord::SetInt16(std::size_t offset, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  bytes_[offset] = static_cast<std::uint8_t>(bits & 0xFF);
  bytes_[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int32_t PlayerRecord::Int32(std::size_t offset) const {
  std::uint32_t value = 0;
  // Runs from the highest byte down, testing the unsigned index before decrementing it so that it
  // stops after 0. Bytes 2C 01 00 00 build up as 0, 0, 1, then 0x12C, which is 300.
  for (std::size_t i = 4; i-- > 0;) {
    value = (value << 8) | bytes_[offset + i];
  }
  return static_cast<std::int32_t>(value);
}

void PlayerRecord::SetInt32(std::size_t offset, std::int32_t value) {
  // Unsigned bits make the right shifts bring in zeros, even for a negative value.
  auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes_[offset + i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

std::string PlayerRecord::name() const {
  return Text(layout::kName, layout::kNameSize);
}
void PlayerRecord::SetName(std::string_view value) {
  SetText(layout::kName, layout::kNameSize, value);
}
std::string PlayerRecord::altName() const {
  return Text(layout::kAltName, layout::kAltNameSize);
}
void PlayerRecord::SetAltName(std::string_view value) {
  SetText(layout::kAltName, layout::kAltNameSize, value);
}
std::string PlayerRecord::weaponName() const {
  return Text(layout::kWeaponName, layout::kWeaponNameSize);
}
void PlayerRecord::SetWeaponName(std::string_view value) {
  SetText(layout::kWeaponName, layout::kWeaponNameSize, value);
}
std::string PlayerRecord::armorName() const {
  return Text(layout::kArmorName, layout::kArmorNameSize);
}
void PlayerRecord::SetArmorName(std::string_view value) {
  SetText(layout::kArmorName, layout::kArmorNameSize, value);
}

std::int16_t PlayerRecord::hitPoints() const {
  return Int16(layout::kHitPoints);
}
void PlayerRecord::SetHitPoints(std::int16_t value) {
  SetInt16(layout::kHitPoints, value);
}
// The offset is odd, so the value is put together from bytes rather than read through an int32
// pointer, which would be misaligned.
std::int32_t PlayerRecord::gold() const { return Int32(layout::kGold); }
void PlayerRecord::SetGold(std::int32_t value) {
  SetInt32(layout::kGold, value);
}
std::int16_t PlayerRecord::defense() const { return Int16(layout::kDefense); }
void PlayerRecord::SetDefense(std::int16_t value) {
  SetInt16(layout::kDefense, value);
}
std::int16_t PlayerRecord::strength() const {
  return Int16(layout::kStrength);
}
void PlayerRecord::SetStrength(std::int16_t value) {
  SetInt16(layout::kStrength, value);
}
std::int16_t PlayerRecord::level() const { return Int16(layout::kLevel); }
void PlayerRecord::SetLevel(std::int16_t value) {
  SetInt16(layout::kLevel, value);
}
std::int32_t PlayerRecord::experience() const {
  return Int32(layout::kExperience);
}
void PlayerRecord::SetExperience(std::int32_t value) {
  SetInt32(layout::kExperience, value);
}
std::uint16_t PlayerRecord::extraCount() const {
  // The bits pass through int16 unchanged: 40000 is stored as -25536 and comes back as 40000.
  return static_cast<std::uint16_t>(Int16(layout::kExtraCount));
}
void PlayerRecord::SetExtraCount(std::uint16_t value) {
  SetInt16(layout::kExtraCount, static_cast<std::int16_t>(value));
}

std::uint8_t PlayerRecord::statusByte() const {
  return bytes_[layout::kStatusByte];
}
void PlayerRecord::SetStatusByte(std::uint8_t value) {
  bytes_[layout::kStatusByte] = value;
}
std::uint8_t PlayerRecord::lodging() const { return bytes_[layout::kLodging]; }
void PlayerRecord::SetLodging(std::uint8_t value) {
  bytes_[layout::kLodging] = value;
}
// Returned as stored, not reduced to 0 or 1; the load and the write-back take any nonzero value as
// on line.
std::uint8_t PlayerRecord::onlineFlag() const {
  return bytes_[layout::kOnlineFlag];
}
void PlayerRecord::SetOnlineFlag(std::uint8_t value) {
  bytes_[layout::kOnlineFlag] = value;
}

std::vector<PlayerRecord> WholeRecords(std::string_view bytes) {
  std::vector<PlayerRecord> records;
  constexpr std::size_t kSize = layout::kRecordSize;
  // With 500 bytes, records start at 0 and 236 and the last 28 bytes are dropped without an error,
  // so a caller that cares must check the size itself.
  for (std::size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
    PlayerRecord record;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSize,
                record.bytes().begin());
    records.push_back(record);
  }
  return records;
}

}  // namespace brackwen
