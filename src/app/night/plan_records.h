#pragma once

#include <string>
#include <vector>

#include "journal/records.h"
#include "platform/file_system.h"
#include "platform/plan_file_system.h"

namespace brackwen {

// The journal's records of one planned file before it is written, as the
// undo reads them: a cut with the bytes it removes and the append behind
// it (from the size the plan saw), a creation, or a replacement with the
// bytes it replaces. `original` is the name the journal gives the file.
IoStatus PlanRecordsOf(FileSystem& files, const PlannedFile& file, const std::string& original,
                       std::vector<JournalRecord>* records);

}  // namespace brackwen
