/*
 * Works out, ahead of a night, whether it would run, do nothing or fail, and turns that into one
 * verdict and an exit code. RunCheck first asks whether a night started as root would be refused
 * over the game directory, then hands over to Checker, which goes through the lock file, the
 * stamp, the settings, the player file and the files of a visit night in that order. Each step
 * adds to a shared list of findings, and the first one added decides the verdict, so the order of
 * the steps is part of the result. RunRefusedCheck and CheckEndedBeforeTheGame give the failing
 * verdict when a night would stop before the game's files.
 */
#include "app/previews/check.h"

#include "app/previews/check_tables.h"
#include "app/previews/check_verdict.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <set>
#include <vector>

#include "app/common/console_text.h"
#include "app/common/exit_codes.h"
#include "app/guard/daily_guard.h"
#include "app/guard/night_identity.h"
#include "app/guard/night_lock.h"
#include "app/common/explanations.h"
#include "app/common/json_line.h"
#include "app/guard/night_lock.h"
#include "app/night/night_journal.h"
#include "app/common/report_text.h"
#include "app/night/run_night.h"
#include "settings/settings.h"
#include "platform/dos_names.h"
#include "roster/record_layout.h"
#include "roster/player_file.h"
#include "roster/roster.h"
#include "town/roswen_files.h"

namespace brackwen {
namespace {

// One thing that keeps the night from running normally. Cautions are not stored as findings: a
// single entry here is enough to turn the verdict away from "runs".
struct Finding {
  Outcome outcome;
  std::string text;
};

// Holds references to the platform's parts, the file system and the settings report, so all of
// them must outlive it. It is made for one Run: the lists it fills are not cleared between runs.
class Checker {
 public:
  Checker(Platform& platform, DosNameFileSystem& files, const SettingsReport& settings,
          CheckOptions options)
      : errorsOnly_(platform.console),
        console_(options.json ? errorsOnly_ : platform.console),
        verdict_(platform.console, options.json),
        files_(files),
        process_(platform.process),
        report_(settings),
        today_(platform.clock.Today()),
        force_(options.force) {}

  // Keep the steps in the order a night meets them, since GiveVerdict takes the first finding as
  // the reason. A settings error skips everything that needs gameDir, and CheckVisitNightWrites
  // needs the roster size that a successful CheckPlayerFile leaves in entries_.
  int Run() {
    CheckLockFile();
    CheckStamp();
    const SettingsReport& report = report_;
    for (const std::string& warning : SettingsWarnings(files_, report)) {
      console_.WriteError("brackwen: warning: " + warning + "\n");
    }
    ShowSettings(console_, report, files_.Resolve(kSettingsFileName));
    if (report.error) {
      ReportSettingsError(*report.error);
    } else {
      NoteSettingsCautions();
      const GamePaths paths(report.settings.gameDir);
      ShowGameFiles(console_, files_, paths);
      if (CheckPlayerFile(paths)) CheckVisitNightWrites(paths);
    }
    return GiveVerdict();
  }

 private:
  void Fail(std::string text) { Add(Outcome::kFails, std::move(text)); }
  // Says the finding at once and then stores it. The text is moved only in the second step, so the
  // two must not change places.
  void Add(Outcome outcome, std::string text) {
    console_.WriteError("brackwen: " + text + "\n");
    Record(outcome, std::move(text));
  }
  // Cautions are said as warnings, and kept apart from what decides.
  void Caution(std::string text, bool alreadySaid) {
    // The text goes to the verdict and to cautions_ either way; alreadySaid only keeps the line
    // from being printed a second time.
    if (!alreadySaid) console_.WriteError("brackwen: warning: " + text + "\n");
    verdict_.Finding(Outcome::kCaution, text);
    cautions_.push_back(std::move(text));
  }
  // Stores a finding without printing it, for ReportSettingsError, whose console lines differ from
  // the text of the finding.
  void Record(Outcome outcome, std::string text) {
    verdict_.Finding(outcome, text);
    findings_.push_back({outcome, std::move(text)});
  }

