#include "app/undo/history.h"

#include <optional>
#include <string>
#include <vector>

#include "app/undo/undo_ends.h"
#include "app/undo/undo_steps.h"
#include "journal/night_block.h"
#include "platform/dos_names.h"

namespace brackwen {
namespace {

std::size_t MailsOf(const JournalNight& night) {
  std::size_t mails = 0;
  for (const JournalRecord& record : night.records) {
    const auto* appended = std::get_if<AppendedRecord>(&record);
    if (appended && IsMailPath(appended->path) && appended->length != 0) ++mails;
  }
  return mails;
}

std::string UndoneText(const UndoProgress& progress) {
  if (!progress.begun) return "no";
  if (!progress.ended) return "stopped part-way";
  return progress.complete ? "yes" : "partly";
}

std::string HistoryLine(const JournalNight& night) {
  const std::string& day = night.header.day;
  const std::optional<EndRecord> end = EndOf(night);
  std::string line = "night " + std::to_string(night.header.id) + "  " + day.substr(0, 4) + "-" +
                     day.substr(4, 2) + "-" + day.substr(6, 2);
  const std::string visit = end && end->visit ? (*end->visit ? "yes" : "no") : "?";
  line += "  visit " + visit;
  line += "  fines " + (end ? std::to_string(end->fines) : std::string("?"));
  line += "  compensation " + (end ? std::to_string(end->compensation) : std::string("?"));
  line += "  mails " + std::to_string(MailsOf(night));
  line += "  ended " + (end ? end->how + " (exit " + std::to_string(end->exitCode) + ")"
                            : std::string("without an end (killed, or running now)"));
  line += "  undone " + UndoneText(ProgressOf(night));
  return line;
}

}  // namespace

int RunHistory(Platform& platform) {
  DosNameFileSystem files(platform.files);
  JournalContents journal;
  try {
    journal = ReadJournal(files);
  } catch (const RuntimeError& error) {
    return EndWithError(platform.console, error);
  }
  if (const DamagedLine* damage = UnreadableDamage(journal)) {
    return EndWithDamage(platform.console, *damage);
  }
  if (journal.nights.empty()) {
    platform.console.Write("The journal " + std::string(kJournalFileName) +
                           " holds no night yet.\n");
    return 0;
  }
  for (const JournalNight& night : journal.nights) {
    platform.console.Write(HistoryLine(night) + "\n");
  }
  return 0;
}

}  // namespace brackwen
