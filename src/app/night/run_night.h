#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/common/run_end.h"
#include "platform/plan_file_system.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace brackwen {

struct NightOptions {
  // The first argument that is not an option; "MAINT" selects lognow.txt.
  std::string firstArgument;
  // The generator's initial state; drawn from the clock's entropy if unset.
  std::optional<std::uint32_t> seed;
  // False for a preview: a run already made today still goes on, and the
  // verdict is only recorded.
  bool enforceDailyGuard = true;
  // Plays the night even when today's run has been made, unless that run
  // stopped after writing the game's files.
  bool force = false;
  // brackwen.cfg as the command read it; unset, the night reads it once
  // itself.
  std::optional<SettingsReport> settings;
  // Makes the night's worked-out writes durable in its journal before the
  // first of them is made; unset, nothing is journaled.
  std::function<IoStatus(const std::vector<PlannedFile>&)> journalPlan;
  // Told the player file's path once the settings name it; may be unset.
  std::function<void(const std::string&)> playerFileKnown;
  // Takes the worked-out writes in place of making them (a preview);
  // unset, the night makes them.
  std::function<void(const std::vector<PlannedFile>&)> takePlan;
};

// Plays one night through the platform; never exits. The end's console
// text is left to ReportRunEnd.
RunEnd RunNight(Platform& platform, const NightOptions& options);

}  // namespace brackwen