  // The night's own lock comes first: a lock file it cannot take as its
  // own ends the night with run-time error 5 before anything else.
  void CheckLockFile() {
    if (files_.Stat(kLockFileName) != EntryKind::kFile) return;
    const std::string full = Full(kLockFileName);
    std::unique_ptr<File> file;
    FileInfo info;
    // The status keeps the first failure of the two calls, and a file that was opened is closed
    // even when Info fails. The owner and link count below are looked at only when both succeeded.
    IoStatus status = files_.Open(kLockFileName, OpenMode::kRead, &file);
    if (status.ok()) status = file->Info(&info);
    if (file) file->Close();
    const std::string fails = ": a night cannot take its lock and ends with run-time error 5";
    if (!status.ok()) {
      // The branches exclude each other, so a lock file gives one finding at most, even if it has
      // both a foreign owner and a second hard link.
      Fail("this user cannot open " + full + ", the night's lock file (" +
           LogText(status.detail) + ")" + fails);
    } else if (info.owner != process_.EffectiveUser()) {
      Fail(full + " belongs to uid " + std::to_string(info.owner) + ", not to uid " +
           std::to_string(process_.EffectiveUser()) + " who runs the night" + fails +
           "; remove it, or run as its owner");
    } else if (info.links != 1) {
      Fail(full + " has " + std::to_string(info.links) + " names (hard links)" + fails +
           "; remove it");
    } else if (!files_.CanWrite(kLockFileName)) {
      Fail("this user cannot write " + full + ", the night's lock file" + fails);
    }
  }

