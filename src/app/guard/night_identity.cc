/*
 * Settles which user a night started as root runs as. The owner of the current directory decides:
 * for another owner the process becomes that user, and for root it stays root only if no one else
 * can change the directory or those above it. Once the game directory is known,
 * CheckRootOverGameDirectory puts the same test to it, but only while the process is still root. A
 * refusal is returned as text for the caller to act on, while a failing system call throws.
 */
#include "app/guard/night_identity.h"

#include <algorithm>

#include "platform/run_error.h"

namespace brackwen {
namespace {

constexpr Site kOwnerSite{segment::kApp, 0x0038};
constexpr Site kBecomeSite{segment::kApp, 0x0039};
constexpr Site kGameChainSite{segment::kApp, 0x003A};

constexpr std::uint32_t kRoot = 0;
// Octal mode bits, 020 for the group and 002 for others: 0775 meets this mask, 0755 does not.
constexpr std::uint32_t kGroupOrOthersWrite = 0022;
constexpr std::uint32_t kSticky = 01000;

// The result starts with `dir` itself, followed by the directories above it, and is never empty:
// an empty answer becomes an error, so callers may use front() unchecked.
std::vector<DirectoryOwner> ChainOf(FileSystem& files, const std::string& dir, Site site) {
  std::vector<DirectoryOwner> chain;
  IoStatus status = files.DirectoryChain(dir, &chain);
  if (status.ok() && chain.empty()) {
    status = IoStatus::Error(dos_error::kAccessDenied, "no owner found");
  }
  if (!status.ok()) {
    // Whatever the cause, the failure is reported as access denied; the rest of the status is
    // kept.
    status.dosError = dos_error::kAccessDenied;
    throw ErrorAt(status, site, "cannot look at the owner of", dir.empty() ? "." : dir);
  }
  return chain;
}

std::string UserText(Platform& platform, std::uint32_t user) {
  const std::string name = platform.process.UserName(user);
  // Gives "name (uid 1000)", or "uid 1000" when the user has no name.
  return name.empty() ? "uid " + std::to_string(user) : name + " (uid " + std::to_string(user) + ")";
}

bool Holds(const std::vector<std::uint32_t>& groups, std::uint32_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

struct GameGroups {
  std::uint32_t group = 0;
  std::vector<std::uint32_t> groups;
  std::string refusal;  // why they would keep root's group; empty when they do not
};

// The game's user's own groups: the directory's group is his only when he
// belongs to it, so a world left in root's group gains him nothing.
GameGroups GroupsOf(Process& process, const DirectoryOwner& own, const std::string& who) {
  GameGroups chosen;
  const std::optional<Account> account = process.FindAccount(own.user);
  if (!account) {
    // Without an account there is no membership to ask about, so the directory's group is the only
    // one left to take.
    chosen.group = own.group;
    chosen.groups = {own.group};
    if (own.group == kRoot) {
      chosen.refusal = who + " has no account and " + own.path +
                       " belongs to group 0 (root): give it the game's group (chgrp)";
    }
    return chosen;
  }
  chosen.groups = account->groups;
  // The account's main group may be absent from its list, and the tests below need the full set.
  if (!Holds(chosen.groups, account->group)) chosen.groups.push_back(account->group);
  // With groups 100 and 50 and main group 100, a directory of group 50 gives 50; a directory of
  // group 0 gives 100.
  chosen.group = Holds(chosen.groups, own.group) ? own.group : account->group;
  if (chosen.group == kRoot) {
    // Root's group is looked for both as the chosen group and among the others, since either would
    // stay with the process after the change of user.
    chosen.refusal = who + " has group 0 (root) as his group";
  } else if (Holds(chosen.groups, kRoot)) {
    chosen.refusal = who + " is a member of group 0 (root)";
  }
  if (!chosen.refusal.empty()) {
    chosen.refusal += ": a root night as him would keep root's group";
  }
  return chosen;
}

}  // namespace

std::optional<std::string> ChangeableByOthers(const std::vector<DirectoryOwner>& chain) {
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const DirectoryOwner& dir = chain[k];
    // Any owner but root is enough, whatever the mode says, because an owner can change the mode.
    if (dir.user != kRoot) {
      return dir.path + " belongs to uid " + std::to_string(dir.user);
    }
    // Its own directory must take new names from root alone; above it, a
    // sticky directory lets no one move root's directory away.
    const bool sticky = k > 0 && (dir.mode & kSticky) != 0;
    if ((dir.mode & kGroupOrOthersWrite) != 0 && !sticky) {
      return dir.path + " can be written by " +
             ((dir.mode & 0002) != 0 ? std::string("everyone")
                                     : "group " + std::to_string(dir.group));
    }
  }
  return std::nullopt;
}

IdentityChoice TakeNightIdentity(Platform& platform) {
  IdentityChoice choice;
  Process& process = platform.process;
  if (process.EffectiveUser() != kRoot) return choice;
  // Effective root with another real user means the rights came from the program file, not from
  // the person who started it; this is refused before any directory is looked at.
  if (process.RealUser() != kRoot) {
    choice.refusal = RootRefusal{"started set-user-id root by uid " +
                                 std::to_string(process.RealUser()) +
                                 "; install brackwen without the set-user-id bit"};
    return choice;
  }
  const std::vector<DirectoryOwner> chain = ChainOf(platform.files, "", kOwnerSite);
  const DirectoryOwner& own = chain.front();
  choice.identity.user = own.user;
  choice.identity.group = own.group;
  if (own.user != kRoot) {
    choice.identity.kind = NightIdentity::Kind::kDirectoryOwner;
    const GameGroups groups = GroupsOf(process, own, UserText(platform, own.user));
    // Must come before BecomeUser: on a refusal the process is still root, so the caller has to
    // stop on it.
    if (!groups.refusal.empty()) {
      choice.refusal = RootRefusal{groups.refusal};
      return choice;
    }
    choice.identity.group = groups.group;
    IoStatus status = process.BecomeUser(own.user, groups.group, groups.groups);
    if (!status.ok()) {
      status.dosError = dos_error::kAccessDenied;
      // Throws instead of returning, so that a failed change of user can't let the night go on as
      // root.
      throw ErrorAt(status, kBecomeSite, "cannot run as the owner of", own.path);
    }
    return choice;
  }
  choice.identity.kind = NightIdentity::Kind::kRoot;
  // Its own files are written before the settings are read, so its own
  // directory must be safe before anything is opened.
  if (const std::optional<std::string> who = ChangeableByOthers(chain)) {
    choice.refusal = RootRefusal{"a root night in this directory is refused: " + *who};
  }
  return choice;
}

std::optional<RootRefusal> CheckRootOverGameDirectory(Platform& platform,
                                                      const std::string& gameDirectory) {
  // After a change to the directory's owner the effective user is no longer root, and the game
  // directory needs no such test.
  if (platform.process.EffectiveUser() != kRoot) return std::nullopt;
  const std::vector<DirectoryOwner> chain =
      ChainOf(platform.files, gameDirectory, kGameChainSite);
  if (const std::optional<std::string> who = ChangeableByOthers(chain)) {
    return RootRefusal{"a root night over the game's files is refused: " + *who};
  }
  return std::nullopt;
}

std::string IdentityLine(Platform& platform, const NightIdentity& identity) {
  switch (identity.kind) {
    case NightIdentity::Kind::kAsStarted:
      // Empty when no change or check of root took place, so there is nothing to tell.
      return "";
    case NightIdentity::Kind::kDirectoryOwner:
      return "Started as root: runs as " + UserText(platform, identity.user) + ", group " +
             std::to_string(identity.group) + ", the owner of this directory, as the night "
             "would.\n";
    case NightIdentity::Kind::kRoot:
      return "Started as root: runs as root, as the night would (this directory is "
             "root's).\n";
  }
  return "";
}

}  // namespace brackwen
