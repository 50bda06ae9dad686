/*
 * Turns the argument list into one CommandLine. A single pass over the arguments collects modes,
 * modifiers and plain words and stops at the first error; only then is the action settled, because
 * options may come in any order. A last step checks the chosen action against a table of what may
 * accompany it. Errors are never thrown: they come back as kUsageError with one line of text. The
 * text for help and version is kept here too.
 */
#include "app/door/command_line.h"

#include <map>
#include <string_view>

#include "app/common/exit_codes.h"

namespace brackwen {
namespace {

// A lone "-" counts as an option and is refused later by ShortOptions; an empty argument counts as
// a word.
bool IsOption(const std::string& arg) {
  return (!arg.empty() && arg[0] == '-') || arg == "/?";
}

// The seed's text: decimal, 0 to 4294967295.
std::optional<std::uint32_t> ParseSeed(std::string_view text) {
  // The bound is the largest 32-bit value, so the cast below cannot cut anything off.
  const std::optional<std::uint64_t> value = ParseDecimalUpTo(text, 0xFFFFFFFFULL);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// DOS splits its command line at every byte of code 32 and below, quotes
// or not; an argument holding a blank therefore counts as several.
std::vector<std::string> SplitAsDos(const std::string& arg) {
  // "MAINT now" in one argument gives "MAINT" and "now"; an empty or all-blank argument gives no
  // word at all.
  std::vector<std::string> words;
  std::string word;
  for (const char c : arg) {
    // Without the cast, bytes above 127 would be negative where char is signed and would split
    // words.
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Serves one Parse call: the results gather in its members and are not reset.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  CommandLine Parse() {
    // next_ moves past the argument before it is handled, so an option that needs a value can take
    // the following one by moving next_ again.
    for (next_ = 0; next_ < args_.size() && result_.error.empty();) {
      const std::string& arg = args_[next_++];
      if (optionsEnded_ || !IsOption(arg)) {
        for (std::string& word : SplitAsDos(arg)) words_.push_back(std::move(word));
      } else if (arg == "--") {
        optionsEnded_ = true;
      } else if (arg.rfind("--", 0) == 0) {
        LongOption(arg);
      } else if (arg == "/?") {
        info_ = Action::kHelp;
      } else {
        ShortOptions(arg);
      }
    }
    // An error found in the pass comes before everything else, so "--help --bogus" is a usage
    // error, not a help request.
    if (!result_.error.empty()) {
      result_.action = Action::kUsageError;
      return result_;
    }
    // Only the first word is handed on; the others matter just for commands that take no word.
    if (!words_.empty()) result_.firstArgument = words_.front();
    if (info_ == Action::kHelp) {
      // Asking for help is always answered, whatever else stands there.
      result_.action = Action::kHelp;
      return result_;
    }
    // Help has returned by now, so this can only be --version. After it --undo comes before the
    // modes, and with none of them the action stays kRunNight.
    if (info_) {
      result_.action = *info_;
    } else if (undo_) {
      // -n with --undo previews the undo.
      if (mode_ == Action::kCheck) {
        result_.action = Action::kUsageError;
        result_.error = "options '--undo' and '--check' exclude each other";
        return result_;
      }
      if (mode_ == Action::kHistory) {
        result_.action = Action::kUsageError;
        result_.error = "option '--history' goes alone";
        return result_;
      }
      // Set before the final check, which names the command "--undo -n" or "--undo" by it.
      result_.preview = mode_ == Action::kDryRun;
      result_.action = Action::kUndo;
    } else if (mode_) {
      result_.action = *mode_;
    }
    RefuseWhatMeansNothing();
    return result_;
  }

 private:
  // The first error is kept, since later ones may only follow from it.
  void Fail(std::string line) {
    if (result_.error.empty()) result_.error = std::move(line);
  }

  // The value of an option written "--name=VALUE" or "--name VALUE".
  std::optional<std::string> Value(const std::string& arg, std::string_view name) {
    // For "--seed=5" the name has 6 characters, so the value starts at 7 and is "5"; "--seed="
    // gives an empty value, which Seed and Directory both refuse.
    if (arg.size() > name.size()) return arg.substr(name.size() + 1);
    if (next_ == args_.size()) {
      Fail("option '" + std::string(name) + "' needs a value");
      return std::nullopt;
    }
    // Taken whatever it looks like: in "--directory -n" the directory is "-n", not a dry run.
    return args_[next_++];
  }

  // The character after the name must be "=", so "--seeds" is not mistaken for "--seed".
  static bool Names(const std::string& arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.rfind(name, 0) == 0 &&
                           arg[name.size()] == '=');
  }

  // Names match in full: a shortened "--vers" is unknown, and so is "--help=x", because only
  // --seed and --directory go through Names.
  void LongOption(const std::string& arg) {
    if (arg == "--help") {
      info_ = Action::kHelp;
    } else if (arg == "--version") {
      info_ = Action::kVersion;
    } else if (arg == "--check") {
      SetMode(Action::kCheck);
    } else if (arg == "--dry-run") {
      SetMode(Action::kDryRun);
    } else if (arg == "--undo") {
      undo_ = true;
    } else if (arg == "--history") {
      SetMode(Action::kHistory);
    } else if (arg == "--force") {
      Given(Modifier::kForce, arg);
    } else if (arg == "--verbose") {
      Given(Modifier::kVerbose, arg);
    } else if (arg == "--quiet") {
      Given(Modifier::kQuiet, arg);
    } else if (arg == "--json") {
      Given(Modifier::kJson, arg);
    } else if (Names(arg, "--seed")) {
      // Recorded without its value, so that a later refusal quotes just the option.
      Given(Modifier::kSeed, "--seed");
      if (const auto value = Value(arg, "--seed")) Seed(*value);
    } else if (Names(arg, "--directory")) {
      Given(Modifier::kDirectory, "--directory");
      if (const auto value = Value(arg, "--directory")) Directory(*value);
    } else {
      Fail("unknown option '" + arg + "'");
    }
  }

  // "-nv" is "-n -v"; "-C" takes the rest of its word or the next argument.
  void ShortOptions(const std::string& arg) {
    // Starts after the dash. In "-fCdir" the f is recorded first, then C takes "dir" and ends the
    // word, so letters after C are never read as options.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      switch (arg[at]) {
        case 'h': info_ = Action::kHelp; break;
        case 'n': SetMode(Action::kDryRun); break;
        case 'f': Given(Modifier::kForce, "-f"); break;
        case 'v': Given(Modifier::kVerbose, "-v"); break;
        case 'q': Given(Modifier::kQuiet, "-q"); break;
        case 'C':
          Given(Modifier::kDirectory, "-C");
          if (at + 1 < arg.size()) {
            Directory(arg.substr(at + 1));
          } else if (next_ < args_.size()) {
            Directory(args_[next_++]);
          } else {
            Fail("option '-C' needs a directory");
          }
          return;
        default:
          // The whole word is quoted only when it holds more than one letter: "-nx" reports '-x'
          // in '-nx', while "-x" reports just '-x'.
          Fail("unknown option '-" + std::string(1, arg[at]) + "'" +
               (arg.size() > 2 ? " in '" + arg + "'" : ""));
          return;
      }
    }
    // The loop above never runs for a lone dash, so it is refused here.
    if (arg.size() == 1) Fail("unknown option '-'");
  }

