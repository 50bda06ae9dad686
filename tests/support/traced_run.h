#pragma once

// The built program under strace in a scratch world, and the system calls
// it made, by name; and the shop-raid world whose night mails every player.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/night_world.h"
#include "support/record_builder.h"
#include "support/scratch_world.h"

namespace brackwen::test_support {

using CallCounts = std::map<std::string, int>;

inline bool StraceIsThere() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The calls in an strace log, one a line (never split: the program runs
// one thread). The exit line and signals are no calls.
inline CallCounts CallsIn(const std::string& log) {
  CallCounts calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    const std::size_t open = call.find('(');
    if (open == std::string::npos || open == 0) continue;
    ++calls[call.substr(0, open)];
  }
  return calls;
}

struct TracedRun {
  ProcessEnd end;
  CallCounts calls;
};

// `only`: strace's list of the calls to trace, or empty for all of them.
inline TracedRun RunTraced(const ScratchWorld& world, const std::string& binary,
                           const std::vector<std::string>& args, const std::string& only = "") {
  const std::string log = world.OutsidePath("strace");
  // The leak checker of a sanitized build cannot run under ptrace.
  std::vector<std::string> command = {"ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o",
                                      log};
  if (!only.empty()) command.push_back("-etrace=" + only);
  command.push_back(binary);
  command.insert(command.end(), args.begin(), args.end());
  TracedRun traced;
  traced.end = world.Run("env", command);
  traced.calls = CallsIn(ScratchWorld::ReadOutside(log));
  return traced;
}

inline Settings ShopRaidSettings() {
  Settings settings = QuietVisitSettings();
  settings.shopRaidOdds = 1;
  settings.compensationRate = 2;
  return settings;
}

// `players` and the holding record the night makes: each one mailed.
inline void PutShopRaidWorld(const ScratchWorld& world, int players) {
  world.Put("brackwen.cfg", SettingsFile(ShopRaidSettings()));
  world.Put("game/player.dat", PlayerFile(NumberedPlayers(static_cast<std::size_t>(players))));
  world.Put("game/lognow.txt", "`2  Old news\r\n");
}

// The mail files that hold a compensation notice.
inline int CompensationMails(const ScratchWorld& world) {
  int count = 0;
  for (const auto& [name, contents] : world.Files()) {
    if (name.rfind("game/mail", 0) == 0 && contents.find("compensation") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

}  // namespace brackwen::test_support
