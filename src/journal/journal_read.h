#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "journal/journal_file.h"
#include "journal/journal_parse.h"
#include "platform/file_system.h"

// The journal read in pieces, so that no reader holds more of it than the
// nights it works on: an undo and a night read back from its end, the
// history reads it front to back twice.
namespace brackwen {

// `length` bytes from `at`, fewer at the file's end.
IoStatus ReadJournalBytes(File& file, std::uint64_t at, std::size_t length, std::string* bytes);
// The id of a line that is a night's first, one that checks; none for any
// other line.
std::optional<std::uint64_t> NightIdOfLine(std::string_view line);

// Whether the nights read back so far are all a reader needs.
using EnoughNights = std::function<bool(const JournalContents& read)>;

// No reader goes further back from the journal's end than this: every
// night a night keeps stands within it (a night trims the journal past
// kJournalTrimSize), so only a journal copied or forged holds more.
inline constexpr std::uint64_t kMostReadBack = 2 * kJournalTrimSize;

// The journal's last nights: read back from its end, a block at a time,
// until `enough` says they do, the start is reached or what is read holds
// kMostReadBack bytes, and parsed with one
// block more in front of them (to check that the ids grow), which is then
// dropped with any damage in it. Damage in the part kept is found as in a
// whole parse, under the journal's own line numbers; damage further back
// is not seen. A journal read to its start is parsed whole. None when
// there is no journal; `read` as ReadJournal's. Throws RuntimeError.
JournalContents ReadLastNights(FileSystem& files, const EnoughNights& enough,
                               FileInfo* read = nullptr);

// The nights of the journal's last kMostReadBack bytes, read back as
// ReadLastNights reads them: every night of any journal that nights made
// (each trims it), for a reader that looks for the last nights of a day.
// Its damage is named by lines counted from the first line read, so that
// nothing in front of them is read.
JournalContents ReadRecentNights(FileSystem& files);

// Every night of the journal in order, to `each`, read a block at a time
// in one pass (a first look at its undo records only, which may stand far
// behind their night, tells when a night is whole). It stops at the first
// damage that makes the journal unreadable (UnreadableDamage): the nights
// in front of it are given, none behind it. Returns the rest of the parse:
// the damage, no nights. Throws RuntimeError.
JournalContents ForEachNight(FileSystem& files,
                             const std::function<void(const JournalNight&)>& each);

}  // namespace brackwen
