// Lists the records of a player file as a table, or as CSV.
#include <iostream>
#include <string>

#include "platform/posix_platform.h"
#include "roster/player_file.h"
#include "tools/player_table.h"

namespace {

constexpr const char* kUsage =
    "Usage: brackwen-players FILE [--csv]\n"
    "Lists the records of a player file: index (the mail file's number is the\n"
    "index less one), name, level, hit points, gold, defense, strength,\n"
    "experience, status, lodging and on-line. --csv writes comma-separated values.\n";

// Kept apart from 1, which stands for a file that can't be read or is damaged.
constexpr int kUsageError = 64;

// Returns the exit status so that main can report and leave in one statement.
int UsageError(const std::string& wrong) {
  std::cerr << "brackwen-players: " << wrong
            << "\nTry 'brackwen-players --help' for more information.\n";
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool csv = false;
  // Arguments are taken from left to right and the first one that settles the matter wins: a bad
  // option before --help is an error, one after it is never seen.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--csv") {
      csv = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // A file whose name begins with a dash has to be given with a path, such as ./-old.
      return UsageError("unknown option '" + arg + "'");
    } else if (arg.empty()) {
      // An empty `path` means that no file has been named yet, so an empty word must be caught
      // before it is stored.
      return UsageError("the file is an empty word");
    } else if (!path.empty()) {
      return UsageError("one file only, not '" + path + "' and '" + arg + "'");
    } else {
      path = arg;
    }
  }
  if (path.empty()) return UsageError("no file given: name the player file to list");
  brackwen::PosixFileSystem disk;
  brackwen::StdConsole console;
  brackwen::PlayerFileContents contents;
  const brackwen::IoStatus status = brackwen::ReadPlayerFile(disk, path, &contents);
  if (!status.ok()) {
    console.WriteError("brackwen-players: " + status.detail + "\n");
    return 1;
  }
  // Written before the damage test, so the whole records still come out. The complaint goes
  // through WriteError, apart from the listing.
  console.Write(csv ? brackwen::PlayerCsv(contents.records, console.IsUtf8())
                    : brackwen::PlayerTable(contents.records, console.IsUtf8()));
  // A damaged file is listed as far as it goes, and said to be damaged.
  if (contents.extraBytes != 0) {
    console.WriteError("brackwen-players: " + path + " ends with " +
                       std::to_string(contents.extraBytes) +
                       " bytes that are not a whole record\n");
    return 1;
  }
  return 0;
}