  enum class Modifier { kForce, kVerbose, kQuiet, kSeed, kDirectory, kJson };

  // Sets the flag, if the modifier has one, and remembers the spelling for refusals. emplace
  // leaves an existing entry alone, so "-f --force" is quoted as "-f".
  void Given(Modifier modifier, std::string spelled) {
    if (modifier == Modifier::kForce) result_.force = true;
    if (modifier == Modifier::kVerbose) result_.verbose = true;
    if (modifier == Modifier::kQuiet) result_.quiet = true;
    if (modifier == Modifier::kJson) result_.json = true;
    spelled_.emplace(modifier, std::move(spelled));
  }

  // Which options and words go with which command; anything else is
  // refused, so that no option is silently ignored.
  struct Goes {
    const char* name;
    // The rows below fill these by position, so a new field needs its place in every row. The last
    // one says whether a plain word such as MAINT may stand with the command.
    bool force, verbose, quiet, seed, directory, json, word;
  };
  Goes WhatGoesWith() const {
    switch (result_.action) {
      // The empty name never reaches a message: a night refuses only --json, and that message
      // names no command.
      case Action::kRunNight: return {"", true, true, true, true, true, false, true};
      case Action::kDryRun: return {"--dry-run", true, true, true, true, true, false, true};
      case Action::kCheck: return {"--check", true, false, false, false, true, true, true};
      case Action::kUndo:
        return {result_.preview ? "--undo -n" : "--undo", false, false, false, false, true,
                false, false};
      case Action::kHistory:
        return {"--history", false, false, false, false, true, true, false};
      case Action::kVersion:
        return {"--version", false, false, false, false, true, false, false};
      case Action::kHelp:
      case Action::kUsageError: break;
    }
    return {"", true, true, true, true, true, true, true};
  }

  void RefuseWhatMeansNothing() {
    if (result_.action == Action::kUsageError) return;
    // The table has no column for modes, so their clash with --version is caught here.
    if (result_.action == Action::kVersion && (mode_ || undo_)) {
      Refuse("option '--version' goes alone");
      return;
    }
    const Goes goes = WhatGoesWith();
    // A night has no name to refuse it by.
    if (result_.json && !goes.json) {
      Refuse("option '--json' goes only with '--check' and '--history'");
      return;
    }
    // The order decides which option is named when several do not fit: "--undo -v -f" complains of
    // "-f". --json is missing because it was tested above.
    const std::pair<Modifier, bool> rows[] = {{Modifier::kForce, goes.force},
                                              {Modifier::kVerbose, goes.verbose},
                                              {Modifier::kQuiet, goes.quiet},
                                              {Modifier::kSeed, goes.seed},
                                              {Modifier::kDirectory, goes.directory}};
    for (const auto& [modifier, allowed] : rows) {
      const auto given = spelled_.find(modifier);
      if (given != spelled_.end() && !allowed) {
        Refuse("option '" + given->second + "' does not go with '" + goes.name + "'");
        return;
      }
    }
    // Comes last, so an option that does not fit is reported before a word that does not.
    if (!words_.empty() && !goes.word) {
      Refuse("'" + std::string(goes.name) + "' takes no argument, not '" + words_.front() + "'");
    }
  }

