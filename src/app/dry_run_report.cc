/*
 * Writes the findings of a dry run as console text, one section after another in a fixed order.
 * The heading and the end are written for every night; the sections between them leave themselves
 * out when they have nothing to tell. Gold rows join three sources by the entry's number, counted
 * from 1: the roster before, the roster after and the night's events. Nothing here reads a file,
 * as the findings already hold the bytes and records needed.
 */
#include "app/dry_run_report.h"

#include <algorithm>
#include <cstdint>

#include "app/console_text.h"
#include "app/report_text.h"
#include "platform/memory_platform.h"

namespace brackwen {
namespace {

constexpr std::size_t kLabelWidth = 14;
constexpr std::size_t kNumberWidth = 6;
constexpr std::size_t kNameWidth = 20;
constexpr std::size_t kGoldWidth = 12;
constexpr std::size_t kEventIndent = 10;
// An event line is 10 + 18 + kGoldWidth = 40 columns wide, and a gold row reaches 6 + 2 + 20 + 12
// = 40 at the end of its old gold. Amounts thus line up under that column; change these widths
// together.
constexpr std::size_t kEventLabelWidth = 18;

using Lines = std::vector<std::string>;

// A file absent on one side of the night counts as one without records.
std::vector<PlayerRecord> Records(const std::optional<std::string>& bytes) {
  return bytes ? WholeRecords(*bytes) : std::vector<PlayerRecord>{};
}

// 50 gives "+50", -50 gives "-50", and 0 stays "0" without a sign.
std::string Signed(std::int64_t delta) {
  return (delta > 0 ? "+" : "") + std::to_string(delta);
}

// Only 1 takes the singular: "0 lines", "1 line", "2 lines".
std::string CountText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Keeps references to the console and the findings, and events_ points inside the findings, so
// both must outlive it.
class Report {
 public:
  Report(Console& console, const DryRunFindings& findings)
      : console_(console),
        findings_(findings),
        events_(findings.end.events),
        utf8_(console.IsUtf8()) {}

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

  void ShowHeading() {
    Write("Dry run: the night was played on the real files and nothing was written.");
    Write("");
    WriteLabelled("Daily guard", GuardText());
    // No visit drawn means the night ended before that step, so the later draws are not looked
    // for.
    if (!events_.visit) return;
    // Relies on the night having set the seed whenever it set the visit.
    const std::string seed = std::to_string(*events_.seed);
    WriteLabelled("Visit", std::string(*events_.visit ? "the police would visit"
                                                      : "the police would not visit") +
                               " (seed " + seed + "; --seed=" + seed +
                               " plays this night again)");
    // A night that fails on the way shows only the steps it finished.
    if (events_.innRaided) WriteLabelled("Inn", *events_.innRaided ? "raided" : "not raided");
    if (!events_.shop) return;
    // An empty kind stands for a draw that gave no shop, unlike an unset shop, which means the
    // step was not reached.
    if (events_.shop->kind.empty()) {
      WriteLabelled("Shop", "no shop drawn (shopRaidOdds is 0)");
    } else {
      WriteLabelled("Shop", events_.shop->kind + " Shop " +
                                (events_.shop->raided ? "raided" : "not raided"));
    }
  }

  std::string GuardText() const {
    // An unset verdict means the night ended before the guard's test.
    if (!events_.guardVerdict) return "not reached";
    if (*events_.guardVerdict == GuardVerdict::kGoOn) {
      return "tonight's run may go on (coptime.dat would get today's stamp)";
    }
    return "a real run today would be refused: coptime.dat holds today's stamp "
           "(the night below is shown all the same)";
  }

  void ShowNews(const NightChanges& changes) {
    if (!changes.news) return;
    const Lines lines = AddedLines(changes.news->before, changes.news->after);
    Write("");
    Write("News added to " + ConsoleText(changes.news->path, false) + " (" +
          CountText(lines.size(), "line", "lines") + "):");
    for (const std::string& line : lines) Write("  " + GameText(line, utf8_).text);
  }

  // The pointers lead into events_.entries and keep its order, so an entry with several events
  // shows them in the order recorded.
  std::vector<const EntryEvent*> EventsOf(std::size_t index) const {
    std::vector<const EntryEvent*> found;
    for (const EntryEvent& event : events_.entries) {
      if (event.index == index) found.push_back(&event);
    }
    return found;
  }

