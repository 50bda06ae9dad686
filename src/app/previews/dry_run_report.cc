/*
 * Writes the report of a night, dry or real, and sorts the night's changed files into the groups
 * that report shows. SortNightChanges comes first: it splits the changes into news, player file,
 * mail and the rest, and each section reads its own group. Report then joins two sources, the
 * bytes of the files before and after and the events the night recorded, by entry number counted
 * from 1. Whether `nightOf` is set decides between "would" and "did" throughout. Between the
 * heading and the end, a section with nothing to tell prints nothing.
 */
#include "app/previews/dry_run_report.h"

#include <algorithm>
#include <cstdint>

#include <map>
#include <utility>

#include "app/common/console_text.h"
#include "app/guard/daily_guard.h"
#include "app/common/report_text.h"
#include "platform/memory_platform.h"
#include "platform/overlay_file_system.h"
#include "roster/roster.h"

namespace brackwen {
namespace {

constexpr std::size_t kLabelWidth = 14;
constexpr std::size_t kNumberWidth = 6;
constexpr std::size_t kNameWidth = 20;
constexpr std::size_t kGoldWidth = 12;
// An event's amount ends in the same column as the old gold above it: 10 + 18 + 12 is 40, and so
// is a gold row's 6 + 2 blanks + 20 + 12. Change one width and the others have to follow.
constexpr std::size_t kEventIndent = 10;
constexpr std::size_t kEventLabelWidth = 18;

using Lines = std::vector<std::string>;

// A file that does not exist counts as one without records.
std::vector<PlayerRecord> Records(const std::optional<std::string>& bytes) {
  return bytes ? WholeRecords(*bytes) : std::vector<PlayerRecord>{};
}

// Gives 5 as "+5", 0 as "0" and -5 as "-5". Takes 64 bits so that sums and negated amounts fit.
std::string Signed(std::int64_t delta) {
  return (delta > 0 ? "+" : "") + std::to_string(delta);
}

std::string CountText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Holds references to the console and the findings, and `events_` points into the findings, so
// both must outlive it. ShowDryRunReport uses it for a single call. It changes nothing in the
// findings; what the sections share is read from them anew.
class Report {
 public:
  Report(Console& console, const DryRunFindings& findings)
      : console_(console),
        findings_(findings),
        events_(findings.end.events),
        utf8_(console.IsUtf8()),
        real_(findings.nightOf.has_value()) {}

  void Show() {
    const NightChanges& changes = findings_.changes;
    ShowHeading();
    ShowNews(changes);
    ShowGold(changes, findings_.end);
    ShowMail(changes);
    ShowRoswen(findings_.roswenBefore, findings_.roswenAfter);
    ShowOtherFiles(changes);
    ShowEnd(findings_.end);
  }

 private:
  void Write(const std::string& line) { console_.Write(line + "\n"); }

  void WriteLabelled(const std::string& label, const std::string& text) {
    Write("  " + PadRight(Plain(label), kLabelWidth) + text);
  }

  // The dry run says what the night would do; a real night's report what
  // it did.
  std::string Mood(const char* would, const char* did) const { return real_ ? did : would; }

  void ShowHeading() {
    if (real_) {
      Write("Night of " + DashedDayText(DateText(*findings_.nightOf)) +
            ": what it did.");
    } else {
      Write("Dry run: the night was played on the real files and nothing was written.");
    }
    Write("");
    WriteLabelled("Daily guard", GuardText());
    ShowHolding();
    if (!events_.visit) return;
    // Relies on the night having set the seed whenever it set `visit`; the seed is not tested
    // here.
    const std::string seed = std::to_string(*events_.seed);
    WriteLabelled("Visit", std::string(*events_.visit
                                           ? Mood("the police would visit", "the police visited")
                                           : Mood("the police would not visit",
                                                  "the police did not visit")) +
                               " (seed " + seed + "; --seed=" + seed +
                               Mood(" plays this night again)", " replays this night)"));
    // A night that fails on the way shows only the steps it finished.
    if (events_.innRaided) WriteLabelled("Inn", *events_.innRaided ? "raided" : "not raided");
    // An unset shop means the night did not get that far. A shop that is set but has an empty kind
    // means the step was done and drew none.
    if (!events_.shop) return;
    if (events_.shop->kind.empty()) {
      WriteLabelled("Shop", "no shop drawn (shopRaidOdds is 0)");
    } else {
      WriteLabelled("Shop", events_.shop->kind + " Shop " +
                                (events_.shop->raided ? "raided" : "not raided"));
    }
  }

