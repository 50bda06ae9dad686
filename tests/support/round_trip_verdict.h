#pragma once

// The round trip's verdict on what an undo left.
#include <string>

#include "support/round_trip_world.h"

namespace brackwen::test_support {

struct Verdict {
  bool pass = false;
  std::string why;  // for a failure: each difference, and whether it was listed
};
// Judges what the undo left (`result`, its exit code and standard output)
// against the expected world.
Verdict JudgeUndo(const EditedWorld& edited, const FileTree& result, int exitCode,
                  const std::string& out);

}  // namespace brackwen::test_support
