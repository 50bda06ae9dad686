#include "app/dry_run.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/console_text.h"
#include "app/report_text.h"
#include "settings/settings.h"
#include "messages/text_reader.h"
#include "platform/dos_names.h"
#include "platform/memory_platform.h"
#include "platform/run_error.h"
#include "platform/overlay_file_system.h"
#include "roster/roster.h"
#include "town/roswen.h"

namespace brackwen {
namespace {

// The report's own reads; their failures never end the dry run.
constexpr Site kReportReadSite{segment::kApp, 0x0200};

constexpr std::size_t kLabelWidth = 14;
constexpr std::size_t kNumberWidth = 6;
constexpr std::size_t kNameWidth = 20;
constexpr std::size_t kGoldWidth = 12;
constexpr std::size_t kEventIndent = 10;
constexpr std::size_t kEventLabelWidth = 18;
constexpr std::uint8_t kRoswenFree = 255;

using Lines = std::vector<std::string>;

std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path) {
  if (files.Stat(path) != EntryKind::kFile) return std::nullopt;
  std::unique_ptr<File> file;
  if (!files.Open(path, OpenMode::kRead, &file).ok()) return std::nullopt;
  std::string contents;
  // A read that fails shows what could be read; the report goes on.
  ReadToEnd(*file, &contents);
  file->Close();
  return contents;
}

std::vector<PlayerRecord> Records(const std::optional<std::string>& bytes) {
  return bytes ? WholeRecords(*bytes) : std::vector<PlayerRecord>{};
}

// The lines a text file gained. The night only appends, after cutting an
// end-of-file mark, so what follows the common start is what it added.
Lines AddedLines(const std::optional<std::string>& before,
                 const std::optional<std::string>& after) {
  const std::string old = before.value_or("");
  const std::string now = after.value_or("");
  const auto differ = std::mismatch(old.begin(), old.end(), now.begin(), now.end());
  const std::string added(differ.second, now.end());
  Lines lines;
  std::size_t start = 0;
  while (start < added.size()) {
    std::size_t end = added.find("\r\n", start);
    if (end == std::string::npos) end = added.size();
    lines.push_back(added.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Signed(std::int64_t delta) {
  return (delta > 0 ? "+" : "") + std::to_string(delta);
}

std::string CountText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct FileChange {
  std::string path;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// The files of the night, as the report sorts them.
struct Changes {
  std::optional<FileChange> news;
  std::optional<FileChange> players;
  std::vector<FileChange> mail;
  std::vector<FileChange> other;
};

struct Roswen {
  std::string marriage;
  std::string term;
};

class DryRunReport {
 public:
  DryRunReport(Platform& platform, const NightOptions& options)
      : platform_(platform),
        options_(options),
        utf8_(platform.console.IsUtf8()),
        overlay_(platform.files),
        nightFiles_(overlay_),
        realFiles_(platform.files) {}

  int Run() {
    const SettingsReport settings = LoadSettingsWithReport(realFiles_);
    settingsRead_ = !settings.error;
    gameDir_ = settings.settings.gameDir;
    const std::optional<Roswen> roswenBefore = ReadRoswen(realFiles_);

    MemoryConsole nightConsole;
    nightConsole.utf8 = utf8_;
    Platform night{nightFiles_, nightConsole, platform_.clock, platform_.process};
    NightOptions options = options_;
    options.enforceDailyGuard = false;
    options.events = &events_;
    const RunEnd end = RunNight(night, options);

    const Changes changes = SortChanges();
    ShowHeading();
    ShowNews(changes);
    ShowGold(changes, end);
    ShowMail(changes);
    ShowRoswen(roswenBefore, ReadRoswen(nightFiles_));
    ShowOtherFiles(changes);
    ShowEnd(end);
    return end.exitCode;
  }

 private:
  void Write(const std::string& line) { platform_.console.Write(line + "\n"); }

  void WriteLabelled(const std::string& label, const std::string& text) {
    Write("  " + PadRight(Plain(label), kLabelWidth) + text);
  }

  std::string NormalGamePath(const std::string& bareName) {
    return OverlayFileSystem::NormalPath(nightFiles_.Resolve(gameDir_ + bareName));
  }

  Changes SortChanges() {
    std::map<std::string, std::size_t> mailNumbers;
    for (std::size_t number = 0; settingsRead_ && number < kRosterCapacity; ++number) {
      mailNumbers[NormalGamePath("mail" + std::to_string(number) + ".dat")] = number;
    }
    const std::string news = NormalGamePath("lognow.txt");
    const std::string players = NormalGamePath(kPlayerFileName);
    Changes changes;
    std::vector<std::pair<std::size_t, FileChange>> mail;
    for (const std::string& path : overlay_.ChangedPaths()) {
      FileChange change{path, ReadWholeFile(platform_.files, path),
                        overlay_.ChangedContents(path)};
      if (change.before == change.after) continue;
      if (!settingsRead_) {
        changes.other.push_back(change);
      } else if (path == news) {
        changes.news = change;
      } else if (path == players) {
        changes.players = change;
      } else if (const auto it = mailNumbers.find(path); it != mailNumbers.end()) {
        mail.emplace_back(it->second, change);
      } else {
        changes.other.push_back(change);
      }
    }
    // mail2.dat before mail10.dat, as the roster counts.
    std::sort(mail.begin(), mail.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, change] : mail) changes.mail.push_back(change);
    return changes;
  }

  void ShowHeading() {
    Write("Dry run: the night was played on the real files and nothing was written.");
    Write("");
    WriteLabelled("Daily guard", GuardText());
    if (!events_.visit) return;
    const std::string seed = std::to_string(*events_.seed);
    WriteLabelled("Visit", std::string(*events_.visit ? "the police would visit"
                                                      : "the police would not visit") +
                               " (seed " + seed + "; --seed=" + seed +
                               " plays this night again)");
    // A night that fails on the way shows only the steps it finished.
    if (events_.innRaided) WriteLabelled("Inn", *events_.innRaided ? "raided" : "not raided");
    if (!events_.shop) return;
    if (events_.shop->kind.empty()) {
      WriteLabelled("Shop", "no shop drawn (shopRaidOdds is 0)");
    } else {
      WriteLabelled("Shop", events_.shop->kind + " Shop " +
                                (events_.shop->raided ? "raided" : "not raided"));
    }
  }

  std::string GuardText() const {
    if (!events_.guardVerdict) return "not reached";
    if (*events_.guardVerdict == GuardVerdict::kGoOn) {
      return "tonight's run may go on (coptime.dat would get today's stamp)";
    }
    return "a real run today would be refused: coptime.dat holds today's stamp "
           "(the night below is shown all the same)";
  }

  void ShowNews(const Changes& changes) {
    if (!changes.news) return;
    const Lines lines = AddedLines(changes.news->before, changes.news->after);
    Write("");
    Write("News added to " + ConsoleText(changes.news->path, false) + " (" +
          CountText(lines.size(), "line", "lines") + "):");
    for (const std::string& line : lines) Write("  " + GameText(line, utf8_).text);
  }

  std::vector<const EntryEvent*> EventsOf(std::size_t index) const {
    std::vector<const EntryEvent*> found;
    for (const EntryEvent& event : events_.entries) {
      if (event.index == index) found.push_back(&event);
    }
    return found;
  }

  void ShowGold(const Changes& changes, const RunEnd& end) {
    const std::string playerPath = gameDir_ + kPlayerFileName;
    const auto before = Records(ReadWholeFile(realFiles_, playerPath));
    const auto after = changes.players ? Records(changes.players->after) : before;
    std::size_t rows = std::max(before.size(), after.size());
    for (const EntryEvent& event : events_.entries) rows = std::max(rows, event.index);
    bool headed = false;
    for (std::size_t index = 1; index <= rows; ++index) {
      const auto events = EventsOf(index);
      const PlayerRecord* old = index <= before.size() ? &before[index - 1] : nullptr;
      const PlayerRecord* now = index <= after.size() ? &after[index - 1] : nullptr;
      const bool goldChanged = (old == nullptr) != (now == nullptr) ||
                               (old && now && old->gold() != now->gold());
      if (!goldChanged && events.empty()) continue;
      if (!headed) ShowGoldHeading(playerPath, changes, end);
      headed = true;
      ShowGoldRow(index, old, now);
      for (const EntryEvent* event : events) ShowEvent(*event);
    }
  }

  void ShowGoldHeading(const std::string& playerPath, const Changes& changes,
                       const RunEnd& end) {
    Write("");
    Write("Gold in " + ConsoleText(nightFiles_.Resolve(playerPath), false) + ":");
    if (!changes.players && end.kind != RunEndKind::kWrittenBack) {
      Write("  (the night ends before the roster is written back, so none of "
            "this reaches the file)");
    }
    Write(PadLeft(Plain("No."), kNumberWidth) + "  " +
          PadRight(Plain("Name"), kNameWidth) + PadLeft(Plain("Old gold"), kGoldWidth) +
          PadLeft(Plain("New gold"), kGoldWidth + 2));
  }

  void ShowGoldRow(std::size_t index, const PlayerRecord* old, const PlayerRecord* now) {
    const PlayerRecord* shown = now ? now : old;
    const Cell name = shown ? GameText(shown->name(), utf8_) : Plain("X");
    const std::string oldGold = old ? std::to_string(old->gold()) : "-";
    const std::string newGold = now ? std::to_string(now->gold()) : "-";
    std::string row = PadLeft(Plain(std::to_string(index)), kNumberWidth) + "  " +
                      PadRight(name, kNameWidth) + PadLeft(Plain(oldGold), kGoldWidth) +
                      PadLeft(Plain(newGold), kGoldWidth + 2);
    if (!old && index == events_.holdingIndex) row += "   (holding record, new tonight)";
    Write(row);
  }

  void ShowEvent(const EntryEvent& event) {
    std::string label;
    std::string amount;
    switch (event.kind) {
      case EntryEvent::Kind::kCompensation:
        label = "compensation";
        amount = Signed(event.amount);
        break;
      case EntryEvent::Kind::kFine:
        label = "fine, " + event.reason;
        amount = Signed(-static_cast<std::int64_t>(event.amount));
        break;
      case EntryEvent::Kind::kInnWarning:
        label = "inn warning, passed over tonight";
        break;
    }
    std::string line = std::string(kEventIndent, ' ') + label;
    if (!amount.empty()) {
      line = std::string(kEventIndent, ' ') + PadRight(Plain(label), kEventLabelWidth) +
             PadLeft(Plain(amount), kGoldWidth);
    }
    Write(line);
  }

  void ShowMail(const Changes& changes) {
    if (changes.mail.empty()) return;
    std::size_t width = 0;
    for (const FileChange& change : changes.mail) {
      width = std::max(width, change.path.size() + 2);
    }
    Write("");
    Write("Mail:");
    for (const FileChange& change : changes.mail) {
      std::string text = CountText(AddedLines(change.before, change.after).size(),
                                   "line", "lines");
      if (!change.before) text += ", new file";
      if (!change.after) text = "removed";
      Write("  " + PadRight(GameText(change.path, false), width) + text);
    }
  }

  // Roswen as her two files say, or nothing before the settings are known.
  std::optional<Roswen> ReadRoswen(DosNameFileSystem& files) {
    if (!settingsRead_) return std::nullopt;
    Roswen roswen;
    const auto marriage = ReadLowByte(files, gameDir_ + kMarriageFileName, kRoswenFree);
    if (!marriage) {
      roswen.marriage = "unreadable marriage file";
    } else if (*marriage == kRoswenFree) {
      roswen.marriage = "free";
    } else if (events_.holdingIndex != 0 && *marriage + 1u == events_.holdingIndex) {
      roswen.marriage = "bound to the holding record, player " +
                        std::to_string(*marriage) + " (in jail)";
    } else {
      roswen.marriage = "bound to player " + std::to_string(*marriage);
    }
    const auto term = ReadLowByte(files, kJailTermFileName, 0);
    if (!term) {
      roswen.term = "unreadable jail term";
    } else if (*term == 0) {
      roswen.term = "no jail term";
    } else {
      roswen.term = CountText(*term, "day", "days") + " of jail left";
    }
    return roswen;
  }

  // The low 8 bits of a number file, as the night reads them; nothing when
  // the file holds no number the night could read.
  static std::optional<std::uint8_t> ReadLowByte(FileSystem& files,
                                                 const std::string& path,
                                                 std::uint8_t whenMissing) {
    if (files.Stat(path) != EntryKind::kFile) return whenMissing;
    std::unique_ptr<File> file;
    if (!files.Open(path, OpenMode::kRead, &file).ok()) return std::nullopt;
    std::string token;
    bool found = false;
    try {
      TextReader reader(*file, kReportReadSite);
      found = reader.ReadNumberToken(&token);
    } catch (const RuntimeError&) {
      file->Close();
      return std::nullopt;
    }
    file->Close();
    if (!found) return 0;
    const ParsedNumber number = ParseNumber(token);
    if (number.problem != NumberProblem::kNone) return std::nullopt;
    return static_cast<std::uint8_t>(number.value);
  }

  void ShowRoswen(const std::optional<Roswen>& before, const std::optional<Roswen>& after) {
    if (!before || !after) return;
    Write("");
    Write("Roswen:");
    WriteLabelled("before", before->marriage + "; " + before->term);
    WriteLabelled("after", after->marriage + "; " + after->term);
  }

  void ShowOtherFiles(const Changes& changes) {
    std::vector<FileChange> files = changes.other;
    if (changes.players) files.push_back(*changes.players);
    if (files.empty()) return;
    std::size_t width = 0;
    for (const FileChange& change : files) width = std::max(width, change.path.size() + 2);
    Write("");
    Write("Other files:");
    for (const FileChange& change : files) {
      std::string text = !change.before ? "new file"
                         : !change.after ? "removed"
                                         : "rewritten";
      if (changes.players && change.path == changes.players->path) {
        text += ": " + CountText(Records(change.before).size(), "record", "records") +
                " before, " + std::to_string(Records(change.after).size()) + " after";
      }
      Write("  " + PadRight(GameText(change.path, false), width) + text);
    }
  }

  void ShowEnd(const RunEnd& end) {
    Write("");
    const std::string code = "; exit code " + std::to_string(end.exitCode);
    if (end.kind == RunEndKind::kRuntimeError) {
      WriteLabelled("End", "a run-time error; what comes before it would stay written" + code);
      ReportRunEnd(platform_.console, end);
      return;
    }
    if (end.kind == RunEndKind::kWrittenBack) {
      WriteLabelled("End", "the roster would be written back" + code);
      return;
    }
    MemoryConsole message;
    ReportRunEnd(message, end);
    std::string text = message.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    WriteLabelled("End", "\"" + text + "\"" + code);
    platform_.console.WriteError(message.err);  // why, as the night says it
  }

  Platform& platform_;
  const NightOptions& options_;
  const bool utf8_;
  OverlayFileSystem overlay_;
  DosNameFileSystem nightFiles_;
  DosNameFileSystem realFiles_;
  NightEvents events_;
  bool settingsRead_ = false;
  std::string gameDir_;
};

}  // namespace

int RunDryRun(Platform& platform, const NightOptions& options) {
  return DryRunReport(platform, options).Run();
}

}  // namespace brackwen
