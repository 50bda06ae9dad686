#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brackwen {

// What a run may touch of the world outside it.
struct Platform {
  FileSystem& files;
  Console& console;
  Clock& clock;
  Process& process;
};

}  // namespace brackwen