  // Values that wrap and a file cut short: the night runs, on numbers the
  // operator did not mean.
  void NoteSettingsCautions() {
    for (std::string& warning : WrapWarnings(report_)) Caution(std::move(warning), true);
    const std::vector<SettingLine>& lines = report_.lines;
    // The first setting the file ended before speaks for all that follow, hence the return after
    // one caution. With five settings and k = 3, the text names the fourth "to" the fifth as
    // missing; with k = 4 it names the fifth alone.
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].status != SettingStatus::kFileEnded) continue;
      // The line number comes from the setting before the gap, the last one that was there. With k
      // = 0 there is no such entry, so the file is called empty and lines[k - 1] is not touched.
      const std::string after =
          k == 0 ? "is empty" : "ends after line " + std::to_string(lines[k - 1].line);
      const std::string missing = k + 1 == lines.size()
                                      ? std::string(lines[k].name) + " is"
                                      : std::string(lines[k].name) + " to " +
                                            lines.back().name + " are";
      Caution("brackwen.cfg " + after + ": " + missing + " missing and read as 0" +
                  (k <= 1 ? " (gameDir as empty)" : ""),
              false);
      return;
    }
  }

  std::string Full(const std::string& path) { return LogText(files_.FullPath(path)); }

  // A file the night rewrites needs writing; one it creates, its directory.
  void RequireWritable(const std::string& path, const std::string& what) {
    if (files_.Stat(path) == EntryKind::kMissing) {
      RequireWritableDirectory(DirectoryOf(path), what);
    } else if (!files_.CanWrite(path)) {
      Fail("this user cannot write " + Full(path) + ", " + what);
    }
  }
  void RequireWritableDirectory(const std::string& dir, const std::string& what) {
    // An empty directory part means the current directory, which Stat is asked about as ".". Where
    // there is no directory at all, nothing is reported here.
    if (files_.Stat(dir.empty() ? "." : dir) != EntryKind::kDirectory) return;
    if (files_.CanWrite(dir)) return;
    // One finding per directory, however many files would be created in it: twenty missing mail
    // files in one unwritable directory give a single line. The first caller's explanation is the
    // one that stands.
    if (!reported_.insert(dir).second) return;
    Fail("this user cannot create files in " + Full(dir) + ", " + what);
  }

  // The guard's part: the stamp is rewritten first thing.
  void CheckStamp() {
    RequireWritable(kStampFileName, "the daily stamp a night writes first");
    if (!HasTodaysStamp(files_, today_)) return;
    const NightProgress progress = ReadNightProgress(files_);
    // Force does not get past a day whose run stopped while writing, unless that day was undone or
    // wrote nothing. All four conditions must hold for the refusal.
    if (force_ && progress == NightProgress::kWriting && !DayWasUndone(files_, today_) &&
        !DayWroteNothing(files_, DateText(today_), kNightFileNames)) {
      // After a settings error there is no gameDir to rely on, so the text is built from an empty
      // one.
      Fail(ForceRefusedText(files_, GamePaths(report_.error ? "" : report_.settings.gameDir)));
      return;
    }
    if (force_) return;
    alreadyRun_ = AlreadyRunText(files_, progress);
    // Kept apart from cautions_ so that GiveVerdict can put it first. It does not make the night
    // fail: on its own it still leads to a "runs" verdict with exit code 0.
    verdict_.Finding(Outcome::kCaution, alreadyRun_);
  }

  void ReportSettingsError(const RuntimeError& error) {
    // Both tests are needed: file-not-found counts as a missing settings file only if nothing is
    // there under that name. Otherwise the error's own detail is shown.
    const bool missing = error.code() == dos_error::kFileNotFound &&
                         files_.Stat(kSettingsFileName) == EntryKind::kMissing;
    const std::string detail = missing ? NoSettingsText(files_) : LogText(error.detail());
    console_.Write(FormatRuntimeErrorLine(error.code(), error.site()) + "\n");
    Record(Outcome::kFails, detail + " (run-time error " + std::to_string(error.code()) + ")");
    console_.WriteError("brackwen: " + detail + "\n");
  }

  // True when the night would go on to its draws.
  bool CheckPlayerFile(const GamePaths& paths) {
    // Settles what is at the path before reading it. Something other than a file or directory is a
    // failure, while a missing file or a directory means a night that does nothing.
    const std::string& path = paths.playerFile();
    const EntryKind kind = files_.Stat(path);
    if (kind == EntryKind::kOther) {
      Fail(Full(path) + " is not a regular file (a device, FIFO or socket): a night ends "
           "with run-time error 5 when it opens it");
      return false;
    }
    if (kind != EntryKind::kFile) {
      Add(Outcome::kDoesNothing, NoPlayerFileText(files_, paths));
      return false;
    }
    if (!files_.CanWrite(path)) {
      Fail("this user cannot write " + Full(path) + ", which a night opens for writing first");
      return false;
    }
    // No more than a night reads: the rest is counted from the size.
    PlayerFileContents contents;
    // Reading one record beyond the capacity is enough for the load to see that there are too
    // many, while wholeRecords still gives the file's full count for the message.
    const IoStatus status = ReadPlayerFile(files_, path, &contents, kRosterCapacity + 1);
    if (!status.ok()) {
      Fail("cannot read " + Full(path) + ": " + LogText(status.detail));
      return false;
    }
    return CheckRecords(paths, contents);
  }

  // The records read, as the load would meet them: a record cut short
  // counts only where the whole file was read.
  static std::string BytesOf(const PlayerFileContents& contents) {
    std::string bytes;
    for (const PlayerRecord& record : contents.records) {
      bytes.append(record.bytes().begin(), record.bytes().end());
    }
    // Zeros stand in for the bytes of a partial last record, since the load only has to meet its
    // length. Three whole records and 10 extra bytes become three records and 10 zeros. If fewer
    // records were read than the file holds, the tail lies beyond the part read and is left off.
    if (contents.records.size() == contents.wholeRecords) {
      bytes.append(contents.extraBytes, '\0');
    }
    return bytes;
  }

  // The roster's own load, over the bytes read: it stops where a night's
  // would.
  bool CheckRecords(const GamePaths& paths, const PlayerFileContents& contents) {
    const std::string& path = paths.playerFile();
    const std::string bytes = BytesOf(contents);
    Roster roster;
    LoadOutcome outcome;
    try {
      // A throw leaves outcome unset, so the handler returns before the switch can look at it.
      outcome = LoadRosterFromBytes(bytes, path, HoldingDefaults{}, &roster);
    } catch (const RuntimeError&) {
      Fail(Full(path) + " ends in the middle of a record (run-time error 100)");
      return false;
    }
    switch (outcome) {
      case LoadOutcome::kPlayerOnline:
        // The load stops at the on-line player, so the last entry in the roster is the one to
        // name. Entries count from 1, which makes count() its index.
        Add(Outcome::kDoesNothing, PlayerOnlineText(files_, paths, roster.count(),
                                                    roster.entry(roster.count()).name()));
        return false;
      case LoadOutcome::kTooManyPlayers: {
        const std::uint64_t records = contents.wholeRecords;
        Fail(Full(path) + " holds " + std::to_string(records) + " records; a night takes " +
             std::to_string(kRosterCapacity) + ", its holding record included");
        return false;
      }
      case LoadOutcome::kLoaded:
        break;
    }
    // Set only after a complete load; CheckVisitNightWrites uses it as the last player number to
    // check.
    entries_ = roster.count();
    return true;
  }

  // What a visit night writes; the draws decide which of it tonight's does.
  void CheckVisitNightWrites(const GamePaths& paths) {
    const std::string& news = paths.news();
    // RequireWritable would not do here: it accepts a missing file if its directory can be
    // written, but a missing news file ends a visit night.
    if (files_.Stat(news) != EntryKind::kFile) {
      Fail("no news file at " + Full(news) +
           ": a visit night ends with run-time error 2 (the game makes this file)");
    } else if (!files_.CanWrite(news)) {
      Fail("this user cannot write " + Full(news) + ", where a visit night writes its news");
    }
    // Asked before the loop over the mail files, so that an unwritable game directory is explained
    // by the player file first and the missing mail files do not repeat it.
    RequireWritableDirectory(paths.Directory(),
                             "where the night writes the new player file before it "
                             "replaces the old one, and new mail files");
    for (std::size_t index = 1; index <= entries_; ++index) {
      const std::string mail = paths.Mail(PlayerNumber(index));
      const EntryKind kind = files_.Stat(mail);
      if (kind == EntryKind::kDirectory) {
        Fail(Full(mail) + " is a directory, where a night would write mail");
      } else if (kind == EntryKind::kOther) {
        Fail(Full(mail) + " is not a regular file (a device, FIFO or socket, or a link to "
             "one): a night that mails this player ends with run-time error 5");
      } else {
        RequireWritable(mail, "a player's mail file");
      }
    }
    CheckNumberFile(paths.marriage(), "Roswen's marriage file");
    CheckNumberFile(kJailTermFileName, "Roswen's jail term");
  }

  // Checks a file that holds a number: its kind first, then the right to write it, then its
  // content. A missing file passes if its directory can be written.
  void CheckNumberFile(const std::string& path, const std::string& what) {
    switch (files_.Stat(path)) {
      case EntryKind::kDirectory:
        Fail(Full(path) + ", " + what + ", is a directory: a night that writes it ends with "
             "run-time error 5");
        return;
      case EntryKind::kOther:
        Fail(Full(path) + ", " + what + ", is not a regular file (a device, FIFO or "
             "socket): a night that writes it ends with run-time error 5");
        return;
      case EntryKind::kMissing:
      case EntryKind::kFile:
        break;
    }
    RequireWritable(path, what);
    if (files_.Stat(path) != EntryKind::kFile) return;
    try {
      // The number itself is not used. The read is made for the error it throws when the content
      // is damaged.
      ReadNumberFile(files_, path, kNumberFileSite);
    } catch (const RuntimeError& error) {
      Fail(Full(path) + ", " + what + ", is damaged: " + LogText(error.detail()) +
           " (run-time error " + std::to_string(error.code()) + ")");
    }
  }

  int GiveVerdict() {
    // With no findings the night runs, and what was noted on the way is joined into one sentence:
    // two notes A and B read "the night would run, but A; and B". Otherwise the first finding
    // decides. A does-nothing finding ends the checks, so it comes first only when nothing failed
    // before it.
    if (findings_.empty()) {
      std::vector<std::string> buts;
      if (!alreadyRun_.empty()) buts.push_back("not again today: " + alreadyRun_);
      for (const std::string& caution : cautions_) buts.push_back(caution);
      if (buts.empty()) return verdict_.Verdict("runs", 0, "tonight's night would run");
      std::string text = "the night would run, but ";
      for (std::size_t k = 0; k < buts.size(); ++k) {
        text += (k == 0 ? "" : "; and ") + buts[k];
      }
      return verdict_.Verdict("runs", 0, text);
    }
    const Finding& first = findings_.front();
    if (first.outcome == Outcome::kDoesNothing) {
      return verdict_.Verdict("does-nothing", kCheckNothingExitCode,
                              "the night would do nothing: " + first.text);
    }
    return verdict_.Verdict("fails", kCheckFailsExitCode, "the night would fail: " + first.text);
  }

  static constexpr Site kNumberFileSite{segment::kApp, 0x0300};

  // Must stay declared before console_, which may be bound to it: members are built in the order
  // of their declaration.
  ErrorsOnly errorsOnly_;
  Console& console_;
  VerdictWriter verdict_;
  DosNameFileSystem& files_;
  Process& process_;
  const SettingsReport& report_;
  CalendarDate today_;
  bool force_;
  std::string alreadyRun_;
  std::size_t entries_ = 0;
  // Directories already reported as unwritable, by the path as it was given.
  std::set<std::string> reported_;
  std::vector<Finding> findings_;
  std::vector<std::string> cautions_;
};

}  // namespace

