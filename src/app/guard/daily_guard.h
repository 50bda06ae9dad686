#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

namespace brackwen {

inline constexpr const char* kStampFileName = "coptime.dat";

// year + month + day as unsigned 16-bit numbers.
std::uint16_t DayStamp(const CalendarDate& date);
// "YYYYMMDD".
std::string DateText(const CalendarDate& date);

enum class GuardVerdict { kGoOn, kRefused };

// How far the night of the stamp got: the stamp's third line, which the
// guard's test ignores.
enum class NightProgress {
  kStarted,   // nothing of the game's written yet
  kWriting,   // writing the game's files; it did not finish
  kFinished,  // the player file was written back
};

// Refuses a second run on the same day; on kGoOn, today's stamp has been
// written, marked kStarted. Throws RuntimeError on a failing file
// operation. A stamp file that could not keep its owner adds a line to
// `notes`.
GuardVerdict CheckDailyGuard(FileSystem& files, const CalendarDate& today,
                             std::vector<std::string>* notes = nullptr);

// True when coptime.dat holds today's stamp; reads only.
bool HasTodaysStamp(FileSystem& files, const CalendarDate& today);

// The progress that coptime.dat records. A stamp without the line, as
// older versions wrote it, counts as finished: they recorded nothing else.
// So does one that says "writing" when the journal's last night of its day
// ended written back: the night's end and its last mark reach the disk in
// one flush, and a power cut may keep the end alone.
NightProgress ReadNightProgress(FileSystem& files);

// Writes today's stamp anew, marked with `progress`.
void RecordNightProgress(FileSystem& files, const CalendarDate& today,
                         NightProgress progress);

// The same made ready beside the stamp, to be put in place by one rename
// (Commit) with no flush of its own; gone unless committed.
PreparedReplacement PrepareNightProgress(FileSystem& files, const CalendarDate& today,
                                         NightProgress progress);

}  // namespace brackwen
