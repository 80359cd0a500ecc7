/*
 * Turns the answers of the new-task wizard into a task record and checks those answers step by
 * step. TaskFromWizard lays the answers over the defaults, while the check functions return a
 * translated message, empty when the step may pass, and hand further findings back through
 * reference parameters. No state is kept between calls. What ties the functions together is the
 * numbering of the methods, where 4 and above mean zip archives.
 */
#include "tasks/backup/WizardTask.h"

#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/TaskCommands.h"

namespace {

constexpr int kDrivesMode = 0;    // separate files, separate directories for drives
constexpr int kRootMode = 3;      // separate files, separated by root directory
constexpr int kZipRootMode = 5;   // zip archives, separated by root directory
constexpr int kZipDirMode = 6;    // zip archives, separated by drive and subdirectory
constexpr int kZipOrgMode = 7;    // zip archives, separated by subdirectory

bool IsZipMode(int Mode) { return Mode >= 4; }

}  // namespace

std::string MethodCaption(int TargetMode) {
  switch (TargetMode) {
    case 0: return _("Separate directories for volumes");
    case 1: return _("Full original directory structure");
    case 2: return _("One directory without full path");
    case 3: return _("Separated by root directory");
    case 4: return _("All files into one zip archive");
    // Same caption as method 3, so a message about either root-directory method can name it
    // through kRootMode.
    case 5: return _("Separated by root directory");
    case 6: return _("Separated by volume and subdirectory");
    default: return _("Separated by subdirectory");
  }
}

TBackupTaskData TaskFromWizard(const TBackupTask& BuTa, const TZvSettings& Settings) {
  TBackupTaskData Task;
  Task.Destination = BuTa.FtpTarget ? std::string() : BuTa.TargetDir;
  ResetTaskSettings(Task, Settings);
  Task.BuFtp = BuTa.FtpTarget;
  if (Task.BuFtp) {
    Task.FtpPar = BuTa.FtpSettings;
    Task.TaskBufferSize = Settings.CopySettings.FTPBufferSize;
  } else {
    Task.TaskBufferSize = Settings.CopySettings.BufferSize;
  }
  // A method outside 0 to 7 falls back to separate drive directories: 8 or -1 becomes 0.
  Task.DestMode = BuTa.TargetMode >= 0 && BuTa.TargetMode <= kZipOrgMode ? BuTa.TargetMode : kDrivesMode;
  // The zip name of a separate-files method is not used by a run; the
  // default stays for a later switch to zip archives in the editor.
  if (Task.DestMode == kZipRootMode) {
    // Method 5 also counts as a zip mode, so it must be tested before the general branch, which
    // would put the typed name here.
    Task.ZipName = _("<root directory>");
  } else if (IsZipMode(Task.DestMode)) {
    Task.ZipName = BuTa.ZipName;
  }
  // Zip compression implies Compress; with boGzComp alone, Compress is true and ZipCompress stays
  // false.
  Task.Compress = BuTa.Has(boGzComp) || BuTa.Has(boZipComp);
  Task.ZipCompress = BuTa.Has(boZipComp);
  Task.Verify = BuTa.Has(boVerify);
  Task.Encrypt = BuTa.Has(boEncrypt);
  Task.KeyLength = klAuto;
  // A password typed without the encryption option is dropped, and encryption without a password
  // leaves FixPassword as the defaults set it.
  if (Task.Encrypt && !BuTa.EncPwd.empty()) {
    Task.FixPassword = true;
    Task.CryptPwd = BuTa.EncPwd;
  }
  for (const std::string& Dir : SplitCommaText(BuTa.DirList)) {
    TExtensionList Entry(NewEntryPeriod(), sdmNormal);
    // VPath keeps the placeholders as typed, while SPath holds the path they expand to now.
    Entry.VPath = RemovePathDelimiter(Dir);
    Entry.SPath = ExpandPathPlaceholders(Entry.VPath);
    Entry.IsAvailable = true;
    Task.Dirs.push_back(std::move(Entry));
  }
  return Task;
}

std::string WizardTargetDir(const std::string& Chosen) {
  if (Chosen.empty() || !IsDriveRoot(Chosen)) return Chosen;
  return AddPathDelimiter(Chosen) + "Backup";
}

