#pragma once

// The round trip of a night: a seeded random world, a night, one edit of
// the game's, then --undo. The undo must give back the world before the
// night plus exactly the game's edit, or end with 80 and list every file
// and entry where what it left differs from that.
#include <cstdint>
#include <string>

#include "support/round_trip_verdict.h"
#include "support/round_trip_world.h"

namespace brackwen::test_support {

struct RoundTripEnd {
  Verdict verdict;
  int nightExit = -1;
  int undoExit = -1;
  std::string what;     // the game's edit
  bool edited = false;  // whether it changed a byte of what the night left
  std::string undoOut;  // the undo's standard output and error
};
// The whole round trip in memory, through the program's door.
RoundTripEnd RoundTripInMemory(std::uint32_t seed, GameEdit edit);
// The same on the built binary `program`, in a scratch directory.
RoundTripEnd RoundTripOnBinary(std::uint32_t seed, GameEdit edit, const std::string& program);

}  // namespace brackwen::test_support
