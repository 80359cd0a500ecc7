/*
 * Pins down how a volume snapshot attempt fails on a system without snapshots, and what it leaves
 * in the log. Attempt plays the part of the run: it sets up the thread object, writes the header,
 * starts it, waits and adds the closing line, and the tests compare the log byte for byte.
 */
#include "tasks/backup/run/prepare/ShadowCopies.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// What the run and the snapshot layer write for one attempt on Linux.
std::string Attempt(const std::string& LogName, bool WriteLog, bool& Success) {
  std::unique_ptr<TVssThread> Thread = CreateVssThread("/", true);
  Thread->SetLogFileName(LogName);
  Thread->SetWriteLog(WriteLog);
  std::string Status;
  Thread->OnStatusMessage = [&](const std::string& Text) { Status += Text; };
  // Written before Start, since the header must come ahead of the thread's own lines in the log.
  Thread->WriteLineToLog("Zembra is creating a volume snapshot: 2024-05-01 10:00:00");
  Thread->Start();
  EXPECT_TRUE(Thread->Done());
  Success = Thread->Success();
  EXPECT_TRUE(Thread->ShadowDeviceName().empty());
  EXPECT_EQ(Status, "");
  // The leading line break makes the empty line between the error and this text in kFailedAttempt.
  if (!Success) Thread->WriteLineToLog("\r\nSnapshot creation failed");
  return Status;
}

const std::string kFailedAttempt =
    "Zembra is creating a volume snapshot: 2024-05-01 10:00:00\r\n"
    "Starting snapshot creation for \"/\"\r\n"
    "\r\n"
    "ERROR : Volume snapshots are not available on this system!\r\n"
    "\r\n"
    "Snapshot creation failed\r\n";

TEST(ShadowCopies, NotAvailableAndTheLogSaysSo) {
  TempDir Dir;
  EXPECT_FALSE(IsVssAvailable());
  // Starts as true so that the later check proves Attempt changed it.
  bool Success = true;
  Attempt(Dir / "ZvVss.log", true, Success);
  EXPECT_FALSE(Success);
  EXPECT_EQ(ReadFileBytes(Dir / "ZvVss.log"), kFailedAttempt);
}

TEST(ShadowCopies, ExistingLogGetsAnEmptyLineFirst) {
  TempDir Dir;
  WriteFileBytes(Dir / "ZvVss.log", "earlier\r\n");
  bool Success = true;
  Attempt(Dir / "ZvVss.log", true, Success);
  EXPECT_EQ(ReadFileBytes(Dir / "ZvVss.log"), "earlier\r\n\r\n" + kFailedAttempt);
}

TEST(ShadowCopies, NoLogUnlessAsked) {
  TempDir Dir;
  bool Success = true;
  Attempt(Dir / "ZvVss.log", false, Success);
  EXPECT_FALSE(Success);
  // A nonzero result from access means the file does not exist: without WriteLog no log is even
  // created.
  EXPECT_NE(access((Dir / "ZvVss.log").c_str(), F_OK), 0);
}

TEST(ShadowCopies, NoDocumentWithoutASnapshot) {
  TempDir Dir;
  std::unique_ptr<TVssThread> Thread = CreateVssThread("/", true);
  Thread->Start();
  EXPECT_FALSE(Thread->SaveBackupComponentsDocument(Dir / "VssBackupDoc.xml"));
  Thread->DeleteShadowCopy();
  EXPECT_NE(access((Dir / "VssBackupDoc.xml").c_str(), F_OK), 0);
}

}  // namespace
