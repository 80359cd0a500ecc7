// The verify run on an FTP or FTPS server: the restore's walk of a server
// finds the copies, each is fetched as it is stored and compared locally.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "core/ZvSettings.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/restore/RestoreScan.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/verify/VerifyRun.h"
#include "transfer/FtpThreads.h"
#include "transfer/FtpUtils.h"
#include "transfer/FtpOwnFiles.h"

namespace {

constexpr const char* kScratchPrefix = "zv-verify-";

// Removes from Parent the empty scratch folders that killed verify runs of
// this account left: folders of the scratch form that nobody holds. A
// folder with anything in it is never taken.
void SweepScratchFolders(const std::string& Parent) {
  TSearchRec Rec;
  std::vector<std::string> Found;
  if (FindFirst(Parent + kScratchPrefix + "??????", faDirectory, Rec) != 0) return;
  do {
    if ((Rec.Attr & (faDirectory | faReparsePoint)) == faDirectory &&
        Rec.Name.size() == std::string(kScratchPrefix).size() + 6)
      Found.push_back(Parent + Rec.Name);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  for (const std::string& Path : Found) {
    TFsFd Folder;
    TFsStat St;
    if (FsOpen(Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Folder) != 0 ||
        FsStatFd(Folder.Get(), St) != 0 || St.Uid != geteuid())
      continue;
    if (flock(Folder.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a living verify's
    rmdir(Path.c_str());
  }
}

// The reference files of copies that a backup run sent in lower or upper
// case (its ChangeNames setting): where the copy's own name is no file
// of the reference, the one entry of each folder that is that name in
// another letter case stands for it. A name two entries share in another
// case stays unresolved: which of them the copy is cannot be told.
class TCaseFreeReference {
public:
  explicit TCaseFreeReference(std::string Root) : FRoot(AddPathDelimiter(std::move(Root))) {}

  std::string Resolve(const std::string& Path) {
    if (Path.compare(0, FRoot.size(), FRoot) != 0 || LongFileExists(Path, false) ||
        DirectoryExists(Path, false))
      return Path;
    std::string Folder = FRoot;
    std::string Rest = Path.substr(FRoot.size());
    while (!Rest.empty()) {
      const size_t Slash = Rest.find('/');
      const std::string Name = Rest.substr(0, Slash);
      Rest = Slash == std::string::npos ? std::string() : Rest.substr(Slash + 1);
      const std::string Found = EntryOf(Folder, Name);
      if (Found.empty()) return Path;
      Folder += Found + (Slash == std::string::npos ? "" : "/");
    }
    return Folder;
  }

private:
  std::string EntryOf(const std::string& Folder, const std::string& Name) {
    auto It = FFolders.find(Folder);
    if (It == FFolders.end()) {
      std::vector<TDirEntry> Entries;
      DirReadEntries(RemovePathDelimiter(Folder), Entries);
      std::vector<std::string> Names;
      for (const TDirEntry& Entry : Entries) Names.push_back(Entry.Name);
      It = FFolders.emplace(Folder, std::move(Names)).first;
    }
    std::string Found;
    for (const std::string& Entry : It->second) {
      if (Entry == Name) return Entry;
      if (!SameText(Entry, Name)) continue;
      if (!Found.empty()) return std::string();
      Found = Entry;
    }
    return Found;
  }

  std::string FRoot;
  std::map<std::string, std::vector<std::string>> FFolders;
};

}  // namespace

uint32_t TVerifyRun::FetchCopy(TExtFtp& Ftp, const TFileTransferInfo& Info,
                               const std::string& Scratch, std::string& SysMsg) {
  // Stored bytes only: unpacking and decryption are the comparison's part.
  TReadFtpThread Worker(Ftp, Info.FSource, Scratch, Info.FSize, nullptr, false, false, true,
                        ZvSettings.CopySettings.FTPBufferSize);
  Worker.SetOverwrite(true);
  RunWorkerToEnd(Worker, Host.Requests(), false);
  SysMsg = Worker.SysErrorMsg();
  if (Worker.ErrorCode() != 0 && SysMsg.empty()) SysMsg = Ftp.IndyError();
  return Worker.ErrorCode();
}

TBuResult TVerifyRun::VerifyFromFtp(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait) {
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;
  Counts = TVerifyCounts();
  Decryption.reset();
  const TDateTime Start = Host.Clock().Now();
  const std::string Title = Task.VJobName.empty()
                                ? std::string(_("Verifying"))
                                : _("Verify task") + std::string(": ") + Task.VJobName;
  const std::string Root = Ftp.CurrentDir().empty() ? Task.FtpPar.Directory : Ftp.CurrentDir();
  Log.BeginLog(Start, Title);
  Mail.SetSubjectAction(_("Verified on "));
  Mail.Init(Task.MailMode, Start, _("Verify backed-up files"), Title);
  if (Task.FtpPar.SecureMode > 0 && Ftp.TlsActive())
    Log.WriteToLog(kLineLong, "      => " + std::string(_("Using secure connection (TLS)")));
  Log.WriteToLog(kLineShort,
                 std::string("  ") + _("Directory") + ": " + BuildFtpUrl(Task.FtpPar, Root));
  Host.Progress().ShowProgress(Title, _("Compare to"), std::string(),
                               TProgressOptions{poAction, poPause}, SelAction, Wait, false);

  // The comparison folder, or the drive a per-drive folder of the remote
  // path names.
  std::string Reference;
  if (!Task.Origin) {
    Reference = RemovePathDelimiter(Task.DestDir);
  } else {
    size_t Start = 0;
    std::vector<std::string> Parts;
    while (Start < Root.size()) {
      size_t Slash = Root.find('/', Start);
      if (Slash == std::string::npos) Slash = Root.size();
      if (Slash > Start) Parts.push_back(Root.substr(Start, Slash - Start));
      Start = Slash + 1;
    }
    for (size_t I = 0; I < Parts.size() && Reference.empty(); ++I) {
      const std::string Mount = DriveFolderMountPoint(Parts[I], Task.DriveIdent);
      if (Mount.empty()) continue;
      Reference = Mount == "/" ? std::string() : Mount;
      for (size_t J = I + 1; J < Parts.size(); ++J) Reference += "/" + Parts[J];
      if (Reference.empty()) Reference = "/";
    }
  }
  const bool Found = !Reference.empty();
  if (Found) {
    LogHeader(BuildFtpUrl(Task.FtpPar, Root), Reference);
    const std::string ScratchParent =
        AddPathDelimiter(WorkTempDir.empty() ? std::string("/tmp") : WorkTempDir);
    SweepScratchFolders(ScratchParent);
    std::string Template = ScratchParent + kScratchPrefix + "XXXXXX";
    const char* Made = nullptr;
    TFsFd ScratchHold;
    if (!ReferenceUsable(Reference)) {
    } else if ((Made = mkdtemp(Template.data())) == nullptr) {
      Log.WriteErrorToLog(kLineShort, "V", _("No scratch folder for the copies"), std::string(),
                          std::string());
      ++Counts.Errors;
    } else {
      ScratchDir = Made;
      // Held while in use: a verify killed meanwhile leaves it unheld, for
      // the next one to remove.
      if (FsOpen(ScratchDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, ScratchHold) == 0)
        flock(ScratchHold.Get(), LOCK_EX | LOCK_NB);
      TRestoreTask ScanTask = MakeVerifyScanTask(Task);
      TRestoreRun Walker(Host, ScanTask, Log);
      TFileTransferList List;
      TScanCounters ScanCounts;
      TRestoreScanner Scanner(ScanTask, List, ScanCounts, Host.Clock().Now());
      Scanner.Stopped = [this] { return Stopped(); };
      if (Ftp.ChangeToDir(Root)) TrustFtpCopyKeys(Ftp);
      Walker.ScanFtpDirs(Ftp, Scanner, List, Root, Reference, "");
      TCaseFreeReference References(Reference);
      for (int I = 0; I < List.Count(); ++I) {
        TFileTransferInfo Info = List.GetFileTransferInfo(I);
        if (Info.FDest.empty()) continue;
        const std::string Found = References.Resolve(Info.FDest);
        if (Found == Info.FDest) continue;
        Info.FDest = Found;
        Info.FName = ExtractFileName(Found);
        List.SetFileTransferInfo(I, Info);
      }
      for (int I = 0; I < List.Count(); ++I) {
        if (List.GetFileType(I) != ftError) continue;
        Log.WriteErrorToLog(kLineShort, "V", List.Name(I), std::string(),
                            std::string());
        ++Counts.Errors;
      }
      for (const std::string& Copy : Scanner.DamagedCopies) KeepDamaged(Copy);
      FtpConn = &Ftp;
      CompareList(List);
      FtpConn = nullptr;
      // Each folder looked at again: a set a backup replaced while its
      // files were compared was not compared as one backup.
      std::string Folder;
      std::vector<int> Read;
      const auto LookAgain = [&] {
        TFtpSecondLook Look;
        if (!Read.empty() && !Stopped()) {
          if (LookAgainAtFtpFolder(Ftp, List, Folder, Read, Look)) {
            const std::vector<std::string> Sets = MixedFtpSets(List, Folder, Read, Look);
            Look.Errors.insert(Look.Errors.end(), Sets.begin(), Sets.end());
          }
          for (const std::string& Text : Look.Errors) {
            Log.WriteErrorToLog(kLineShort, "V", Text, std::string(), std::string());
            ++Counts.Errors;
          }
        }
        Read.clear();
      };
      for (int I = 0; I < List.Count(); ++I) {
        const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
        if (Info.FType == ftDir || Info.FType == ftEmpty) {
          LookAgain();
          Folder = Info.FSource;
        } else if (Info.FType == ftFile && Info.IsSelected) {
          Read.push_back(I);
        }
      }
      LookAgain();
      ReportMissingCopies(List, Reference, Scanner, std::string());
      DeleteDirectoryTree(ScratchDir, true);
      ScratchDir.clear();
    }
  }
  NoteDamagedForBackup();
  return FinishRun(Found, Wait);
}