  // No verdict means the night ended before the guard was asked. In a dry run a refusal is only
  // told, for the night is played regardless; a real night needs RealGuardText, which looks at how
  // the run ended.
  std::string GuardText() const {
    if (!events_.guardVerdict) return "not reached";
    if (real_) return RealGuardText();
    if (*events_.guardVerdict == GuardVerdict::kGoOn) {
      return "tonight's run may go on (coptime.dat would get today's stamp)";
    }
    return "a real run today would be refused: coptime.dat holds today's stamp "
           "(the night below is shown all the same)";
  }

  std::string RealGuardText() const {
    if (*events_.guardVerdict == GuardVerdict::kGoOn) {
      return "let through (coptime.dat got today's stamp)";
    }
    // The stamp was already there, and the verdict alone does not tell what followed. The kind of
    // end does: refused outright, refused in spite of --force, or, for each other kind, played
    // again under --force.
    switch (findings_.end.kind) {
      case RunEndKind::kAlreadyRun:
        return "refused: coptime.dat holds today's stamp";
      case RunEndKind::kForceRefused:
        return "--force refused: today's night stopped while writing the game's files";
      default:
        return "today's run had been made; --force played the night again";
    }
  }

  // Which entry is the jail, and whether the load renamed or created it.
  void ShowHolding() {
    const std::size_t index = events_.holdingIndex;
    // Entries count from 1, so 0 means that the night named no holding record, and `index - 1`
    // below stays in range.
    if (index == 0) return;
    const std::vector<PlayerRecord>& before = findings_.playersBefore;
    const std::string name = EntryName(index);
    std::string text = "entry " + std::to_string(index) + ", \"" + name + "\"";
    // Only a night that writes the player file back leaves the change in it.
    const bool written = findings_.changes.players.has_value();
    // With 30 records before, entry 31 lies past the end, so the load created it. If the player
    // file is among the changes the new record is in the file; otherwise it existed for this night
    // only.
    if (index > before.size() && written) {
      text += Mood(", created tonight (the player file would grow by one record)",
                   ", created tonight (the player file grew by one record)");
    } else if (index > before.size()) {
      text += Mood(", new for tonight only (the night ends before the player file is "
                   "written back: it would not grow)",
                   ", new for tonight only (the night ended before the player file was "
                   "written back: it did not grow)");
    } else if (AsLoaded(before[index - 1]).name() != before[index - 1].name()) {
      text += Mood(written ? ", renamed tonight from \"" : ", renamed for tonight only from \"",
                   written ? ", renamed from \"" : ", renamed for tonight only from \"") +
              GameText(before[index - 1].name(), utf8_).text + "\"" +
              (written ? "" : " (the file keeps that name)");
    }
    WriteLabelled("Holding", text);
  }

  // An entry's name as the night left it, for the console.
  std::string EntryName(std::size_t index) const {
    // Looks in the written player file first, then in the records before the night, and at last
    // falls back on a fixed name. `index` must be at least 1: ShowHolding turns 0 away and
    // MarriageText adds 1 to the player number.
    const auto& players = findings_.changes.players;
    const std::vector<PlayerRecord> after =
        players ? Records(players->after) : std::vector<PlayerRecord>{};
    if (index <= after.size()) return GameText(after[index - 1].name(), utf8_).text;
    const std::vector<PlayerRecord>& before = findings_.playersBefore;
    if (index <= before.size()) {
      // The load renames the old holding record before anything else.
      const PlayerRecord& record = before[index - 1];
      return GameText(index == events_.holdingIndex ? AsLoaded(record).name() : record.name(),
                      utf8_)
          .text;
    }
    // The entry is in neither list. That is expected of a holding record created by a night which
    // did not write the player file back; another number gets "?", for instance a marriage bound
    // to an entry the file does not have.
    return index == events_.holdingIndex ? kHoldingName : "?";
  }

