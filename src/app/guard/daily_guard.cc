#include "app/guard/daily_guard.h"

#include <memory>

#include "journal/journal_file.h"
#include "journal/journal_read.h"
#include "journal/night_block.h"
#include "messages/game_files.h"
#include "messages/text_reader.h"
#include "platform/replace_file.h"

namespace brackwen {
namespace {

constexpr Site kOpenSite{segment::kApp, 0x0010};
constexpr Site kReadSite{segment::kApp, 0x0011};
constexpr Site kCloseReadSite{segment::kApp, 0x0012};
// The replacement's steps count up from here (0x0013 to 0x0019).
constexpr Site kReplaceSite{segment::kApp, 0x0013};

std::string ZeroPadded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

struct StampLines {
  std::string sum;   // empty when the file has no first line
  std::string date;  // empty when missing, as in a file of the old form
  std::string progress;
};

constexpr const char* kStartedText = "started";
constexpr const char* kWritingText = "writing the game's files";
constexpr const char* kFinishedText = "finished";

const char* ProgressText(NightProgress progress) {
  switch (progress) {
    case NightProgress::kStarted: return kStartedText;
    case NightProgress::kWriting: return kWritingText;
    case NightProgress::kFinished: return kFinishedText;
  }
  return kFinishedText;
}

StampLines ReadStampLines(FileSystem& files) {
  std::unique_ptr<File> file;
  Check(files.Open(kStampFileName, OpenMode::kRead, &file), kOpenSite);
  StampLines lines;
  {
    TextReader reader(*file, kReadSite);
    if (reader.ReadLine(&lines.sum) && reader.ReadLine(&lines.date)) {
      reader.ReadLine(&lines.progress);
    }
  }
  Check(file->Close(), kCloseReadSite);
  return lines;
}

std::string StampText(const CalendarDate& today, NightProgress progress) {
  return std::to_string(DayStamp(today)) + "\r\n" + DateText(today) + "\r\n" +
         ProgressText(progress) + "\r\n";
}

// Replaced in one rename, so a full disk or a stop never leaves it empty.
// No mark has a flush of its own. "started" and "writing": the flush
// before the first game write covers them, and a cut before it finds
// every game file as it was, so any stamp, an empty one too, is right.
// "finished" is written beside the stamp before the night's first flush
// and renamed at its end, so a cut may lose the rename, never its bytes;
// the flush after the journal's end makes the rename durable.
void WriteStamp(FileSystem& files, const CalendarDate& today,
                NightProgress progress, std::vector<std::string>* notes) {
  ReplaceFile(files, kStampFileName, StampText(today, progress), NewFileLike{}, kReplaceSite,
              notes, Durability::kByLaterFlush);
}

// The journal's word for a night that wrote the player file back.
constexpr std::string_view kWrittenBackEnd = "written-back";

// True when the journal's last night of `day` ended written back.
bool JournalSaysWrittenBack(FileSystem& files, const std::string& day) {
  JournalContents journal;
  try {
    journal = ReadRecentNights(files);
  } catch (const RuntimeError&) {
    return false;
  }
  for (std::size_t k = journal.nights.size(); k-- > 0;) {
    if (journal.nights[k].header.day != day) continue;
    const EndRecord* const end = EndOf(journal.nights[k]);
    return end && end->how == kWrittenBackEnd;
  }
  return false;
}

// The sum alone repeats (10 January and 9 February); the date line tells such
// days apart, and a file without one still refuses like the old form did.
bool IsTodaysStamp(const StampLines& lines, const CalendarDate& today) {
  return lines.sum == std::to_string(DayStamp(today)) &&
         (lines.date.empty() || lines.date == DateText(today));
}

}  // namespace

std::uint16_t DayStamp(const CalendarDate& date) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(date.year) +
                                    static_cast<std::uint16_t>(date.month) +
                                    static_cast<std::uint16_t>(date.day));
}

std::string DateText(const CalendarDate& date) {
  return ZeroPadded(date.year, 4) + ZeroPadded(date.month, 2) +
         ZeroPadded(date.day, 2);
}

bool HasTodaysStamp(FileSystem& files, const CalendarDate& today) {
  return FileExists(files, kStampFileName) &&
         IsTodaysStamp(ReadStampLines(files), today);
}

GuardVerdict CheckDailyGuard(FileSystem& files, const CalendarDate& today,
                             std::vector<std::string>* notes) {
  if (HasTodaysStamp(files, today)) return GuardVerdict::kRefused;
  WriteStamp(files, today, NightProgress::kStarted, notes);
  return GuardVerdict::kGoOn;
}

NightProgress ReadNightProgress(FileSystem& files) {
  if (!FileExists(files, kStampFileName)) return NightProgress::kStarted;
  const StampLines lines = ReadStampLines(files);
  if (lines.progress == kStartedText) return NightProgress::kStarted;
  if (lines.progress == kWritingText) {
    return JournalSaysWrittenBack(files, lines.date) ? NightProgress::kFinished
                                                     : NightProgress::kWriting;
  }
  return NightProgress::kFinished;
}

PreparedReplacement PrepareNightProgress(FileSystem& files, const CalendarDate& today,
                                         NightProgress progress) {
  return PreparedReplacement(files, kStampFileName, StampText(today, progress), NewFileLike{},
                             kReplaceSite, nullptr);
}

void RecordNightProgress(FileSystem& files, const CalendarDate& today,
                         NightProgress progress) {
  WriteStamp(files, today, progress, nullptr);
}

}  // namespace brackwen
