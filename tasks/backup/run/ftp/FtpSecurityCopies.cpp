// The security copy of the old version of a file that an upload replaces
// at an FTP destination: one dated copy, or a numbered history that moves
// up one number per replacement, beside the file or in a folder below it.
// A server has no links, so the old version leaves the file's name before
// the new one takes it: the moves and the new version's rename are one
// recorded replacement, which any later reader of the folder finishes.
#include <string>
#include <vector>

#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"
#include "transfer/FtpRecords.h"
#include "transfer/FtpUtils.h"

namespace {

// The highest history number a name can carry.
constexpr int kMaxHistNumber = 99;

}  // namespace

bool TSecCopyKeeper::KeepOnFtp(TCopyProps& Props, const std::string& RemoteT, bool* Recorded) {
  if (Recorded) *Recorded = false;
  if (!FHost.Ftp()) return false;
  TExtFtp& Ftp = *FHost.Ftp();
  const bool DoBackup = FHost.DoBackup();
  TTaskLog& Log = FHost.Log();
  const TSecSettings& Sec = FHost.Task().BakSec;
  const std::string RemoteE = ExtractFileName(Props.EName);
  const std::string BaseName = ExtractFileName(Props.DName);
  const std::string FormExt =
      Props.EName.size() > Props.DName.size() ? Props.EName.substr(Props.DName.size()) : "";
  std::string Suffix;
  if (Sec.DirMode == sdNone || !Sec.FileSuffix.empty())
    Suffix = '.' + ExpandSecSuffix(Sec.FileSuffix, FHost.Now());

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
  // The history moves once, as one recorded replacement: copies beyond
  // the kept number go first, then the copies below the lowest free
  // number move up one, from the top down, and the old version becomes
  // copy 1. A run killed on the way left that free number itself, so the
  // next run goes on below it instead of moving the history again.
  std::vector<TFtpStep> Steps;
  const std::string Prefix = Folder.empty() ? std::string() : Folder + "/";
  std::string Target;
  if (!Numbered) {
    Target = CopyName(0);
  } else {
    for (int N = kMaxHistNumber; N > Sec.MaxHist; --N)
      if (Held(CopyName(N))) Steps.push_back({Prefix + CopyName(N), ""});
    int Free = 1;
    while (Free <= Sec.MaxHist && Held(CopyName(Free))) ++Free;
    if (Free > Sec.MaxHist) {
      Free = Sec.MaxHist;
      Steps.push_back({Prefix + CopyName(Free), ""});
    }
    for (int N = Free; N >= 2; --N)
      Steps.push_back({Prefix + CopyName(N - 1), Prefix + CopyName(N)});
    Target = CopyName(1);
  }

  if (!Folder.empty() && !Absent && !Ftp.ChangeToDir(Home)) {
    Log.WriteErrorToLog("B", std::string(_("Error changing to subdirectory on FTP server: ")) + Home,
                        Ftp.IndyError(), std::string());
    return false;
  }
  const std::string CopyPath = Prefix + Target;
  // Without a suffix and without its folder the copy would be the file.
  if (CopyPath == RemoteE) return false;
  Steps.push_back({RemoteE, CopyPath});
  if (!RemoteT.empty()) Steps.push_back({RemoteT, RemoteE});
  // A simulation names what would go or move, and changes nothing.
  if (!DoBackup) {
    FHost.LogFtpSteps(Steps);
    return true;
  }
  std::string ErrText;
  if (ReplaceOnFtp(Ftp, RemoteE, Steps, ErrText, Recorded) == 0) {
    FHost.LogFtpSteps(Steps);
    return true;
  }
  Props.ErrMsg = ErrText;
  Log.WriteErrorToLog("B",
                      SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                 {_("File"), RemoteE, CopyPath}),
                      Props.ErrMsg, std::string());
  return false;
}
