#pragma once

#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace brackwen {

// Every exit code the program gives. Operators' scripts test these
// numbers: they are never renumbered.
inline constexpr int kSuccessExitCode = 0;
inline constexpr int kTooManyPlayersExitCode = 1;
// The usage code of sysexits: 2 is the DOS error "file not found".
inline constexpr int kUsageExitCode = 64;
// The game changed the entries the night would write; player.dat is left
// as the game wrote it.
inline constexpr int kWriteBackConflictExitCode = 65;
inline constexpr int kForceRefusedExitCode = 69;
// A command whose work was to print could not write it (sysexits' EX_IOERR;
// 1 already means a player file with too many players).
inline constexpr int kOutputLostExitCode = 74;
inline constexpr int kStuckNightExitCode = 75;
inline constexpr int kRefusedAsRootExitCode = 77;
inline constexpr int kCheckFailsExitCode = 78;
inline constexpr int kCheckNothingExitCode = 79;
inline constexpr int kUndoLeftSomethingExitCode = 80;
// --undo and --history: the journal holds a line that checks but is no
// record; nothing was changed.
inline constexpr int kDamagedJournalExitCode = 81;
// --undo: the journal belongs to another user or others may write it;
// nothing was changed.
inline constexpr int kUntrustedJournalExitCode = 82;
// --undo: a player is on-line, and the game would go on writing what the
// undo takes back; nothing was changed (a whole undo ends with 0).
inline constexpr int kUndoPlayerOnlineExitCode = 83;

struct ExitCodeEntry {
  int code;
  std::string_view name;
  std::string_view meaning;  // one line, as --help gives it
};

// The table --help prints and the README and the man page are held to,
// in the order of the codes.
inline constexpr ExitCodeEntry kExitCodes[] = {
    {kSuccessExitCode, "success",
     "the night ran or ended in order; --check: the night would run"},
    {kTooManyPlayersExitCode, "too many players",
     "the player file holds more players than a night takes"},
    {dos_error::kFileNotFound, "file not found", "run-time error 2: file not found"},
    {dos_error::kPathNotFound, "path not found", "run-time error 3: path not found"},
    {dos_error::kAccessDenied, "access denied", "run-time error 5: access denied"},
    {kUsageExitCode, "usage", "a wrong command line; nothing was read or written"},
    {kWriteBackConflictExitCode, "write-back conflict",
     "the game changed entries the night would write; player.dat kept"},
    {kForceRefusedExitCode, "force refused",
     "--force refused: today's night stopped after writing the game's files"},
    {kOutputLostExitCode, "output lost",
     "a command whose work is to print could not write to standard output"},
    {kStuckNightExitCode, "stuck night",
     "another night has held brackwen.lock for over an hour"},
    {kRefusedAsRootExitCode, "refused as root", "refused to run as root"},
    {kCheckFailsExitCode, "check fails", "--check: the night would fail"},
    {kCheckNothingExitCode, "check does nothing", "--check: the night would do nothing"},
    {kUndoLeftSomethingExitCode, "undo left something",
     "--undo left something it could not take back safely (it lists what)"},
    {kDamagedJournalExitCode, "damaged journal",
     "--undo, --history: the journal holds a damaged line (it is named)"},
    {kUntrustedJournalExitCode, "untrusted journal",
     "--undo: the journal belongs to another user or others may write it"},
    {kUndoPlayerOnlineExitCode, "undo refused, player on-line",
     "--undo: a player is on-line; nothing was taken back"},
    {dos_error::kReadFault, "read fault", "run-time error 100: a read that fell short"},
    {dos_error::kWriteFault, "write fault",
     "run-time error 101: a write that fell short (disk full)"},
    {dos_error::kInvalidNumber, "invalid number", "run-time error 106: not a number"},
};

// The table as the lines of --help: the code, then its meaning.
std::string ExitCodeLines();

}  // namespace brackwen