std::string CheckWizardDestination(const std::string& Dest, bool Ftp, const TFtpParams& FtpPar,
                                   std::string& RootQuestion) {
  RootQuestion.clear();
  if (Dest.empty()) return _("Please select a destination directory for your backup!");
  // An FTP destination is judged by its remote folder alone, where empty and "/" both count as the
  // root.
  const bool AtRoot = Ftp ? FtpPar.Directory.empty() || FtpPar.Directory == "/" : IsDriveRoot(NormalisedPath(Dest));
  if (AtRoot) {
    // The return value stays empty here, so the caller must look at RootQuestion as well as at the
    // message.
    RootQuestion = _("Root folder selected as backup destination!\r\n"
                     "This can result in loss of data in certain circumstances.\r\n"
                     "A new, empty folder is recommended for the backup.\r\nContinue anyway?");
  }
  return {};
}

std::string CheckWizardSources(const std::vector<std::string>& Dirs, const std::string& Dest, bool Ftp) {
  if (Dirs.empty()) return _("You must select at least one directory for backup!");
  if (Ftp) return {};
  // The part of the destination from its first placeholder on is left out of the comparison; if
  // nothing remains, the check passes.
  const std::string Target = ExpandPathPlaceholders(PathBeforePlaceholder(Dest));
  if (Target.empty()) return {};
  for (const std::string& Dir : Dirs) {
    if (IsPathInside(ExpandPathPlaceholders(Dir), Target))
      return _("Overlapping of source and destination directories is not allowed!");
  }
  return {};
}

std::string CheckWizardMethodSources(const std::vector<std::string>& Dirs, int TargetMode, int& FallbackMode) {
  // Set even when the method is accepted, so the caller must switch to it only if a message comes
  // back. Method 5 gives 6, method 3 gives 0.
  FallbackMode = IsZipMode(TargetMode) ? kZipDirMode : kDrivesMode;
  if (Dirs.size() <= 1) return {};
  if (TargetMode == kRootMode || TargetMode == kZipRootMode) {
    for (size_t i = 0; i < Dirs.size(); ++i) {
      // Starting at i + 1 compares each pair once; three folders need at most three comparisons.
      for (size_t j = i + 1; j < Dirs.size(); ++j) {
        if (LastDirName(RemovePathDelimiter(Dirs[i])) == LastDirName(RemovePathDelimiter(Dirs[j])))
          return SafeFormat(_("The selected method \"%s\" requires\r\n"
                              "unique names of the last subdirectory of each selected path!"),
                            {MethodCaption(kRootMode)});
      }
    }
    return {};
  }
  // These two methods separate by drive themselves, so sources on several drives are fine.
  if (TargetMode == kDrivesMode || TargetMode == kZipDirMode) return {};
  // The first folder's drive is the reference, and one folder on another drive is enough to
  // refuse. The size check above guarantees that front() exists.
  const std::string Drive = ExtractFileDrive(ExpandPathPlaceholders(Dirs.front()));
  for (const std::string& Dir : Dirs) {
    if (ExtractFileDrive(ExpandPathPlaceholders(Dir)) != Drive)
      return SafeFormat(_("If a task contains more than one source drive, you must use\r\n"
                          "either the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                        {_("As separate files"), MethodCaption(kDrivesMode), _("Into zip archive(s)"),
                         MethodCaption(kZipDirMode)});
  }
  return {};
}

std::string CheckWizardDestIsSourceRoot(const std::vector<std::string>& Dirs, const std::string& Dest,
                                        bool Ftp, int TargetMode) {
  // Methods 1 to 5 remain after this line for a local destination.
  if (Ftp || TargetMode == kDrivesMode || TargetMode == kZipDirMode || TargetMode == kZipOrgMode) return {};
  if (Dest.empty() || !IsDriveRoot(Dest)) return {};
  const std::string Drive = ExtractFileDrive(Dest);
  for (const std::string& Dir : Dirs) {
    if (ExtractFileDrive(ExpandPathPlaceholders(Dir)) == Drive)
      return SafeFormat(_("Your destination is the root directory of the source drive!\r\n"
                          "Select another destination path or the backup method \"%s\"!"),
                        {MethodCaption(kDrivesMode)});
  }
  return {};
}

std::string CheckWizardZipName(int TargetMode, const std::string& ZipName) {
  // Method 5 needs no typed name because TaskFromWizard sets its placeholder; methods 4, 6 and 7
  // do.
  if (!IsZipMode(TargetMode) || TargetMode == kZipRootMode) return {};
  return ZipName.empty() ? _("No name specified for zip archive!") : std::string();
}
