/*
 * Turns the program's arguments into one CommandLine: an action, a seed and the first plain word.
 * ParseCommandLine goes through them once, sorting options from plain text, and settles the action
 * only at the end, when all of them are known. The first wrong option stops it and yields a fresh
 * result that carries only the error. ParseDecimalUpTo is the number reading behind the seed, and
 * the usage and version texts are kept here as well.
 */
#include "app/command_line.h"

#include <string_view>

namespace brackwen {
namespace {

bool IsOption(const std::string& arg) {
  // Searching for "--" at position 0 only makes this a prefix test. A single-dash argument such as
  // "-x" is no option and goes on as a plain word.
  return arg.rfind("--", 0) == 0 || arg == "-h" || arg == "/?";
}

// The seed's text: decimal, 0 to 4294967295.
std::optional<std::uint32_t> ParseSeed(std::string_view text) {
  const std::optional<std::uint64_t> value = ParseDecimalUpTo(text, 0xFFFFFFFFULL);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// DOS splits its command line at every byte of code 32 and below, quotes
// or not; an argument holding a blank therefore counts as several.
std::vector<std::string> SplitAsDos(const std::string& arg) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : arg) {
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no blank after it to push it out. "MAINT x" gives two words; an empty or
  // blank argument gives none.
  if (!word.empty()) words.push_back(word);
  return words;
}

CommandLine UsageError(std::string line) {
  CommandLine result;
  result.action = Action::kUsageError;
  result.error = std::move(line);
  return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  std::vector<std::string> words;
  bool optionsEnded = false;
  std::optional<Action> info;  // --help or --version
  std::optional<Action> mode;  // --check or --dry-run
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a bare "--" even "--check" is a plain word.
    if (optionsEnded || !IsOption(arg)) {
      for (std::string& word : SplitAsDos(arg)) words.push_back(std::move(word));
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h" || arg == "/?") {
      info = Action::kHelp;
    } else if (arg == "--version") {
      info = Action::kVersion;
    } else if (arg == "--check" || arg == "--dry-run") {
      const Action wanted = arg == "--check" ? Action::kCheck : Action::kDryRun;
      // Which of the two was meant cannot be guessed.
      if (mode && *mode != wanted) {
        return UsageError("options '--check' and '--dry-run' exclude each other");
      }
      mode = wanted;
    } else if (arg == "--seed" || arg.rfind("--seed=", 0) == 0) {
      std::string value;
      if (arg == "--seed") {
        if (i + 1 == args.size()) return UsageError("option '--seed' needs a number");
        // The next argument is taken whatever it looks like, so "--seed --check" fails in
        // ParseSeed with "--check" as the value.
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      result.seed = ParseSeed(value);
      if (!result.seed) {
        return UsageError("option '--seed' takes a number from 0 to 4294967295, not '" +
                          value + "'");
      }
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (!words.empty()) result.firstArgument = words.front();
  // Help or version wins over a mode, so "--check --help" shows the help; but a wrong option has
  // already returned, so "--help --bogus" is a usage error.
  if (info) {
    result.action = *info;
  } else if (mode) {
    result.action = *mode;
  }
  return result;
}

std::optional<std::uint64_t> ParseDecimalUpTo(std::string_view text,
                                              std::uint64_t max) {
  // Ten digits stay below 10^10, so the 64-bit value cannot overflow in the loop. 4294967296 gets
  // through it and is refused by `max` when that is the seed's limit; eleven characters are
  // refused even when they are zeros before a 1. Signs and blanks fail as well, as only digits
  // pass.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// The seed's range stands here, in ParseSeed and in ParseCommandLine's error text, so all three
// change together.
std::string UsageText() {
  return "Usage: brackwen [OPTION]... [MAINT]\n"
         "Send the Kess Police through the town for tonight's maintenance.\n"
         "\n"
         "Run it in the directory that holds brackwen.cfg. With MAINT (upper\n"
         "case, as the game's maintenance passes it) the assault check searches\n"
         "today's news, lognow.txt; otherwise yesterday's, logold.txt.\n"
         "\n"
         "Options:\n"
         "  --check          show brackwen.cfg as it is read and where the game's\n"
         "                   files are found; writes nothing\n"
         "  --dry-run        play the whole night on the real files but write\n"
         "                   nothing, then report what it would have changed\n"
         "  --seed=N         start the draws at N (0 to 4294967295) to replay a night\n"
         "  -h, --help, /?   show this text and exit\n"
         "  --version        show the version and exit\n"
         "  --               end the options\n"
         "\n"
         "Exit status: 0 when the night ran or was refused in order, 1 when the\n"
         "player file holds too many players, 2 for a wrong command line, and\n"
         "otherwise the DOS error number of the run-time error report. --check\n"
         "gives 0 when brackwen.cfg reads; --dry-run gives what the night would.\n"
         "75 when another night has held brackwen.lock for over an hour (one\n"
         "merely running gives 0), 77 when a root start is refused.\n";
}

std::string VersionText() { return "brackwen 1.90\n"; }

}  // namespace brackwen