namespace {

// Adds the closing full stop itself, so the reason is passed without one.
void WriteFailingVerdict(Console& console, const std::string& why) {
  console.Write("Verdict: the night would fail: " + why + ".\n");
}

// Started as root over a game directory others can change, the night stops
// before a file of the game's, and so does the check: it would read them
// as root.
std::optional<RunEnd> RootEndOverTheGame(Platform& platform, const SettingsReport& settings) {
  // Without readable settings there is no game directory to judge. The run then goes on to
  // Checker, which reports the error.
  if (settings.error) return std::nullopt;
  const std::string dir = GameDirectoryOf(settings.settings.gameDir);
  if (platform.files.Stat(dir.empty() ? "." : dir) != EntryKind::kDirectory) return std::nullopt;
  try {
    if (const std::optional<RootRefusal> refused = CheckRootOverGameDirectory(platform, dir)) {
      return EndOf(RunEndKind::kRefusedAsRoot, refused->detail);
    }
  } catch (const RuntimeError& error) {
    // An error thrown while the directory is examined becomes a run end of its own, so the caller
    // has one kind of answer to handle.
    return RuntimeErrorEnd(error);
  }
  return std::nullopt;
}

}  // namespace

// The night's exit code appears only in the text; the return value is the check's own code for a
// failing night.
int CheckEndedBeforeTheGame(Console& console, int exitCode) {
  WriteFailingVerdict(console, "it would end before it reads the game's files, as said above "
                               "(exit code " + std::to_string(exitCode) + ")");
  return kCheckFailsExitCode;
}

