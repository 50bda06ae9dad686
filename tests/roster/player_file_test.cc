/*
 * Checks that reading a player file yields its whole records, in order, plus a count of the bytes
 * left after the last whole one. The files live in memory, and a fault-injecting layer over them
 * cuts reads short and makes one fail. In both the missing-file and the failed-read case the
 * returned error and the contents are checked together.
 */
#include "roster/player_file.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "support/fault_injection.h"
#include "support/record_builder.h"

namespace brackwen {
namespace {

using test_support::PlayerFile;
using test_support::RecordBuilder;

const std::vector<PlayerRecord> kRecords = {RecordBuilder("Bob").Gold(12).Build(),
                                            RecordBuilder("Zo").Gold(-7).Build()};

TEST(PlayerFileTest, ReadsWholeRecordsAndCountsWhatIsLeftOver) {
  MemoryFileSystem files;
  files.WriteFile("player.dat", PlayerFile(kRecords) + "12345");
  PlayerFileContents contents;
  ASSERT_TRUE(ReadPlayerFile(files, "player.dat", &contents).ok());
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.records[1].bytes(), kRecords[1].bytes());
  EXPECT_EQ(contents.extraBytes, 5u);

  // What an earlier read left is gone when the file is missing.
  EXPECT_EQ(ReadPlayerFile(files, "missing.dat", &contents).dosError, 2);
  EXPECT_TRUE(contents.records.empty());
  EXPECT_EQ(contents.extraBytes, 0u);
}

TEST(PlayerFileTest, AFailedReadKeepsTheWholeRecordsReadBeforeIt) {
  MemoryFileSystem memory;
  memory.WriteFile("player.dat", PlayerFile(kRecords));
  FaultInjectionFileSystem files(memory);
  // Reads of one and a half records at a time; the second read fails.
  FaultPlan plan;
  // The first read ends in the middle of the second record, so one whole record and half of
  // another are in hand when the error comes.
  plan.maxReadSize = record_layout::kRecordSize * 3 / 2;
  int reads = 0;
  plan.failWhen = [&](const OperationRecord& op) {
    // The operation is tested first, so that only reads are counted.
    return op.operation == FileOperation::kRead && ++reads == 2;
  };
  plan.dosError = dos_error::kReadFault;
  files.SetPlan(plan);
  PlayerFileContents contents;
  EXPECT_EQ(ReadPlayerFile(files, "player.dat", &contents).dosError, dos_error::kReadFault);
  ASSERT_EQ(contents.records.size(), 1u);
  EXPECT_EQ(contents.records[0].bytes(), kRecords[0].bytes());
  EXPECT_EQ(contents.extraBytes, record_layout::kRecordSize / 2);
}

}  // namespace
}  // namespace brackwen
