#include "app/undo/journal_damage.h"

#include <variant>

#include "app/common/console_text.h"
#include "journal/night_block.h"

namespace brackwen {
namespace {

std::string JournalLine(std::size_t line) {
  return std::string(kJournalFileName) + ": line " + std::to_string(line);
}

// Damage that stands where it may hide what the night did, or a night of
// its own: a line that does not check or a record that has no night, from
// the night's first line on.
bool Hides(const DamagedLine& damage, std::size_t from) {
  const bool lost = damage.kind == DamagedLine::Kind::kBadChecksum ||
                    damage.kind == DamagedLine::Kind::kOutsideNight;
  return lost && damage.line >= from;
}

bool IsEnd(const JournalRecord& record) {
  return std::holds_alternative<EndRecord>(record) ||
         std::holds_alternative<UndoEndRecord>(record);
}

}  // namespace

UndoDamage DamageFor(const JournalContents& journal, std::optional<std::size_t> which) {
  UndoDamage damage;
  const std::size_t from = which ? journal.nightLines.at(*which) : 0;
  for (const DamagedLine& line : journal.damaged) {
    if (Hides(line, from)) damage.said.push_back(JournalLine(line.line) + ": " + line.why);
  }
  if (journal.cut) damage.said.push_back(std::string(kJournalFileName) + ": " + *journal.cut);
  const bool closed = which && EndOf(journal.nights[*which]) != nullptr;
  for (const JournalContents::Withheld& withheld : journal.withheld) {
    if (which && withheld.night < *which) continue;
    damage.withheld.push_back(JournalLine(withheld.line) + ": " +
                              LogText(WordsText(EncodeRecord(withheld.record))));
    if (IsEnd(withheld.record)) continue;
    if (!which || withheld.night > *which || closed) damage.laterNightHidden = true;
  }
  return damage;
}

}  // namespace brackwen