  void ShowNews(const NightChanges& changes) {
    if (!changes.news) return;
    const Lines lines = AddedLines(changes.news->before, changes.news->after);
    Write("");
    Write("News added to " + ConsoleText(changes.news->path, false) + " (" +
          CountText(lines.size(), "line", "lines") + "):");
    for (const std::string& line : lines) Write("  " + GameText(line, utf8_).text);
  }

  // Returns pointers into the findings, in the order in which the night recorded the events. They
  // stay valid for as long as the findings do.
  std::vector<const EntryEvent*> EventsOf(std::size_t index) const {
    std::vector<const EntryEvent*> found;
    for (const EntryEvent& event : events_.entries) {
      if (event.index == index) found.push_back(&event);
    }
    return found;
  }

  void ShowGold(const NightChanges& changes, const RunEnd& end) {
    const std::vector<PlayerRecord>& before = findings_.playersBefore;
    // If the player file did not change, the records before stand for those after. No gold differs
    // then, and only entries with events get a row.
    const auto after = changes.players ? Records(changes.players->after) : before;
    std::size_t rows = std::max(before.size(), after.size());
    // Events may name an entry past both lists. With 30 records and a compensation for entry 31,
    // the rows must run to 31 or that event would be lost.
    for (const EntryEvent& event : events_.entries) rows = std::max(rows, event.index);
    bool headed = false;
    for (std::size_t index = 1; index <= rows; ++index) {
      const auto events = EventsOf(index);
      const PlayerRecord* old = index <= before.size() ? &before[index - 1] : nullptr;
      const PlayerRecord* now = index <= after.size() ? &after[index - 1] : nullptr;
      // A record that appears or goes counts as a change even if it holds no gold. The pointers
      // are tested before the amounts, since either may be null.
      const bool goldChanged = (old == nullptr) != (now == nullptr) ||
                               (old && now && old->gold() != now->gold());
      if (!goldChanged && events.empty()) continue;
      // The heading waits for the first row, so a night that touched nobody's gold leaves no empty
      // table.
      if (!headed) ShowGoldHeading(changes, end);
      headed = true;
      ShowGoldRow(index, old, now);
      for (const EntryEvent* event : events) ShowEvent(*event);
    }
  }

  void ShowGoldHeading(const NightChanges& changes, const RunEnd& end) {
    Write("");
    Write("Gold in " + ConsoleText(findings_.playerPath, false) + ":");
    // Both tests are needed: a night can write the roster back with the same bytes, which leaves
    // no change to the player file though the write took place.
    if (!changes.players && end.kind != RunEndKind::kWrittenBack) {
      Write(Mood("  (the night ends before the roster is written back, so none of "
                 "this reaches the file)",
                 "  (the night ended before the roster was written back, so none of "
                 "this reached the file)"));
    }
    Write(PadLeft(Plain("No."), kNumberWidth) + "  " +
          PadRight(Plain("Name"), kNameWidth) + PadLeft(Plain("Old gold"), kGoldWidth) +
          PadLeft(Plain("New gold"), kGoldWidth + 2));
  }

  void ShowGoldRow(std::size_t index, const PlayerRecord* old, const PlayerRecord* now) {
    // Prefers the record as the night left it, so a renamed entry shows its new name. If both are
    // null, the entry is known from events alone and gets the holding record's name.
    const PlayerRecord* shown = now ? now : old;
    const Cell name = shown ? GameText(shown->name(), utf8_) : Plain(kHoldingName);
    const std::string oldGold = old ? std::to_string(old->gold()) : "-";
    const std::string newGold = now ? std::to_string(now->gold()) : "-";
    std::string row = PadLeft(Plain(std::to_string(index)), kNumberWidth) + "  " +
                      PadRight(name, kNameWidth) + PadLeft(Plain(oldGold), kGoldWidth) +
                      PadLeft(Plain(newGold), kGoldWidth + 2);
    if (!old && index == events_.holdingIndex) row += "   (holding record, new tonight)";
    if (old && now) row += HeldText(index, *old, *now);
    Write(row);
  }

