#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace brackwen {

// Who a night runs as. Started by root it is the game's: it takes on the
// owner of its own directory with his own groups (the directory's only
// when he belongs to it; never root's), or stays root only over directories that no
// one else can change, so that a link planted in them gains nothing.
struct NightIdentity {
  enum class Kind {
    kAsStarted,    // not started as root: nothing changes
    kDirectoryOwner,  // was root, now the owner of the program's directory
    kRoot,         // stays root: the program's directory is root's
  };
  Kind kind = Kind::kAsStarted;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// Why a root start was refused, for the end of the run.
struct RootRefusal {
  std::string detail;  // the line for standard error
};

// Decides and takes the night's identity before any file is opened; an
// owner who would keep group 0 is refused. Throws error 5 when the directory cannot be looked at or the identity
// cannot be taken for good.
struct IdentityChoice {
  NightIdentity identity;
  std::optional<RootRefusal> refusal;
};
IdentityChoice TakeNightIdentity(Platform& platform);

// The first of `chain` (the directory, then those above it) that someone
// but root could change, in words; nothing when there is none. A sticky
// directory above is safe: no one may move what root owns in it.
std::optional<std::string> ChangeableByOthers(const std::vector<DirectoryOwner>& chain);

// A night that stays root refuses a game directory that others can change.
// Throws error 5 when the directories cannot be looked at.
std::optional<RootRefusal> CheckRootOverGameDirectory(Platform& platform,
                                                      const std::string& gameDirectory);

// One line for --check and --dry-run started as root: whom they run as.
std::string IdentityLine(Platform& platform, const NightIdentity& identity);

}  // namespace brackwen
