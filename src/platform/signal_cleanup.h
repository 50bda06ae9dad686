#pragma once

#include <string>
#include <string_view>

namespace brackwen {

// What the program undoes when SIGINT, SIGTERM or SIGHUP stops it: the
// temporaries it has made and not yet renamed, and bytes that put the
// terminal back. After that the signal ends the program as it would have
// without a handler. Everything the handler touches is set up beforehand,
// so it only calls unlink, write and raise.
namespace signal_cleanup {

// Installs the handlers; harmless to call again.
void Install();

// A path to remove on a signal (a relative path counts from the current
// directory, which the program changes only before its first file, for -C). False when the registry
// is full or the path too long: the file is then only left behind by a
// signal, as by a kill.
bool Remove(const std::string& path);
// The path is no longer the program's to remove (renamed or deleted).
void Forget(const std::string& path);

// From the first write to the game's files until the night's end is
// recorded, a stopping signal waits, so that it never splits a night;
// ReleaseStops lets one that came meanwhile end the program then.
void HoldStops();
void ReleaseStops();

// Bytes written to standard output on a signal, before the end; empty
// writes nothing. At most 64 bytes are kept.
void SetTerminalReset(std::string_view bytes);

// Standard output that waits to be written together with what follows
// (off a terminal, one write for many lines). A signal's handler writes it
// first, so a stopping signal loses no line a reader takes, yet never waits
// long on one that stopped reading. False when the text does not fit beside
// what waits already.
bool HoldOutput(std::string_view text);
// Writes what waits through `write` and empties it; a stopping signal
// meanwhile ends the run without writing it a second time. Returns what
// `write` returned.
std::string WriteHeldOutput(std::string (*write)(std::string_view text));

}  // namespace signal_cleanup
}  // namespace brackwen
