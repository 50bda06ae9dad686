#include "app/undo/history.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

std::string_view UndoneText(const UndoEnding& undo) {
  if (!undo.begun) return "no";
  if (!undo.ended) return "stopped part-way";
  return undo.complete ? "yes" : "partly";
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

// What an argument needs to be shown: quotes (a blank, a quote or a
// backslash in it, or nothing), escapes for a terminal (a byte LogText
// changes), both or neither. One look at each byte: a journal may hold many.
struct ArgumentLook {
  bool quoted = false;
  bool plain = true;  // every byte printable ASCII, as LogText leaves it
};
constexpr std::uint8_t kNotPlain = 1, kQuoted = 2;
constexpr std::array<std::uint8_t, 256> kArgumentBytes = [] {
  std::array<std::uint8_t, 256> look{};
  for (std::size_t byte = 0; byte < look.size(); ++byte) {
    if (byte < 0x20 || byte >= 0x7F) look[byte] |= kNotPlain;
  }
  for (const unsigned char c : std::string_view(" \t\"'\\")) look[c] |= kQuoted;
  return look;
}();
ArgumentLook LookAt(std::string_view arg) {
  std::uint8_t seen = arg.empty() ? kQuoted : 0;
  for (const char c : arg) seen |= kArgumentBytes[static_cast<unsigned char>(c)];
  return ArgumentLook{(seen & kQuoted) != 0, (seen & kNotPlain) == 0};
}

// The arguments as one shell-like text, each shown safe for a terminal.
void AppendArguments(const std::vector<std::string>& args, std::string* out) {
  if (args.empty()) {
    out->append("(none)");
    return;
  }
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (k > 0) out->push_back(' ');
    const ArgumentLook look = LookAt(arg);
    if (!look.quoted) {
      out->append(look.plain ? arg : LogText(arg));
      continue;
    }
    std::string escaped;
    for (const char c : arg) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out->push_back('"');
    out->append(look.plain ? escaped : LogText(escaped));
    out->push_back('"');
  }
}

void AppendNumber(std::int64_t number, std::string* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  out->append(digits, end);
}

// One line a night, written straight into `out`: a journal may hold many.
void AppendHistoryLine(Clock& clock, const JournalNight& night,
                       const std::optional<GamePaths>& paths, std::string* out) {
  const NightRecord& header = night.header;
  const EndRecord* end = EndOf(night);
  out->append("night ");
  AppendNumber(static_cast<std::int64_t>(header.id), out);
  out->append("  ").append(clock.LocalTimeText(header.at)).append("  seed ");
  if (header.seed) {
    AppendNumber(*header.seed, out);
  } else {
    out->push_back('?');
  }
  out->append("  args ");
  AppendArguments(header.args, out);
  if (WasForced(header.args)) out->append("  forced");
  out->append("  visit ").append(end && end->visit ? (*end->visit ? "yes" : "no") : "?");
  const auto field = [&](std::string_view name, std::int64_t number) {
    out->append(name);
    if (end) {
      AppendNumber(number, out);
    } else {
      out->push_back('?');
    }
  };
  field("  fines ", end ? end->fines : 0);
  field("  compensation ", end ? end->compensation : 0);
  out->append("  mails ");
  AppendNumber(static_cast<std::int64_t>(MailsOf(night, paths)), out);
  out->append("  ended ");
  if (end) {
    out->append(end->how).append(" (exit ");
    AppendNumber(end->exitCode, out);
    out->push_back(')');
  } else {
    out->append("without an end (killed, or running now)");
  }
  out->append("  undone ").append(UndoneText(UndoEndingOf(night))).push_back('\n');
}

// `json`: the last night's line, its room used again.
void AppendHistoryJson(Clock& clock, const JournalNight& night,
                       const std::optional<GamePaths>& paths, JsonLine& json, std::string* out) {
  const NightRecord& header = night.header;
  const EndRecord* end = EndOf(night);
  json.Clear();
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
  json.Add("undone", UndoneText(UndoEndingOf(night)));
  json.AppendTo(out);
}

// Each night's text to `out`, a few large writes, not one a night: a
// journal may hold many. `*nights`: how many; `*rest`: the journal's
// damage. The exit code of a journal that cannot be read, on `console`.
std::optional<int> PrintNights(FileSystem& target, Console& out, Console& console,
                               const std::function<void(const JournalNight&, std::string*)>& text,
                               std::size_t* nights, JournalContents* rest) {
  constexpr std::size_t kBatch = 64 * 1024;
  DosNameFileSystem files(target);
  std::string lines;  // its room used again, batch after batch
  lines.reserve(2 * kBatch);
  std::optional<RuntimeError> failed;
  try {
    *rest = ForEachNight(files, [&](const JournalNight& night) {
      ++*nights;
      text(night, &lines);
      if (lines.size() >= kBatch) {
        out.Write(lines);
        lines.clear();
      }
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
  JsonLine jsonLine;
  const auto line = [&](const JournalNight& night, std::string* out) {
    if (json) {
      AppendHistoryJson(clock, night, paths, jsonLine, out);
    } else {
      AppendHistoryLine(clock, night, paths, out);
    }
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