  // The night keeps gold within 32 bits: a change held at the limit is not
  // the sum of the amounts listed under it.
  std::string HeldText(std::size_t index, const PlayerRecord& old,
                       const PlayerRecord& now) const {
    // Added up in 64 bits, so that the sum itself is not cut. Old gold of 2147483000 with a
    // compensation of 1000 should reach 2147484000; held at 2147483647 it has grown by 647 only,
    // and the row says that the amounts add up to +1000.
    std::int64_t sum = 0;
    for (const EntryEvent* event : EventsOf(index)) {
      if (event->kind == EntryEvent::Kind::kCompensation) sum += event->amount;
      if (event->kind == EntryEvent::Kind::kFine) sum -= event->amount;
    }
    if (static_cast<std::int64_t>(old.gold()) + sum == now.gold()) return "";
    return "   (held within 32 bits on the way; the amounts add up to " + Signed(sum) + ")";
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
        // The cast comes before the minus, so that the negation is done in 64 bits, where each
        // 32-bit amount has its opposite.
        amount = Signed(-static_cast<std::int64_t>(event.amount));
        break;
      case EntryEvent::Kind::kInnWarning:
        label = "inn warning, passed over tonight";
        break;
    }
    std::string line = std::string(kEventIndent, ' ') + label;
    // An inn warning has no amount. Its label stands alone, without padding, for it is longer than
    // the label column.
    if (!amount.empty()) {
      line = std::string(kEventIndent, ' ') + PadRight(Plain(label), kEventLabelWidth) +
             PadLeft(Plain(amount), kGoldWidth);
    }
    Write(line);
  }

  void ShowMail(const NightChanges& changes) {
    if (changes.mail.empty()) return;
    std::size_t width = 0;
    for (const FileChange& change : changes.mail) {
      // Two more than the longest path, so that at least two blanks part it from the text: a
      // longest path of 9 characters gives 11.
      width = std::max(width, change.path.size() + 2);
    }
    Write("");
    Write("Mail:");
    for (const FileChange& change : changes.mail) {
      std::string text = CountText(AddedLines(change.before, change.after).size(),
                                   "line", "lines");
      if (!change.before) text += ", new file";
      // Comes last because it replaces the line count and does not add to it.
      if (!change.after) text = "removed";
      Write("  " + PadRight(GameText(change.path, false), width) + text);
    }
  }

  std::string MarriageText(const std::optional<std::uint8_t>& marriage) const {
    if (!marriage) return "unreadable marriage file";
    if (*marriage == kRoswenFree) return "free";
    // The file holds the player number, counted from 0, while entries count from 1: a byte of 4
    // gives "entry 5" and "player 4". The value for a free Roswen has to be ruled out first, or it
    // would be taken for a player.
    const std::size_t entry = static_cast<std::size_t>(*marriage) + 1;
    const std::string who = "entry " + std::to_string(entry) + ", \"" + EntryName(entry) +
                            "\", player " + std::to_string(*marriage);
    if (BindsToEntry(*marriage, events_.holdingIndex)) {
      return "bound to the holding record, " + who + " (in jail)";
    }
    return "bound to " + who;
  }

  static std::string JailTermText(const std::optional<std::uint8_t>& term) {
    if (!term) return "unreadable jail term";
    if (*term == kNoJailTerm) return "no jail term";
    return CountText(*term, "day", "days") + " of jail left";
  }

  std::string RoswenText(const RoswenFiles& files) const {
    return MarriageText(files.marriage) + "; " + JailTermText(files.jailTerm);
  }

  void ShowRoswen(const std::optional<RoswenFiles>& before,
                  const std::optional<RoswenFiles>& after) {
    // Before the settings are known there is no gameDir to look in, so RunDryRun leaves both
    // states unset and the section is dropped.
    if (!before || !after) return;
    Write("");
    Write("Roswen:");
    WriteLabelled("before", RoswenText(*before));
    WriteLabelled("after", RoswenText(*after));
  }

