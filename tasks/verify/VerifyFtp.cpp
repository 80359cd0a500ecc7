// The verify run on an FTP or FTPS server: the restore's walk of a server
// finds the copies, each is fetched as it is stored and compared locally.
#include <stdlib.h>

#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/ZvSettings.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/restore/RestoreScan.h"
#include "tasks/common/TaskRunCommon.h"
#include "tasks/verify/VerifyRun.h"
#include "transfer/FtpThreads.h"
#include "transfer/FtpUtils.h"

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
    std::string Template = AddPathDelimiter(WorkTempDir.empty() ? std::string("/tmp") : WorkTempDir) +
                           "zv-verify-XXXXXX";
    const char* Made = nullptr;
    if (!DirectoryExists(Reference, true)) {
      Log.WriteToLog(kLineLong, "      => " + SafeFormat(_("Directory \"%s\" not found!"),
                                                         {Reference}));
      ++Counts.Errors;
    } else if ((Made = mkdtemp(Template.data())) == nullptr) {
      Log.WriteErrorToLog(kLineShort, "V", _("No scratch folder for the copies"), std::string(),
                          std::string());
      ++Counts.Errors;
    } else {
      ScratchDir = Made;
      TRestoreTask ScanTask = MakeVerifyScanTask(Task);
      TRestoreRun Walker(Host, ScanTask, Log);
      TFileTransferList List;
      TScanCounters ScanCounts;
      TRestoreScanner Scanner(ScanTask, List, ScanCounts, Host.Clock().Now());
      Scanner.Stopped = [this] { return Stopped(); };
      Walker.ScanFtpDirs(Ftp, Scanner, List, Root, Reference, "");
      for (int I = 0; I < List.Count(); ++I) {
        if (List.GetFileType(I) != ftError) continue;
        Log.WriteErrorToLog(kLineShort, "V", List.Name(I), std::string(),
                            std::string());
        ++Counts.Errors;
      }
      FtpConn = &Ftp;
      CompareList(List);
      FtpConn = nullptr;
      ReportMissingCopies(List, Reference, Scanner, std::string());
      DeleteDirectoryTree(ScratchDir, true);
      ScratchDir.clear();
    }
  }
  return FinishRun(Found, Wait);
}
