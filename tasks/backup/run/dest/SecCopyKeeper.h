#pragma once
// Where a backup keeps the old version of a file it replaces at a local
// destination, and under which names; and the keeper that makes those
// copies and lets them age out, locally and on a server.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileTimes.h"
#include "core/ZvSettings.h"

class TBackupRun;
class TDirHandle;
class TExtFtp;
class TTaskLog;
struct TBackupTaskData;
struct TCopyProps;
struct TFtpStep;
struct TRunCounters;

// "yyyy-mm-dd" of a day, the form of the dated security folders.
std::string SecDateText(TDateTime Day);

// The folder (with its trailing "/") that receives the security copies of
// the files of the destination folder DDir. SourceDest is the destination
// folder of the source being backed up, BaseDir the run's destination base;
// Today names the dated folder of sdRootDate. A folder that lies outside the
// root its mode refers to gets its copies in a subfolder of its own.
std::string SecCopyFolder(const TSecSettings& Sec, const std::string& DDir,
                          const std::string& SourceDest, const std::string& BaseDir,
                          TDateTime Today);

// The folder that holds the dated security folders of the copies made for
// a source whose destination folder is DestDir: BaseDir with the first
// folder of DestDir below it (the drive folder, where the method has one).
std::string DatedSecDirsBase(const std::string& DestDir, const std::string& BaseDir);

// The names of the security copies of one file: its name DName with the
// suffix before the extension, followed by the stored form's extension
// (EName is DName with ".gz", ".zip", ... added). Beside: the copies share
// the folder of the file, so an empty suffix stands for the default one.
struct TSecCopyName {
  TSecCopyName(const TSecSettings& Sec, const std::string& DName, const std::string& EName,
               FILETIME LwTime, TDateTime Now, bool Beside);

  // The copy name with the suffix expanded for LwTime and Now.
  std::string Name() const;
  // The copy N with "#" as N in Digits digits.
  std::string NumberedName(int N, int Digits) const;
  // FileName is a copy of this file under any date, time or number of the
  // suffix; the file's own name parts must match exactly. Without a suffix
  // (a folder of copies) the copy is the file's own name. A copy of a long
  // name goes by its shortened stem, and by the whole one as well.
  bool Matches(const std::string& FileName) const;

  std::string Stem;         // the name before its extension, shortened where it must be
  std::string FullStem;     // the file's own stem where Stem is shortened, else empty
  std::string Ext;          // the extension with its dot
  std::string Compression;  // what EName adds to DName
  std::string Suffix;       // "." + the expanded suffix; empty for none
  std::string SuffixPattern;  // the suffix as the task gives it; empty for none
  bool Numbered = false;    // history copies numbered by "#"
  int Width = 1;            // digits of the numbers
};

// Folder, a path at the destination, is the copy of a folder that exists
// in a source of the task, or holds the destination folder of a source:
// never a folder of security copies, whatever its name. BaseDir is the
// run's destination base; SourceDest and SourceDir the destination folder
// of the source being backed up and its folder as resolved (empty: none).
bool MirrorsSourceFolder(const TBackupTaskData& Task, const std::string& BaseDir,
                         const std::string& SourceDest, const std::string& SourceDir,
                         const std::string& Folder);

// What the keeper of security copies is given of the run that replaces the
// files: the run's settings and places it reads, its log, and the file
// operations the run performs with its retries and its way down below the
// destination without following a link.
class ISecCopyHost {
public:
  virtual ~ISecCopyHost() = default;

  virtual const TBackupTaskData& Task() const = 0;
  // False: a simulation, which names what would go or move and changes
  // nothing.
  virtual bool DoBackup() const = 0;
  virtual TDateTime Now() = 0;
  // The day the run takes as today: the dated folders and the ages.
  virtual TDateTime Today() = 0;
  // The run's destination base folder, the destination folder of the
  // source being backed up, and that source's folder as resolved.
  virtual std::string BaseDir() const = 0;
  virtual std::string SourceDest() const = 0;
  virtual std::string SourceDir() const = 0;

  virtual TTaskLog& Log() = 0;
  // The log line of a file deleted.
  virtual std::string DeletedText(const std::string& Name) const = 0;
  virtual bool IsStopped() const = 0;
  // One more error of the run.
  virtual void CountError() = 0;

  // The destination folder the copy being booked was written into; none
  // when it was not opened.
  virtual std::shared_ptr<const TDirHandle> ActiveFolder() const = 0;
  virtual uint32_t OpenDestFolder(const std::string& Dir,
                                  std::shared_ptr<const TDirHandle>& Handle) = 0;
  // Makes the folder of copies Dir (an error logged when it cannot be made).
  virtual bool CreateDestFolder(const std::string& Dir) = 0;
  // Deleting and renaming with the run's retries, through the open folders
  // that hold the files where they are given.
  virtual bool FileDelete(const std::string& BaseDir, const std::string& FileName,
                          const TDirHandle* Dir) = 0;
  virtual int FileRename(const std::string& BaseDir, const std::string& OldName,
                         const std::string& NewName, int& ErrorCount, int& WarningCount,
                         const TDirHandle* FromDir, const TDirHandle* ToDir) = 0;

  // The connection of an FTP destination; none without one.
  virtual TExtFtp* Ftp() = 0;
  // The renames and deletions of a replacement on the server, in the log.
  virtual void LogFtpSteps(const std::vector<TFtpStep>& Steps) = 0;
};

// The run's side of its security copies (SecCopyHost.cpp).
std::unique_ptr<ISecCopyHost> MakeRunSecCopyHost(TBackupRun& Run);

// The security copies of one run. The old version of a file that a copy
// replaces is kept under its copy's name (dated, or a numbered history),
// beside the file or in a folder of copies as the task says; copies older
// than the task keeps go. A name that is the backup of a source file, or
// a folder that copies a source folder, is never taken for a copy.
// The keeper owns the host it is given and lives as long as the run: the
// run's stages that replace files are handed the keeper itself.
class TSecCopyKeeper {
public:
  explicit TSecCopyKeeper(std::unique_ptr<ISecCopyHost> Host)
      : FOwnHost(std::move(Host)), FHost(*FOwnHost) {}
  TSecCopyKeeper(const TSecCopyKeeper&) = delete;
  TSecCopyKeeper& operator=(const TSecCopyKeeper&) = delete;

  // The security copy of the old version of a replaced file. With Linked
  // the old version may stay at its name as well (Linked tells whether it
  // did): the caller then renames the new version over it.
  bool Keep(TCopyProps& Props, TRunCounters& Counters, bool* Linked = nullptr);
  // The aged copies of a file that is up to date.
  void Prune(const TCopyProps& Props);
  // The same at an FTP destination: the old version moves to its copy's
  // name (the history up a number first), and the upload RemoteT takes the
  // file's name, all as one recorded replacement (transfer/FtpRecords.h).
  // Without RemoteT (a simulation) the moves are named only. Recorded: the
  // steps stopped half made and their record stays for the next reader to
  // finish (RemoteT is to stay with it).
  bool KeepOnFtp(TCopyProps& Props, const std::string& RemoteT, bool* Recorded);
  // The dated folders of copies in Dir that aged out.
  void DeleteAgedFolders(const std::string& Dir);

private:
  std::unique_ptr<ISecCopyHost> FOwnHost;
  ISecCopyHost& FHost;
};
