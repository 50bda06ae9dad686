/*
 * Runs a night, an edit of the game's and an undo, either in memory or with a built binary, and
 * has the end judged. Both ways keep one order: lay out the world, run the night, take its files,
 * plan the edit from them, apply it through MakeEdit, run --undo and hand the files to JudgeUndo.
 * MakeEdit takes the three file operations as parameters, so both ways share the rules for what is
 * renamed, removed and written.
 */
#include "support/round_trip.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/door/program.h"
#include "support/night_world.h"
#include "support/scratch_world.h"
#include "support/test_platform.h"

namespace brackwen::test_support {

namespace {

// The game's edit made on files that hold `night`: its renames, then
// every file whose bytes differ written whole (in place on a disk), and
// those it no longer has removed.
template <typename Rename, typename Write, typename Remove>
void MakeEdit(const EditedWorld& edited, FileTree was, Rename rename, Write write, Remove remove) {
  // Renames come first and are followed in `was`, so a moved file with unchanged bytes is not
  // written again. On a day change logold.txt then matches afterGame and is left alone, while the
  // new lognow.txt is absent from `was` and gets written.
  for (const auto& [from, to] : edited.renames) {
    rename(from, to);
    was[to] = was[from];
    was.erase(from);
  }
  for (const auto& [path, bytes] : was) {
    if (edited.afterGame.count(path) == 0) remove(path);
  }
  for (const auto& [path, bytes] : edited.afterGame) {
    const auto it = was.find(path);
    if (it == was.end() || it->second != bytes) write(path, bytes);
  }
}

// As the game writes its files: an existing one in place, keeping its
// node, owner and mode.
void WriteInPlace(TestFileSystem& files, const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> file;
  // Truncating before the write leaves no tail of longer old bytes. The chain stops at the first
  // step that fails, and the throw follows.
  if (!files.ReadFile(path)) {
    files.WriteFile(path, bytes);
  } else if (!files.Open(path, OpenMode::kReadWrite, &file).ok() || !file->Truncate(0).ok() ||
             !file->Seek(0).ok() || !file->Write(bytes).ok() || !file->Close().ok()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// A scratch directory's files, without its directories.
FileTree FilesOf(const ScratchWorld& scratch) {
  FileTree tree;
  for (const auto& [path, bytes] : scratch.Files()) {
    if (bytes != ScratchWorld::kDirectory) tree[path] = bytes;
  }
  return tree;
}

}  // namespace

RoundTripEnd RoundTripInMemory(std::uint32_t seed, GameEdit edit) {
  const RoundTripWorld world = MakeRoundTripWorld(seed, edit);
  TestFileSystem files;
  MemoryConsole console;
  FixedClock clock{CalendarDate{2024, 1, 10}};
  MemoryProcess process;
  files.MakeDirectory("game");
  for (const auto& [path, bytes] : world.files) files.WriteFile(path, bytes);
  Platform platform{files, console, clock, process};
  RoundTripEnd end;
  end.nightExit = RunProgram(platform, world.nightArgs);
  const FileTree night = Snapshot(files);
  const EditedWorld edited = MakeGameEdit(world, night);
  end.what = edited.what;
  // Stays false when the edit found nothing to work on, such as no mail to read.
  end.edited = edited.afterGame != night;
  MakeEdit(
      edited, night, [&](const std::string& from, const std::string& to) {
        if (!files.Rename(from, to).ok()) throw std::runtime_error("cannot rename " + from);
      },
      [&](const std::string& path, const std::string& bytes) { WriteInPlace(files, path, bytes); },
      [&](const std::string& path) { files.Delete(path); });
  // The night's output is dropped, so that undoOut and the text JudgeUndo searches come from the
  // undo alone.
  console.out.clear();
  console.err.clear();
  end.undoExit = RunProgram(platform, {"--undo"});
  end.undoOut = console.out + console.err;
  end.verdict = JudgeUndo(edited, Snapshot(files), end.undoExit, console.out);
  return end;
}

RoundTripEnd RoundTripOnBinary(std::uint32_t seed, GameEdit edit, const std::string& program) {
  const RoundTripWorld world = MakeRoundTripWorld(seed, edit);
  ScratchWorld scratch("brackwen-round-trip");
  for (const auto& [path, bytes] : world.files) scratch.Put(path, bytes);
  RoundTripEnd end;
  end.nightExit = scratch.Run(program, world.nightArgs).exitCode;
  const FileTree night = FilesOf(scratch);
  // The edit's draws hang on the world's seed, so this plans the same edit as the run in memory if
  // the night left the same files.
  const EditedWorld edited = MakeGameEdit(world, night);
  end.what = edited.what;
  end.edited = edited.afterGame != night;
  MakeEdit(
      edited, night,
      [&](const std::string& from, const std::string& to) {
        std::filesystem::rename(scratch.Path(from), scratch.Path(to));
      },
      [&](const std::string& path, const std::string& bytes) { scratch.Put(path, bytes); },
      [&](const std::string& path) { scratch.Remove(path); });
  const ProcessEnd undo = scratch.Run(program, {"--undo"});
  end.undoExit = undo.exitCode;
  end.undoOut = undo.out + undo.err;
  // The list is looked for in standard output, while undoOut keeps both streams for a reader.
  end.verdict = JudgeUndo(edited, FilesOf(scratch), end.undoExit, undo.out);
  return end;
}

}  // namespace brackwen::test_support
