#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwen {

enum class Action { kRunNight, kCheck, kDryRun, kUndo, kHistory, kHelp, kVersion, kUsageError };

struct CommandLine {
  Action action = Action::kRunNight;
  // The first argument that is not an option, "" when there is none.
  std::string firstArgument;
  std::optional<std::uint32_t> seed;
  // -f: play the night even when today's run has been made.
  bool force = false;
  // -v: a report of what the night did.
  bool verbose = false;
  // -q: no title block and no progress lines, for logs.
  bool quiet = false;
  // --json: for --check and --history, one JSON object a line.
  bool json = false;
  // For kUndo: -n, say what it would take back and change nothing.
  bool preview = false;
  // -C DIR: the directory to run in.
  std::optional<std::string> directory;
  // For kUsageError: the one line that says what is wrong.
  std::string error;
};

// Every argument that starts with "-" is an option, and so is "/?"; a bare
// "--" ends them. Short options combine ("-nv"); -C takes the rest of its
// word or the next argument. An option that is not known is an error.
// --help and --version win over --check and --dry-run, which exclude each
// other.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The value of a number written in decimal digits alone, when it is at
// most `max` (at most 10 digits); nothing for anything else.
std::optional<std::uint64_t> ParseDecimalUpTo(std::string_view text,
                                              std::uint64_t max);

std::string UsageText();
std::string VersionText();

}  // namespace brackwen
