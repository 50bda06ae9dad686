#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace brackwen {

inline constexpr std::size_t kMaxSamplePlayers = 150;

struct SampleWorldOptions {
  std::size_t players = 12;  // records in the player file, 1 to 150
  std::uint32_t seed = 1;
};

// The files of a world to try the program on, by path relative to the
// world's directory: brackwen.cfg, and under "game/" the game's player
// file, news files and marriage file. Levels and stats spread around the
// sample's limits; names overlap (Bob, Bobby) and a few use the game's
// code page; now and then a lodger, and now and then a holding record.
// The same options always give the same files.
std::map<std::string, std::string> MakeSampleWorld(const SampleWorldOptions& options);

}  // namespace brackwen
