/*
 * Compares the files an undo left with the expected world and decides whether its exit code and
 * its printed list account for what differs. Differences pairs the two trees path by path and goes
 * down to single records for the player file. ListedLines cuts the list out of the output, and
 * Listed matches a difference against its lines. JudgeUndo joins these and collects a sentence for
 * each failure; an empty text means a pass.
 */
#include "support/round_trip_verdict.h"

#include <algorithm>
#include <cctype>

#include "roster/player_record.h"

namespace brackwen::test_support {
namespace {

constexpr const char* kPlayers = "game/player.dat";

// The lines of the undo's list of what it left as it is.
std::vector<std::string> ListedLines(const std::string& out) {
  std::vector<std::string> lines;
  // Without this header the list is empty. The searched text ends in a line break, so the find for
  // '\n' below cannot fail.
  const std::size_t header = out.find(" as it is (it cannot be taken back safely):\n");
  if (header == std::string::npos) return lines;
  std::size_t at = out.find('\n', header) + 1;
  // The list is the run of lines indented by two spaces; the first other line ends it.
  while (at < out.size() && out.compare(at, 2, "  ") == 0) {
    const std::size_t end = out.find('\n', at);
    // If the last line has no line break, end is npos and the count is so large that substr takes
    // the rest.
    lines.push_back(out.substr(at + 2, end - at - 2));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

bool PathCharacter(char c) {
  // The cast is needed because std::isalnum is undefined for a negative char.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '/' || c == '_' ||
         c == '-';
}

// `word` in `line`, not as a part of a longer path or number.
bool Names(const std::string& line, const std::string& word) {
  for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    // Both neighbours count: "entry 1" is not found in "entry 12", nor "mail1.dat" in
    // "game/mail1.dat". After a failed match the search goes on one character further.
    const bool startsClean = at == 0 || !PathCharacter(line[at - 1]);
    const std::size_t after = at + word.size();
    if (startsClean && (after == line.size() || !PathCharacter(line[after]))) return true;
  }
  return false;
}

struct Difference {
  std::string path;
  std::optional<std::size_t> entry;  // a player record's place now, from 0
  std::string how;
  // For a record: whether the undo left it as the game left it (rather
  // than changed it into what neither the night nor the game wrote).
  bool leftAsFound = true;
};

// At least one of the two must be set. With both, std::mismatch stops at the shorter end, so "abc"
// against "abcd" first differs at byte 3, counted from 0.
std::string Describe(const std::optional<std::string>& want, const std::optional<std::string>& got) {
  if (!want) return "should not be there (" + std::to_string(got->size()) + " bytes)";
  if (!got) return "missing (" + std::to_string(want->size()) + " bytes expected)";
  const auto mismatch = std::mismatch(want->begin(), want->end(), got->begin(), got->end());
  return std::to_string(got->size()) + " bytes, " + std::to_string(want->size()) +
         " expected, first difference at byte " +
         std::to_string(mismatch.first - want->begin());
}

// Each differing record, where the record count agrees; else the first
// (the ones behind it are shifted).
void RecordDifferences(const std::string& want, const std::string& got, const std::string& found,
                       std::vector<Difference>& out) {
  const std::vector<PlayerRecord> a = WholeRecords(want), b = WholeRecords(got),
                                  f = WholeRecords(found);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const bool differs = i >= a.size() || i >= b.size() || a[i].bytes() != b[i].bytes();
    if (!differs) continue;
    std::string how = i >= b.size()   ? "missing"
                      : i >= a.size() ? "should not be there (\"" + b[i].name() + "\")"
                                      : "\"" + b[i].name() + "\" gold " +
                                            std::to_string(b[i].gold()) + ", expected \"" +
                                            a[i].name() + "\" gold " + std::to_string(a[i].gold());
    // A record counts as left if the game's file had the same bytes at this index; a missing one,
    // if the game's file had no record there either.
    const bool left = i < b.size() ? i < f.size() && f[i].bytes() == b[i].bytes() : i >= f.size();
    out.push_back({kPlayers, i, how, left});
    if (a.size() != b.size()) return;
  }
  // The bytes differ but no record does, so the file is reported as a whole.
  if (out.empty() || out.back().path != kPlayers) out.push_back({kPlayers, std::nullopt, Describe(want, got)});
}

std::vector<Difference> Differences(const EditedWorld& edited, const FileTree& result) {
  const FileTree want = GameFilesOf(edited.expected), got = GameFilesOf(result);
  std::set<std::string> paths;
  for (const auto& [path, bytes] : want) paths.insert(path);
  for (const auto& [path, bytes] : got) paths.insert(path);
  std::vector<Difference> differences;
  for (const std::string& path : paths) {
    const auto w = want.find(path), g = got.find(path);
    const std::optional<std::string> wantBytes =
        w == want.end() ? std::nullopt : std::optional<std::string>(w->second);
    const std::optional<std::string> gotBytes =
        g == got.end() ? std::nullopt : std::optional<std::string>(g->second);
    if (wantBytes == gotBytes) continue;
    // A mail file the night made and the game emptied may end up either way, so an absent file and
    // an empty one both pass.
    if (edited.emptyOrMissing.count(path) != 0 && gotBytes.value_or("").empty()) continue;
    if (path == kPlayers && wantBytes && gotBytes) {
      const auto found = edited.afterGame.find(path);
      RecordDifferences(*wantBytes, *gotBytes,
                        found == edited.afterGame.end() ? std::string() : found->second, differences);
    } else {
      // leftAsFound keeps its default of true here, so the check for changed content in JudgeUndo
      // concerns records alone.
      differences.push_back({path, std::nullopt, Describe(wantBytes, gotBytes)});
    }
  }
  return differences;
}

// Whether the undo's list names the difference: its file, and for a
// record its entry (by its place now or on the night's numbering), or the
// player file as a whole.
bool Listed(const Difference& d, const std::vector<std::string>& listed,
            const EditedWorld& edited) {
  for (const std::string& line : listed) {
    if (!Names(line, d.path)) continue;
    // A line naming the file without an entry covers all its records, and a difference without an
    // entry is covered by any line naming its file.
    if (!d.entry || line.find("entry ") == std::string::npos) return true;
    const std::size_t now = *d.entry + 1;
    // The night counted the record the game deleted later. With deletedEntry 2, the record now at
    // index 2 is entry 3 today and was entry 4 at night, while index 1 is entry 2 in both.
    const std::size_t atNight = now + (edited.deletedEntry && *d.entry >= *edited.deletedEntry);
    if (Names(line, "entry " + std::to_string(now)) ||
        Names(line, "entry " + std::to_string(atNight))) {
      return true;
    }
  }
  return false;
}

std::string Where(const Difference& d) {
  return d.path + (d.entry ? " entry " + std::to_string(*d.entry + 1) : std::string()) + ": " +
         d.how;
}

}  // namespace

Verdict JudgeUndo(const EditedWorld& edited, const FileTree& result, int exitCode,
                  const std::string& out) {
  const std::vector<Difference> differences = Differences(edited, result);
  Verdict verdict;
  // Any other exit code fails even when the files match. Exit 0 allows no difference. Exit 80
  // allows those that are listed, provided that a record was left as the game had it; with no
  // difference at all it passes too.
  if (exitCode != 0 && exitCode != 80) {
    verdict.why = "the undo ended with " + std::to_string(exitCode) + "\n";
  }
  const std::vector<std::string> listed = ListedLines(out);
  for (const Difference& d : differences) {
    if (exitCode == 0) {
      verdict.why += "not as expected, with exit 0: " + Where(d) + "\n";
    } else if (exitCode == 80 && !Listed(d, listed, edited)) {
      verdict.why += "not as expected and not listed: " + Where(d) + "\n";
    } else if (exitCode == 80 && !d.leftAsFound) {
      verdict.why += "listed, but changed into what neither the night nor the game left: " +
                     Where(d) + "\n";
    }
  }
  verdict.pass = verdict.why.empty();
  return verdict;
}

}  // namespace brackwen::test_support
