// The security copy of the old version of a file that an upload replaces
// at an FTP destination: one dated copy, or a numbered history that moves
// up one number per replacement, beside the file or in a folder below it.
#include <string>
#include <vector>

#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/run/BackupRun.h"

namespace {

// The highest history number a name can carry.
constexpr int kMaxHistNumber = 99;

struct TRemoteStep {
  bool Rename = false;  // else delete
  std::string From;
  std::string To;
};

// A simulation names what would go or move, and changes nothing.
void DeleteRemote(TBackupRun& Run, const std::string& Name) {
  if (!Run.DoBackup || Run.FTP->DeleteFile(Name, true)) {
    Run.Log.WriteToLog(kLineVerbose, "      " + Run.DeletedText(Name));
    return;
  }
  Run.Log.WriteErrorToLog("B", SafeFormat(_("Error deleting file: \"%s\""), {Name}),
                          Run.FTP->IndyError(), std::string());
}

void RenameRemote(TBackupRun& Run, const std::string& From, const std::string& To) {
  if (!Run.DoBackup || Run.FTP->RenameFile(From, To, true)) {
    Run.Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                         {_("File"), From, To}));
    return;
  }
  Run.Log.WriteErrorToLog("B",
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), From, To}),
                          Run.FTP->IndyError(), std::string());
}

}  // namespace

bool TBackupRun::KeepFtpSecurityCopy(TCopyProps& Props) {
  if (!FTP) return false;
  TExtFtp& Ftp = *FTP;
  const TSecSettings& Sec = Task.BakSec;
  const std::string RemoteE = ExtractFileName(Props.EName);
  const std::string BaseName = ExtractFileName(Props.DName);
  const std::string FormExt =
      Props.EName.size() > Props.DName.size() ? Props.EName.substr(Props.DName.size()) : "";
  std::string Suffix;
  if (Sec.DirMode == sdNone || !Sec.FileSuffix.empty())
    Suffix = '.' + ExpandSecSuffix(Sec.FileSuffix, Now());

  // The copies' folder below the file's folder; the file's own folder when
  // it cannot be made.
  const std::string Home = Ftp.CurrentDir();
  std::string Folder;
  const std::string SecDir = Sec.DirPrefix + Sec.DirSuffix;
  // A simulation makes no folder: one the server lacks holds no copies.
  bool Absent = false;
  if (Sec.DirMode != sdNone && !SecDir.empty() && !DoBackup) {
    Folder = SecDir;
    Absent = !Ftp.ChangeToDir(SecDir);
    if (Absent) Ftp.IndyError();
  } else if (Sec.DirMode != sdNone && !SecDir.empty()) {
    if (Ftp.ChangeToNewDir(SecDir) < 0) {
      Log.WriteErrorToLog("B", SafeFormat(_("Could not create directory: \"%s\""), {SecDir}),
                          Ftp.IndyError(), std::string());
      // A failed attempt may have left the client anywhere.
      if (!Ftp.ChangeToDir(Home)) return false;
    } else {
      Folder = SecDir;
    }
  }

  const bool Numbered = Sec.MaxHist >= 2 && Suffix.find('#') != std::string::npos;
  const int Width = Sec.MaxHist < 10 ? 1 : 2;
  auto CopyName = [&](int Number) {
    std::string Filled = Suffix;
    if (Number > 0) Filled = ReplaceAllText(Filled, "#", IntToZeroPadded(Width, Number));
    return AddNameSuffix(BaseName, Filled) + FormExt;
  };

  const auto Held = [&Ftp, Absent](const std::string& Name) {
    return !Absent && Ftp.FtpFileExists(Name);
  };
  std::string Target;
  if (!Numbered) {
    Target = CopyName(0);
    if (Held(Target)) DeleteRemote(*this, Target);
  } else {
    // Decided on the listing as it is, then done from the top down, so no
    // rename meets a name that is still to move.
    std::vector<TRemoteStep> Steps;
    for (int N = kMaxHistNumber; N >= 2; --N) {
      const std::string Higher = CopyName(N);
      const std::string Lower = CopyName(N - 1);
      if (N <= Sec.MaxHist && Held(Lower)) {
        if (N == Sec.MaxHist && Held(Higher)) Steps.push_back({false, Higher, ""});
        Steps.push_back({true, Lower, Higher});
      } else if (Held(Higher)) {
        Steps.push_back({false, Higher, ""});
      }
    }
    for (const TRemoteStep& Step : Steps) {
      if (Step.Rename)
        RenameRemote(*this, Step.From, Step.To);
      else
        DeleteRemote(*this, Step.From);
    }
    Target = CopyName(1);
  }

  if (!Folder.empty() && !Absent && !Ftp.ChangeToDir(Home)) {
    Log.WriteErrorToLog("B", std::string(_("Error changing to subdirectory on FTP server: ")) + Home,
                        Ftp.IndyError(), std::string());
    return false;
  }
  const std::string CopyPath = Folder.empty() ? Target : Folder + "/" + Target;
  // Without a suffix and without its folder the copy would be the file.
  if (CopyPath == RemoteE) return false;
  if (!DoBackup || Ftp.RenameFile(RemoteE, CopyPath, true)) {
    Log.WriteToLog(kLineVerbose, "      " + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("File"), RemoteE, CopyPath}));
    return true;
  }
  Props.ErrMsg = Ftp.IndyError();
  Log.WriteErrorToLog("B",
                      SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                 {_("File"), RemoteE, CopyPath}),
                      Props.ErrMsg, std::string());
  return false;
}
