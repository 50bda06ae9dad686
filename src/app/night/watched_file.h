#pragma once

#include <memory>
#include <string>

#include "app/night/night_journal.h"

namespace brackwen {

// A file the night writes, watched: what it appends and cuts, and what it
// writes into the player file, is recorded before it reaches the file.
std::unique_ptr<File> WatchFile(std::unique_ptr<File> file, JournalRecorder& recorder,
                                std::string path);

// The player file's temporary: once the write-back has cut it to what it
// holds (its last change before the flush that precedes the rename), the
// journal takes the player file's records from it.
std::unique_ptr<File> WatchPlayerTemporary(std::unique_ptr<File> file, JournalRecorder& recorder,
                                           std::string path);

}  // namespace brackwen
