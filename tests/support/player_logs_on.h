#pragma once

// A player logs on once the night has worked out its plan (at its first
// new file): the night then writes its gold into the player file in
// place, record by record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_platform.h"
#include "roster/player_record.h"
#include "support/record_builder.h"

namespace brackwen::test_support {

class PlayerLogsOn : public FileSystemWrapper {
 public:
  // `entry`: the player's place in the file, from 0.
  PlayerLogsOn(MemoryFileSystem& memory, std::size_t entry)
      : FileSystemWrapper(memory), memory_(memory), entry_(entry) {}
  IoStatus CreateNew(const std::string& path, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
    if (!loggedOn_) {
      loggedOn_ = true;
      SetOnline(memory_, entry_, 1);
    }
    return FileSystemWrapper::CreateNew(path, mode, file);
  }
  static void SetOnline(MemoryFileSystem& memory, std::size_t entry, std::uint8_t flag) {
    std::vector<PlayerRecord> records = WholeRecords(*memory.ReadFile("game/player.dat"));
    records[entry].SetOnlineFlag(flag);
    memory.WriteFile("game/player.dat", PlayerFile(records));
  }

 private:
  MemoryFileSystem& memory_;
  std::size_t entry_;
  bool loggedOn_ = false;
};

}  // namespace brackwen::test_support
