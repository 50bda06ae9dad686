#include "app/night/night_plan.h"

#include "platform/replace_file.h"

namespace brackwen {
namespace {

// Where the apply's steps report; a replacement's count up from its base.
constexpr Site kApplyAppendSite{segment::kApp, 0x0120};
constexpr Site kApplyMailSite{segment::kApp, 0x0121};
constexpr Site kApplyReplaceBase{segment::kApp, 0x0128};

}  // namespace

void ApplyPlan(const std::vector<PlannedFile>& plan, GameFiles& game) {
  for (const PlannedFile& file : plan) {
    switch (file.kind) {
      case PlannedFile::Kind::kAppended:
        // The end-of-file mark is looked for again on the real file: the
        // game may have appended behind it since.
        if (!file.bytes.empty()) game.AppendText(file.path, file.bytes, kApplyAppendSite);
        break;
      case PlannedFile::Kind::kCreated:
        game.WriteNewMailText(file.path, file.bytes, kApplyMailSite);
        break;
      case PlannedFile::Kind::kReplaced:
        ReplaceFile(game.files(), file.path, file.bytes, NewFileLike{file.group, file.mode},
                    kApplyReplaceBase, game.notes());
        break;
    }
  }
}

}  // namespace brackwen
