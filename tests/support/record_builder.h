#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "roster/player_record.h"

namespace brackwen::test_support {

// Builds a player record for a test; unset bytes are zero. Chain the
// setters: RecordBuilder("Ann").Level(5).Gold(100).Build().
class RecordBuilder {
 public:
  explicit RecordBuilder(std::string_view name = "") { record_.SetName(name); }

  RecordBuilder& Name(std::string_view value);
  RecordBuilder& AltName(std::string_view value);
  RecordBuilder& Weapon(std::string_view value);
  RecordBuilder& Armor(std::string_view value);
  RecordBuilder& HitPoints(std::int16_t value);
  RecordBuilder& Gold(std::int32_t value);
  RecordBuilder& Defense(std::int16_t value);
  RecordBuilder& Strength(std::int16_t value);
  RecordBuilder& Level(std::int16_t value);
  RecordBuilder& Experience(std::int32_t value);
  RecordBuilder& Status(std::uint8_t value);
  RecordBuilder& Lodging(std::uint8_t value);
  RecordBuilder& Online(std::uint8_t value = 1);
  // Sets one raw byte, for the game's own bytes the program never reads.
  RecordBuilder& Byte(std::size_t offset, std::uint8_t value);
  // Fills every byte that no named field uses with `value`, so a test can
  // see that they travel through unchanged.
  RecordBuilder& FillUnnamed(std::uint8_t value);

  PlayerRecord Build() const { return record_; }
  operator PlayerRecord() const { return record_; }

 private:
  PlayerRecord record_;
};

// A plain player with a name and a level, everything else zero.
PlayerRecord MakePlayer(std::string_view name, std::int16_t level = 1,
                        std::int32_t gold = 0);

// The 236 bytes of one record as a string.
std::string RecordBytes(const PlayerRecord& record);
// Records joined into the contents of a player file.
std::string PlayerFile(const std::vector<PlayerRecord>& records);
// `count` distinct players named "Player1", "Player2", ...
std::vector<PlayerRecord> NumberedPlayers(std::size_t count);

}  // namespace brackwen::test_support
