#include "app/undo/history.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/json_line.h"
#include "app/common/console_text.h"
#include "app/undo/journal_damage.h"
#include "app/undo/undo_ends.h"
#include "app/undo/undo_steps.h"
#include "journal/journal_read.h"
#include "journal/night_block.h"
#include "messages/game_files.h"
#include "platform/dos_names.h"
#include "settings/settings.h"

namespace brackwen {
namespace {

// `paths`: the game's files as the settings name them; none when they do
// not read, and mail is then told by its name's last part.
std::size_t MailsOf(const JournalNight& night, const std::optional<GamePaths>& paths) {
  std::size_t mails = 0;
  for (const JournalRecord& record : night.records) {
    const auto* appended = std::get_if<AppendedRecord>(&record);
    if (!appended || appended->length == 0) continue;
    if (paths ? IsMailPath(*paths, appended->path) : IsMailPath(appended->path)) ++mails;
  }
  return mails;
}

std::string UndoneText(const UndoProgress& progress) {
  if (!progress.begun) return "no";
  if (!progress.ended) return "stopped part-way";
  return progress.complete ? "yes" : "partly";
}

// Whether the night's arguments held -f or --force, read as the command
// line reads them: short options combine, -C takes the rest of its word
// or the next argument, and "--" ends the options.
bool WasForced(const std::vector<std::string>& args) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--") return false;
    if (arg == "--force") return true;
    if (arg == "--directory") ++k;
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    for (std::size_t at = 1; at < arg.size(); ++at) {
      if (arg[at] == 'f') return true;
      if (arg[at] == 'C') {
        if (at + 1 == arg.size()) ++k;
        break;
      }
    }
  }
  return false;
}

// The arguments as one shell-like text, each shown safe for a terminal.
std::string ArgumentsText(const std::vector<std::string>& args) {
  if (args.empty()) return "(none)";
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += " ";
    const bool plain = !arg.empty() && arg.find_first_of(" \t\"'\\") == std::string::npos;
    if (plain) {
      text += LogText(arg);
      continue;
    }
    std::string escaped;
    for (const char c : arg) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    text += "\"" + LogText(escaped) + "\"";
  }
  return text;
}

std::string HistoryLine(Clock& clock, const JournalNight& night,
                        const std::optional<GamePaths>& paths) {
  const NightRecord& header = night.header;
  const std::optional<EndRecord> end = EndOf(night);
  std::string line = "night " + std::to_string(header.id) + "  " + clock.LocalTimeText(header.at);
  line += "  seed " + (header.seed ? std::to_string(*header.seed) : std::string("?"));
  line += "  args " + ArgumentsText(header.args);
  if (WasForced(header.args)) line += "  forced";
  const std::string visit = end && end->visit ? (*end->visit ? "yes" : "no") : "?";
  line += "  visit " + visit;
  line += "  fines " + (end ? std::to_string(end->fines) : std::string("?"));
  line += "  compensation " + (end ? std::to_string(end->compensation) : std::string("?"));
  line += "  mails " + std::to_string(MailsOf(night, paths));
  line += "  ended " + (end ? end->how + " (exit " + std::to_string(end->exitCode) + ")"
                            : std::string("without an end (killed, or running now)"));
  line += "  undone " + UndoneText(ProgressOf(night));
  return line + "\n";
}

JsonLine HistoryJson(Clock& clock, const JournalNight& night,
                     const std::optional<GamePaths>& paths) {
  const NightRecord& header = night.header;
  const std::optional<EndRecord> end = EndOf(night);
  JsonLine json;
  json.Add("night", header.id)
      .Add("started", clock.LocalTimeText(header.at))
      .Add("at", header.at)
      .Add("day", header.day)
      .Add("seed", header.seed)
      .Add("args", header.args)
      .Add("forced", WasForced(header.args));
  if (end) {
    json.Add("visit", end->visit)
        .Add("fines", end->fines)
        .Add("compensation", end->compensation)
        .Add("mails", MailsOf(night, paths))
        .Add("ended", end->how)
        .Add("exit", end->exitCode);
  } else {
    json.AddNull("visit").AddNull("fines").AddNull("compensation")
        .Add("mails", MailsOf(night, paths)).AddNull("ended").AddNull("exit");
  }
  json.Add("undone", UndoneText(ProgressOf(night)));
  return json;
}

// Each night's text to `out`, a few large writes, not one a night: a
// journal may hold many. `*nights`: how many; `*rest`: the journal's
// damage. The exit code of a journal that cannot be read, on `console`.
std::optional<int> PrintNights(FileSystem& target, Console& out, Console& console,
                               const std::function<std::string(const JournalNight&)>& text,
                               std::size_t* nights, JournalContents* rest) {
  constexpr std::size_t kBatch = 64 * 1024;
  DosNameFileSystem files(target);
  std::string lines;
  std::optional<RuntimeError> failed;
  try {
    *rest = ForEachNight(files, [&](const JournalNight& night) {
      ++*nights;
      lines += text(night);
      if (lines.size() >= kBatch) out.Write(std::exchange(lines, std::string()));
    });
  } catch (const RuntimeError& error) {
    failed = error;
  }
  if (!lines.empty()) out.Write(lines);
  if (failed) return EndWithError(console, *failed);
  if (const DamagedLine* damage = UnreadableDamage(*rest)) return EndWithDamage(console, *damage);
  return std::nullopt;
}

// Damage that leaves nights in doubt, on standard error: the nights listed
// are those its intact lines hold.
void SayDamage(Console& console, const JournalContents& journal) {
  for (const std::string& line : DamageFor(journal, std::nullopt).said) {
    console.WriteError("brackwen: the journal is damaged: " + line + "\n");
  }
}

std::optional<GamePaths> GamePathsIfRead(FileSystem& target) {
  DosNameFileSystem files(target);
  const SettingsReport settings = LoadSettingsWithReport(files);
  if (settings.error) return std::nullopt;
  return GamePaths(settings.settings.gameDir);
}

}  // namespace

int RunHistory(Platform& platform, bool json) {
  JsonConsole jsonConsole(platform.console);
  Console& console = json ? jsonConsole : platform.console;
  Clock& clock = platform.clock;
  const std::optional<GamePaths> paths = GamePathsIfRead(platform.files);
  const auto line = [&clock, &paths, json](const JournalNight& night) {
    return json ? HistoryJson(clock, night, paths).Text() : HistoryLine(clock, night, paths);
  };
  // Read once, a block at a time: what the nights say first, then the
  // damage, which a journal of any size shows only at its end.
  std::size_t nights = 0;
  JournalContents rest;
  if (const auto failed =
          PrintNights(platform.files, platform.console, console, line, &nights, &rest)) {
    return *failed;
  }
  if (nights == 0 && !json) {
    console.Write("The journal " + std::string(kJournalFileName) + " holds no night yet.\n");
  }
  SayDamage(console, rest);
  return 0;
}

}  // namespace brackwen