  // May overwrite without a look at the old error, since Parse gets this far only when there is
  // none.
  void Refuse(std::string line) {
    result_.action = Action::kUsageError;
    result_.error = std::move(line);
  }

  // Giving the same mode twice, as in "-n --dry-run", is accepted; two different ones are an
  // error.
  void SetMode(Action wanted) {
    // Which of the two was meant cannot be guessed.
    if (mode_ && *mode_ != wanted) {
      Fail(*mode_ == Action::kHistory || wanted == Action::kHistory
               ? "option '--history' goes alone"
               : "options '--check' and '--dry-run' exclude each other");
    }
    mode_ = wanted;
  }

  // When the option is repeated, the last valid value counts.
  void Seed(const std::string& value) {
    result_.seed = ParseSeed(value);
    if (!result_.seed) {
      Fail("option '--seed' takes a number from 0 to 4294967295, not '" + value + "'");
    }
  }

  void Directory(const std::string& value) {
    if (value.empty()) {
      Fail("option '-C' needs a directory, not an empty name");
    } else {
      result_.directory = value;
    }
  }

  // A reference, so the list must outlive the parser.
  const std::vector<std::string>& args_;
  // Index of the first argument not yet taken.
  std::size_t next_ = 0;
  CommandLine result_;
  std::vector<std::string> words_;
  bool optionsEnded_ = false;
  std::optional<Action> info_;  // --help or --version
  std::optional<Action> mode_;  // --check, --dry-run or --history
  bool undo_ = false;
  std::map<Modifier, std::string> spelled_;  // as first written
};

}  // namespace

// The result holds copies, so it does not depend on args afterwards.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Parse();
}

std::optional<std::uint64_t> ParseDecimalUpTo(std::string_view text,
                                              std::uint64_t max) {
  // Ten digits reach at most 9999999999, so the 64-bit sum below cannot overflow before it is
  // compared with max. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// What it says of options that go together repeats the table in WhatGoesWith by hand, so a change
// there needs one here.
std::string UsageText() {
  return "Usage: brackwen [OPTION]... [MAINT]\n"
         "Send the Kess Police through the town for tonight's maintenance.\n"
         "\n"
         "Run it in the directory that holds brackwen.cfg, or name that directory\n"
         "with -C. With MAINT (upper case, as the game's maintenance passes it) the\n"
         "assault check searches today's news, lognow.txt; otherwise yesterday's,\n"
         "logold.txt.\n"
         "\n"
         "Options:\n"
         "  --check              say whether tonight's night would run, fail or do\n"
         "                       nothing, and why; show brackwen.cfg as it is read\n"
         "                       and where the game's files are found; writes nothing\n"
         "  -n, --dry-run        play the whole night on the real files but write\n"
         "                       nothing, then report what it would have changed\n"
         "  -f, --force          play the night even when today's run has been made\n"
         "                       (never over a night that stopped half-way)\n"
         "  -C DIR, --directory=DIR, --directory DIR\n"
         "                       run in DIR, as if started there\n"
         "  -v, --verbose        after the night, report what it did\n"
         "  -q, --quiet          leave out the title block and the progress lines,\n"
         "                       for logs\n"
         "  --undo               take back the last night that wrote the game's files\n"
         "                       (as the journal brackwen.journal holds it) and say\n"
         "                       what was taken back; with -n, say what would be\n"
         "                       and change nothing\n"
         "  --history            list the nights of the journal, newest last, each\n"
         "                       with its start in local time and zone, its seed,\n"
         "                       its arguments and whether it was forced\n"
         "  --json               with --check or --history: one JSON object a line\n"
         "                       (a finding and the verdict, or a night), for\n"
         "                       monitoring\n"
         "  --seed=N, --seed N   start the draws at N (0 to 4294967295) to replay a\n"
         "                       night\n"
         "  -h, --help, /?       show this text and exit\n"
         "  --version            show the version and exit\n"
         "  --                   end the options\n"
         "\n"
         "Short options combine: -nv is -n -v, and -fC DIR is -f -C DIR. Any other\n"
         "argument that begins with '-' is refused before anything is read, and so\n"
         "is an option or a word that would mean nothing: --check takes -f, -C,\n"
         "--json and MAINT; --undo takes -n and -C; --history takes -C and --json;\n"
         "--version takes -C alone.\n"
         "\n"
         "Exit status:\n" +
         ExitCodeLines() +
         "\n"
         "--dry-run ends as the night would. A night that finds another running\n"
         "ends with 0.\n";
}

// kTitle in screen.h spells out the same number separately, so both change together.
std::string VersionText() { return "brackwen 1.90\n"; }

}  // namespace brackwen
