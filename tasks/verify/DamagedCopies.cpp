#include "tasks/verify/DamagedCopies.h"

#include <functional>
#include <set>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/TaskLock.h"
#include "core/UnconfirmedCopies.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/ftp/FtpDestination.h"

namespace {

bool IsBackupTaskName(const std::string& Name) {
  return Name.size() > 4 && SameText(Name.substr(Name.size() - 4), ".buj");
}

// Path with the links of its folder resolved; the name itself is kept (a
// copy is never a link). Empty when the folder cannot be resolved.
std::string ResolvedFolderOf(const std::string& Path) {
  std::string Dir;
  if (FsRealPath(ExtractFileDir(Path), Dir) != 0) return std::string();
  return AddPathDelimiter(Dir) + ExtractFileName(Path);
}

}  // namespace

std::vector<std::string> CandidateBackupTasks(const std::string& VerifyTaskFile,
                                              const std::string& BuTask,
                                              const std::string& TaskDir) {
  std::vector<std::string> Tasks;
  std::set<std::string> Seen;
  const auto Add = [&](const std::string& File) {
    if (Seen.insert(TTaskLock::CanonicalTaskPath(File)).second) Tasks.push_back(File);
  };
  if (!BuTask.empty()) Add(BuTask);
  std::vector<std::string> Folders;
  if (!VerifyTaskFile.empty()) Folders.push_back(ExtractFileDir(VerifyTaskFile));
  if (!TaskDir.empty()) Folders.push_back(RemovePathDelimiter(TaskDir));
  for (const std::string& Folder : Folders) {
    std::vector<TDirEntry> Entries;
    if (Folder.empty() || DirReadEntries(Folder, Entries) != 0) continue;
    for (const TDirEntry& Entry : Entries)
      if (Entry.Kind == TDirEntryKind::File && IsBackupTaskName(Entry.Name))
        Add(AddPathDelimiter(Folder) + Entry.Name);
  }
  return Tasks;
}

std::string CopyNameForDestination(const std::string& Destination, const std::string& Copy) {
  // A destination with placeholders changes from run to run: what lies
  // below its fixed part may be any run's.
  const std::string Fixed = RemovePathDelimiter(PathBeforePlaceholder(Destination));
  if (Fixed.empty() || Fixed[0] != '/') return std::string();
  std::string RealFixed;
  if (FsRealPath(Fixed, RealFixed) != 0) return std::string();
  const std::string Below = AddPathDelimiter(RealFixed);
  const std::string RealCopy = ResolvedFolderOf(Copy);
  if (RealCopy.size() <= Below.size() || RealCopy.compare(0, Below.size(), Below) != 0)
    return std::string();
  return AddPathDelimiter(Fixed) + RealCopy.substr(Below.size());
}

namespace {

// Notes Copies for the next run of each of Tasks; NameFor gives the name
// that task's run knows a copy by, empty when the task does not hold it.
TDamagedNotes NoteFor(
    const std::vector<std::string>& Tasks, const std::vector<std::string>& Copies,
    const std::function<std::string(const TBackupTaskData&, const std::string&)>& NameFor) {
  TDamagedNotes Result;
  if (Copies.empty()) return Result;
  std::set<std::string> Noted;
  for (const std::string& File : Tasks) {
    TBackupTaskData Backup;
    TTaskFileResult Read;
    if (!ReadTaskFile(File, Backup, TTaskReadOptions(), Read)) continue;
    // Only separate copies are known to the record by name.
    if (Backup.DestMode > 3) continue;
    std::vector<std::pair<std::string, std::string>> Names;  // copy, its name for the task
    for (const std::string& Copy : Copies)
      if (std::string Name = NameFor(Backup, Copy); !Name.empty())
        Names.emplace_back(Copy, std::move(Name));
    if (Names.empty()) continue;
    // A run of the task confirms its own record at its end and would drop
    // notes written meanwhile.
    TTaskLock Lock;
    if (const uint32_t Err = Lock.TryAcquire(File)) {
      if (Err == ERROR_LOCK_VIOLATION)
        Result.Busy.push_back(File);
      else
        Result.Errors.push_back(File + ": " + SystemErrorText(Err));
      continue;
    }
    TUnconfirmedCopies Record(TUnconfirmedCopies::FileForTask(File, "backup"));
    // A record that cannot be read counts every copy already; writing to
    // it keeps it so.
    Record.Load();
    for (const auto& Name : Names) Record.Note(Name.second);
    if (const uint32_t Err = Record.MakeAllDurable()) {
      Result.Errors.push_back(Record.FileName() + ": " + SystemErrorText(Err));
      continue;
    }
    Result.Tasks.push_back(File);
    for (const auto& Name : Names) Noted.insert(Name.first);
  }
  Result.Noted = static_cast<int>(Noted.size());
  return Result;
}

}  // namespace

TDamagedNotes NoteDamagedCopies(const std::vector<std::string>& Tasks,
                                const std::vector<std::string>& Copies) {
  return NoteFor(Tasks, Copies, [](const TBackupTaskData& Backup, const std::string& Copy) {
    return Backup.BuFtp ? std::string() : CopyNameForDestination(Backup.Destination, Copy);
  });
}

std::string ServerCopyNameForTask(const std::string& Host, int Port, const std::string& Directory,
                                  const std::string& RemotePath) {
  if (RemotePath.empty() || RemotePath[0] != '/') return std::string();
  // A folder the task names from the login folder is not known here: any
  // path on the server may be its.
  const std::string Fixed = PathBeforePlaceholder(Directory);
  if (!Fixed.empty() && Fixed[0] == '/') {
    const std::string Below = AddPathDelimiter(RemovePathDelimiter(Fixed));
    if (RemotePath.size() <= Below.size() || RemotePath.compare(0, Below.size(), Below) != 0)
      return std::string();
  }
  return ServerCopyName(Host, Port, RemotePath);
}

TDamagedNotes NoteDamagedServerCopies(const std::vector<std::string>& Tasks,
                                      const std::string& Host, int Port,
                                      const std::vector<std::string>& Copies) {
  return NoteFor(Tasks, Copies, [&](const TBackupTaskData& Backup, const std::string& Copy) {
    if (!Backup.BuFtp || !SameText(Backup.FtpPar.Host, Host) || Backup.FtpPar.Port != Port)
      return std::string();
    return ServerCopyNameForTask(Backup.FtpPar.Host, Backup.FtpPar.Port,
                                 Backup.FtpPar.Directory, Copy);
  });
}