  void ShowGold(const NightChanges& changes, const RunEnd& end) {
    const std::vector<PlayerRecord>& before = findings_.playersBefore;
    // When the night left the player file alone, both sides are the same roster and only entries
    // with events get a row.
    const auto after = changes.players ? Records(changes.players->after) : before;
    std::size_t rows = std::max(before.size(), after.size());
    // An event may name an entry past both rosters. With 3 records before and after and an event
    // for entry 4, rows becomes 4 and that event is still shown.
    for (const EntryEvent& event : events_.entries) rows = std::max(rows, event.index);
    bool headed = false;
    for (std::size_t index = 1; index <= rows; ++index) {
      const auto events = EventsOf(index);
      const PlayerRecord* old = index <= before.size() ? &before[index - 1] : nullptr;
      const PlayerRecord* now = index <= after.size() ? &after[index - 1] : nullptr;
      // A record that appears or vanishes counts as changed whatever its gold. With no record on
      // either side this is false, and the row depends on the events alone.
      const bool goldChanged = (old == nullptr) != (now == nullptr) ||
                               (old && now && old->gold() != now->gold());
      if (!goldChanged && events.empty()) continue;
      // The heading waits for the first row, so a night that touched no gold prints no empty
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
    // Events can be recorded for a roster that was then not written back; the note keeps the fines
    // and compensation below from being read as changes to the file.
    if (!changes.players && end.kind != RunEndKind::kWrittenBack) {
      Write("  (the night ends before the roster is written back, so none of "
            "this reaches the file)");
    }
    Write(PadLeft(Plain("No."), kNumberWidth) + "  " +
          PadRight(Plain("Name"), kNameWidth) + PadLeft(Plain("Old gold"), kGoldWidth) +
          PadLeft(Plain("New gold"), kGoldWidth + 2));
  }

  void ShowGoldRow(std::size_t index, const PlayerRecord* old, const PlayerRecord* now) {
    // The newer record gives the name; the old one serves when the record is gone, and "X" when
    // there is neither.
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
        // The cast comes before the minus, so the sign is turned in 64 bits: a fine of 500 shows
        // as "-500".
        amount = Signed(-static_cast<std::int64_t>(event.amount));
        break;
      // Leaves the amount empty, which makes the line below end after its label.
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

  void ShowMail(const NightChanges& changes) {
    if (changes.mail.empty()) return;
    std::size_t width = 0;
    for (const FileChange& change : changes.mail) {
      // The longest path plus a gap of two, so the texts start in one column.
      width = std::max(width, change.path.size() + 2);
    }
    Write("");
    Write("Mail:");
    for (const FileChange& change : changes.mail) {
      std::string text = CountText(AddedLines(change.before, change.after).size(),
                                   "line", "lines");
      if (!change.before) text += ", new file";
      // Replaces the whole text, as a count of added lines says nothing about a file that is gone.
      if (!change.after) text = "removed";
      Write("  " + PadRight(GameText(change.path, false), width) + text);
    }
  }

  std::string MarriageText(const std::optional<std::uint8_t>& marriage) const {
    if (!marriage) return "unreadable marriage file";
    // The free value is tested before the entry numbers, so it is not shown as a player.
    // std::to_string below takes the byte as an int and prints digits, not a character.
    if (*marriage == kRoswenFree) return "free";
    if (BindsToEntry(*marriage, events_.holdingIndex)) {
      return "bound to the holding record, player " + std::to_string(*marriage) +
             " (in jail)";
    }
    return "bound to player " + std::to_string(*marriage);
  }

  static std::string JailTermText(const std::optional<std::uint8_t>& term) {
    if (!term) return "unreadable jail term";
    // The value for no term is set apart first, so it is not counted as days.
    if (*term == kNoJailTerm) return "no jail term";
    return CountText(*term, "day", "days") + " of jail left";
  }

  std::string RoswenText(const RoswenFiles& files) const {
    return MarriageText(files.marriage) + "; " + JailTermText(files.jailTerm);
  }

  void ShowRoswen(const std::optional<RoswenFiles>& before,
                  const std::optional<RoswenFiles>& after) {
    // Both sides are needed for a comparison; one alone would print half a section.
    if (!before || !after) return;
    Write("");
    Write("Roswen:");
    WriteLabelled("before", RoswenText(*before));
    WriteLabelled("after", RoswenText(*after));
  }

  void ShowOtherFiles(const NightChanges& changes) {
    // A copy, because the findings are const and the player file is added to the list.
    std::vector<FileChange> files = changes.other;
    // The player file is listed here besides the gold table, since it can be rewritten without any
    // gold changing. Its line adds the record counts, as in "rewritten: 30 records before, 31
    // after".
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
      // The error text goes straight to the console beneath the End line, not into quotes as the
      // message further down does.
      ReportRunEnd(console_, end);
      return;
    }
    if (end.kind == RunEndKind::kWrittenBack) {
      WriteLabelled("End", "the roster would be written back" + code);
      return;
    }
    // For the remaining ends, the night's closing message is caught here so it can be quoted on
    // one line: "A\nB\n" becomes "A B" once the newlines are spaces and the trailing ones are cut.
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
};

}  // namespace

void ShowDryRunReport(Console& console, const DryRunFindings& findings) {
  Report(console, findings).Show();
}

}  // namespace brackwen
