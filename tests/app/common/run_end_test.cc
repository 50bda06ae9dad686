#include "app/common/run_end.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

EntryEvent Event(EntryEvent::Kind kind, std::size_t index, std::int32_t amount) {
  EntryEvent event;
  event.kind = kind;
  event.index = index;
  event.amount = amount;
  return event;
}

TEST(NightLogLineTest, SaysHowTheNightEndedAndWhatItGaveAndTook) {
  RunEnd end;
  end.kind = RunEndKind::kWrittenBack;
  end.events.visit = true;
  // Entry 2 is fined twice and compensated; entry 3 only warned at the inn.
  end.events.entries = {Event(EntryEvent::Kind::kCompensation, 1, 300),
                        Event(EntryEvent::Kind::kCompensation, 2, 300),
                        Event(EntryEvent::Kind::kFine, 2, 1000),
                        Event(EntryEvent::Kind::kFine, 2, 50),
                        Event(EntryEvent::Kind::kInnWarning, 3, 0)};
  EXPECT_EQ(NightLogLine(end, 0, "2026-12-24 04:30:00 +0100"),
            "2026-12-24 04:30:00 +0100 night ended written-back, exit 0: visit, fines 1050 "
            "from 1 players, compensation 600 to 2 players, mail to 3 players");

  RunEnd quiet;
  quiet.kind = RunEndKind::kNoVisit;
  quiet.events.visit = false;
  EXPECT_EQ(NightLogLine(quiet, 0, "T"), "T night ended no-visit, exit 0: no visit");

  // An end before the draws knows no visit; the exit code is the one given,
  // which a journal that failed to close may have changed.
  RunEnd failed;
  failed.kind = RunEndKind::kRuntimeError;
  EXPECT_EQ(NightLogLine(failed, 101, "T"), "T night ended runtime-error, exit 101");
}

}  // namespace
}  // namespace brackwen
