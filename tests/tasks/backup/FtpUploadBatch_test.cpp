// Uploads to an FTP server on 127.0.0.1 in batches: the record of
// unconfirmed copies is synced once per batch, not once per file; each
// batch's notes are written before its first upload takes its name; every
// copy is noted; and the log reads as if each file had been uploaded and
// booked before the next one was looked at.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/UnconfirmedCopies.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/ftp/FtpDestination.h"
#include "tasks/backup/run/ftp/FtpUploadBatch.h"

namespace {

namespace fs = std::filesystem;
using namespace zvrun;

class FtpUploadBatchTest : public TRunFixture {};

// The notes a record holds (its head is 16 bytes).
std::set<uint64_t> NotesIn(const std::string& Bytes) {
  std::set<uint64_t> Notes;
  for (size_t At = 16; At + 8 <= Bytes.size(); At += 8) {
    uint64_t Hash = 0;
    for (int B = 7; B >= 0; --B) Hash = (Hash << 8) | static_cast<unsigned char>(Bytes[At + B]);
    Notes.insert(Hash);
  }
  return Notes;
}

// The name between the last pair of quotes of a log line, without its
// folder.
std::string LastQuoted(const std::string& Line) {
  const size_t End = Line.rfind('"');
  const size_t Start = End == std::string::npos ? End : Line.rfind('"', End - 1);
  if (Start == std::string::npos) return {};
  const std::string Name = Line.substr(Start + 1, End - Start - 1);
  return Name.substr(Name.rfind('/') + 1);
}

TEST_F(FtpUploadBatchTest, ManySmallUploadsShareSyncsOfTheRecordAndEachIsNotedFirst) {
  std::string Backup;
  const auto Server = BackupServer(Backup);
  if (!Server) GTEST_SKIP() << "pyftpdlib is missing";
  ASSERT_TRUE(Server->Ok()) << Server->Error();
  // Two folders, as a batch never outlives the folder of its files.
  constexpr int kFiles = 300;
  const auto SourceOf = [&](int I) {
    return Src + (I % 2 ? "/odd/f" : "/even/f") + std::to_string(I) + ".txt";
  };
  for (int I = 0; I < kFiles; ++I) PutFile(SourceOf(I), "first " + std::to_string(I), kBaseTime);
  const std::string TaskFile = WriteTask({Src}, Dest, [&](TBackupTaskData& T) {
    T.DestMode = 2;
    SendToServer(T, *Server, "/bu");
  }, 3);
  // A first run makes the folders; the second replaces every copy.
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  ASSERT_EQ(Result.Counters.FilesCopied, kFiles) << LogText();
  std::map<std::string, std::string> Folders;  // "odd"/"even" on the server
  for (const auto& Item : fs::recursive_directory_iterator(Backup))
    if (Item.path().filename() == "f0.txt" || Item.path().filename() == "f1.txt")
      Folders[Item.path().parent_path().filename()] = Item.path().parent_path();
  ASSERT_EQ(Folders.size(), 2u);
  for (int I = 0; I < kFiles; ++I) PutFile(SourceOf(I), "second " + std::to_string(I), kBaseTime + 100);

  // The record as the run finds it, linked to a second name that keeps
  // what the run appends after the run's confirmation drops it.
  const std::string Record = TUnconfirmedCopies::FileForTask(TaskFile, "backup");
  const std::string Kept = Dir / "kept-record";
  fs::create_directories(ExtractFileDir(Record));
  zvtest::WriteFileBytes(Record, "ZembraUnconfirm1");
  fs::permissions(Record, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::link(Record.c_str(), Kept.c_str()), 0);
  const int Watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(Watch, 0);
  const int RecordDir = inotify_add_watch(Watch, ExtractFileDir(Record).c_str(), IN_MODIFY);
  ASSERT_GE(RecordDir, 0);
  std::set<int> CopyDirs;
  for (const auto& [Name, Path] : Folders) {
    const int Wd = inotify_add_watch(Watch, Path.c_str(), IN_MOVED_TO);
    ASSERT_GE(Wd, 0);
    CopyDirs.insert(Wd);
  }

  const uint64_t SyncsBefore = TUnconfirmedCopies::NoteSyncs();
  fs::remove(TaskLog);
  ASSERT_EQ(RunTask(TaskFile), kExitOK) << LogText();
  const uint64_t Syncs = TUnconfirmedCopies::NoteSyncs() - SyncsBefore;
  EXPECT_EQ(Result.Counters.FilesCopied, kFiles);
  // One sync per batch (a batch that waited a second goes early), never
  // one per file.
  EXPECT_GE(Syncs, 2u);
  EXPECT_LE(Syncs, static_cast<uint64_t>(kFiles / 16)) << Syncs;

  // Each batch's notes are written before its first copy takes its name.
  int Writes = 0, Placed = 0;
  alignas(inotify_event) char Buffer[1 << 16];
  for (ssize_t Got; (Got = read(Watch, Buffer, sizeof Buffer)) > 0;) {
    for (char* At = Buffer; At < Buffer + Got;) {
      const auto* Event = reinterpret_cast<const inotify_event*>(At);
      At += sizeof(inotify_event) + Event->len;
      if (Event->wd == RecordDir) ++Writes;
      if (!CopyDirs.count(Event->wd) || Event->len == 0 || Event->name[0] == '.') continue;
      EXPECT_GE(Writes, 1 + Placed / static_cast<int>(TFtpUploadBatch::kFiles))
          << "copy " << Placed << ": " << Event->name;
      ++Placed;
    }
  }
  close(Watch);
  EXPECT_EQ(Placed, kFiles);

  // The run confirmed its notes; the kept name shows that every copy on
  // the server was noted, under the name the server gives it.
  EXPECT_FALSE(fs::exists(Record));
  const std::set<uint64_t> Noted = NotesIn(zvtest::ReadFileBytes(Kept));
  for (const auto& [Name, Path] : Folders)
    for (const auto& Item : fs::directory_iterator(Path)) {
      const std::string OnServer = "/" + fs::relative(Item.path(), Server->Home()).string();
      EXPECT_TRUE(Noted.count(TUnconfirmedCopies::NameHash(
          ServerCopyName("127.0.0.1", Server->Port(), OnServer))))
          << OnServer;
    }
  for (int I = 0; I < kFiles; ++I) {
    const std::string Copy = Folders[I % 2 ? "odd" : "even"] + "/f" + std::to_string(I) + ".txt";
    EXPECT_EQ(zvtest::ReadFileBytes(Copy), "second " + std::to_string(I)) << Copy;
  }

  // Each file's lines as one file at a time wrote them: looked at, renamed
  // into place, booked, before the next file is looked at.
  std::istringstream Lines(LogText());
  std::vector<std::string> Steps;
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.find("File at FTP destination is being examined") != std::string::npos)
      Steps.push_back("look " + LastQuoted(Line));
    else if (Line.find("File was renamed") != std::string::npos)
      Steps.push_back("place " + LastQuoted(Line));
    else if (Line.find("Copied: \"") != std::string::npos)
      Steps.push_back("book " + LastQuoted(Line.substr(0, Line.find("\" ") + 1)));
  }
  ASSERT_EQ(Steps.size(), static_cast<size_t>(3 * kFiles)) << LogText();
  for (size_t At = 0; At + 2 < Steps.size(); At += 3) {
    const std::string Name = Steps[At].substr(5);
    EXPECT_EQ(Steps[At], "look " + Name);
    EXPECT_EQ(Steps[At + 1], "place " + Name) << At;
    EXPECT_EQ(Steps[At + 2], "book " + Name) << At;
  }
}

}  // namespace
