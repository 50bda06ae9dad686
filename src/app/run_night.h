#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/run_error.h"

namespace brackwen {

struct NightOptions {
  // The first argument that is not an option; "MAINT" selects lognow.txt.
  std::string firstArgument;
  // The generator's initial state; drawn from the clock's entropy if unset.
  std::optional<std::uint32_t> seed;
};

// Every way a night can end.
enum class RunEndKind {
  kAlreadyRun,
  kRuntimeError,
  kNoPlayerFile,
  kPlayerOnline,
  kTooManyPlayers,
  kNoVisit,
  kWrittenBack,  // end of the pass, a statusByte 5 entry
};

struct RunEnd {
  RunEndKind kind = RunEndKind::kWrittenBack;
  int exitCode = 0;
  std::optional<RuntimeError> error;  // for kRuntimeError
};

// Plays one night through the platform; never exits. The end's console
// text is left to ReportRunEnd.
RunEnd RunNight(Platform& platform, const NightOptions& options);

// Writes the console lines of an end (the refusal, the messages, the
// run-time error report).
void ReportRunEnd(Console& console, const RunEnd& end);

}  // namespace brackwen
