#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "roster/record_layout.h"

namespace brackwen {

// One record of the player file, held as its bytes.
class PlayerRecord {
 public:
  using Bytes = std::array<std::uint8_t, record_layout::kRecordSize>;

  PlayerRecord() { bytes_.fill(0); }
  explicit PlayerRecord(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

  std::string name() const;
  void SetName(std::string_view value);
  std::string altName() const;
  void SetAltName(std::string_view value);
  std::string weaponName() const;
  void SetWeaponName(std::string_view value);
  std::string armorName() const;
  void SetArmorName(std::string_view value);

  std::int16_t hitPoints() const;
  void SetHitPoints(std::int16_t value);
  std::int32_t gold() const;
  void SetGold(std::int32_t value);
  std::int16_t defense() const;
  void SetDefense(std::int16_t value);
  std::int16_t strength() const;
  void SetStrength(std::int16_t value);
  std::int16_t level() const;
  void SetLevel(std::int16_t value);
  std::int32_t experience() const;
  void SetExperience(std::int32_t value);
  std::uint16_t extraCount() const;
  void SetExtraCount(std::uint16_t value);

  std::uint8_t statusByte() const;
  void SetStatusByte(std::uint8_t value);
  std::uint8_t lodging() const;
  void SetLodging(std::uint8_t value);
  std::uint8_t onlineFlag() const;
  void SetOnlineFlag(std::uint8_t value);

 private:
  // A length byte above the field's size reads as the size, so a damaged
  // record never runs into the next field.
  std::string Text(std::size_t offset, std::size_t size) const;
  // Writes the length byte and the characters, cut to `size`; the bytes
  // behind them stay as they were.
  void SetText(std::size_t offset, std::size_t size, std::string_view value);
  std::int16_t Int16(std::size_t offset) const;
  void SetInt16(std::size_t offset, std::int16_t value);
  std::int32_t Int32(std::size_t offset) const;
  void SetInt32(std::size_t offset, std::int32_t value);

  Bytes bytes_;
};

// The whole records `bytes` hold, in order; a short rest is left out.
std::vector<PlayerRecord> WholeRecords(std::string_view bytes);

}  // namespace brackwen