  void ShowOtherFiles(const NightChanges& changes) {
    std::vector<FileChange> files = changes.other;
    // The player file is added to a local copy, behind the rest, so that it is listed last. News
    // and mail have sections of their own and do not come up again here.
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
      // Adds the record counts to the player file's line, as in "rewritten: 30 records before, 31
      // after". Records takes a missing side as 0.
      if (changes.players && change.path == changes.players->path) {
        text += ": " + CountText(Records(change.before).size(), "record", "records") +
                " before, " + std::to_string(Records(change.after).size()) + " after";
      }
      Write("  " + PadRight(GameText(change.path, false), width) + text);
    }
  }

  // Three kinds of end have wording of their own here. Each other kind borrows the sentence
  // ReportRunEnd has for it, so that the report and a real run tell such an end in the same words.
  // The exit code is named in every case.
  void ShowEnd(const RunEnd& end) {
    Write("");
    const std::string code = "; exit code " + std::to_string(end.exitCode);
    if (end.kind == RunEndKind::kRuntimeError) {
      WriteLabelled("End", Mood("a run-time error; what comes before it would stay written",
                                "a run-time error; what came before it stays written") +
                               code);
      // A real night has shown its report line already.
      if (!real_) ReportRunEnd(console_, end);
      return;
    }
    if (end.kind == RunEndKind::kWrittenBack) {
      WriteLabelled("End", Mood("the roster would be written back",
                                "the roster was written back") + code);
      return;
    }
    if (end.kind == RunEndKind::kWriteBackConflict) {
      WriteLabelled("End", "player.dat changed while the night ran (" + end.conflict +
                               "); it would be left as the game wrote it" + code);
      return;
    }
    // Catches the message in memory so that it can be put on one line: "A\nB\n" becomes "A B " and
    // then, without the last blank, "A B".
    MemoryConsole message;
    ReportRunEnd(message, end);
    std::string text = message.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    WriteLabelled("End", "\"" + text + "\"" + code);
    console_.WriteError(message.err);  // why, as the night says it
  }

  Console& console_;
  const DryRunFindings& findings_;
  const NightEvents& events_;
  const bool utf8_;
  const bool real_;
};

}  // namespace

void ShowDryRunReport(Console& console, const DryRunFindings& findings) {
  Report(console, findings).Show();
}

NightChanges SortNightChanges(std::vector<FileChange> changed, DosNameFileSystem& names,
                              const GamePaths& paths, bool settingsRead) {
  // Paths are compared after the file names have been resolved and brought to the overlay's normal
  // form. Compared as plain text, one file spelled in two ways would miss its group and land among
  // the others.
  const auto normal = [&](const std::string& path) {
    return OverlayFileSystem::NormalPath(names.Resolve(path));
  };
  // Maps the path of each mail file the roster can have to its player number, from 0 up to one
  // below the capacity. It stays empty if the settings were not read.
  std::map<std::string, std::size_t> mailNumbers;
  for (std::size_t number = 0; settingsRead && number < kRosterCapacity; ++number) {
    mailNumbers[normal(paths.Mail(std::to_string(number)))] = number;
  }
  const std::string news = normal(paths.news());
  const std::string players = normal(paths.playerFile());
  NightChanges changes;
  std::vector<std::pair<std::size_t, FileChange>> mail;
  for (FileChange& change : changed) {
    const std::string path = OverlayFileSystem::NormalPath(change.path);
    // Without settings `paths` does not tell where the game's files are, so no file may be taken
    // for news, players or mail.
    if (!settingsRead) {
      changes.other.push_back(std::move(change));
    } else if (path == news) {
      // Here and for the player file a later change of the same path replaces the earlier one. As
      // the dry run puts the plan's change behind the overlay's, the plan's is the one shown.
      changes.news = std::move(change);
    } else if (path == players) {
      changes.players = std::move(change);
    } else if (const auto it = mailNumbers.find(path); it != mailNumbers.end()) {
      // The number is kept beside the change for the sort below and dropped again once the order
      // is settled.
      mail.emplace_back(it->second, std::move(change));
    } else {
      changes.other.push_back(std::move(change));
    }
  }
  // mail2.dat before mail10.dat, as the roster counts.
  std::sort(mail.begin(), mail.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [number, change] : mail) changes.mail.push_back(std::move(change));
  return changes;
}

}  // namespace brackwen