// The root question comes first because Checker reads the game's files. Both look through the same
// DosNameFileSystem, so a name in the settings is resolved alike in the two steps.
int RunCheck(Platform& platform, const SettingsReport& settings, CheckOptions options) {
  DosNameFileSystem files(platform.files);
  Platform named{files, platform.console, platform.clock, platform.process};
  if (const std::optional<RunEnd> end = RootEndOverTheGame(named, settings)) {
    return RunRefusedCheck(platform, *end, options);
  }
  return Checker(platform, files, settings, options).Run();
}

// Reports the refusal as a night would, then gives the verdict on it. The return value comes from
// the check's failing exit code, with the night's own code only quoted in the text.
int RunRefusedCheck(Platform& platform, const RunEnd& refused, CheckOptions options) {
  ErrorsOnly errorsOnly(platform.console);
  ReportRunEnd(options.json ? errorsOnly : platform.console, refused);
  VerdictWriter verdict(platform.console, options.json);
  const std::string why =
      refused.error ? LogText(refused.error->detail()) : LogText(refused.explanation);
  const std::string ends = " (the night ends with " + std::to_string(refused.exitCode) + ")";
  std::string text = why + ends;
  // A missing settings file is put ahead of the refusal, both as a finding and in the sentence,
  // which then reads "missing; and here why (the night ends with N)".
  if (platform.files.Stat(kSettingsFileName) == EntryKind::kMissing) {
    const std::string missing = NoSettingsText(platform.files);
    platform.console.WriteError("brackwen: " + missing + "\n");
    verdict.Finding(Outcome::kFails, missing);
    text = missing + "; and here " + text;
  }
  verdict.Finding(Outcome::kFails, why + ends);
  return verdict.Verdict("fails", kCheckFailsExitCode, "the night would fail: " + text);
}

}  // namespace brackwen
