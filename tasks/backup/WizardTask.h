#pragma once
// The answers of the new-task wizard and what they make: the task the
// editor saves at once, and the checks each step of the wizard makes before
// it goes on. The wizard's window only collects the answers and shows the
// messages these functions give.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/FtpParams.h"

// Bits of TBackupTask::Options.
enum TBackupOption : std::uint8_t { boGzComp, boZipComp, boEncrypt, boVerify };
using TBackupOptions = std::uint32_t;
constexpr TBackupOptions BackupOptionBit(TBackupOption Option) { return 1u << Option; }

// The wizard's result. The caller fills TargetDir, FtpTarget and
// FtpSettings before the wizard starts; "Done" fills every field.
struct TBackupTask {
  std::string NewTaskName;  // the task file to save the new task as
  std::string TargetDir;
  bool FtpTarget = false;
  TFtpParams FtpSettings;
  std::string DirList;      // the source folders as comma text
  int TargetMode = 0;       // backup method 0 to 7
  std::string ZipName;      // methods 4, 6 and 7 only
  std::string EncPwd;       // empty: none typed
  TBackupOptions Options = 0;
  int AutoNr = -1;          // automatic-backup slot 0 to 15; -1 none
  TAutoStart AutoMode = asNone;
  TDateTime AutoTime = 0;   // time of day only
  std::uint32_t AutoDays = 127;  // bit 0 Monday ... bit 6 Sunday
  bool Resume = false;

  bool Has(TBackupOption Option) const { return (Options & BackupOptionBit(Option)) != 0; }
};

// The task the answers describe, from the new-task defaults of Settings:
// destination or FTP server (with the FTP buffer size), method, zip name,
// compression, verification, encryption (a typed password becomes the fixed
// one) and one source entry per folder of DirList.
TBackupTaskData TaskFromWizard(const TBackupTask& BuTa, const TZvSettings& Settings = ZvSettings);

// A chosen folder that is the root of its drive gets "Backup" below it.
std::string WizardTargetDir(const std::string& Chosen);

// The checks of the steps; each returns the message to show, empty when
// the step may go on.
// Destination step: an empty destination. RootQuestion is set to the
// question to ask when the destination is a drive root (FTP: no folder).
std::string CheckWizardDestination(const std::string& Dest, bool Ftp, const TFtpParams& FtpPar,
                                   std::string& RootQuestion);
// Directories step: no folder, or a folder that holds a local destination.
std::string CheckWizardSources(const std::vector<std::string>& Dirs, const std::string& Dest, bool Ftp);
// Method step, with a method that cannot take these folders: the message
// and, in FallbackMode, the method the wizard switches to.
std::string CheckWizardMethodSources(const std::vector<std::string>& Dirs, int TargetMode, int& FallbackMode);
// Method step: a local destination at the root of a source drive with a
// method that would put the copies beside the sources.
std::string CheckWizardDestIsSourceRoot(const std::vector<std::string>& Dirs, const std::string& Dest,
                                        bool Ftp, int TargetMode);
// Method step: a zip method that needs a name.
std::string CheckWizardZipName(int TargetMode, const std::string& ZipName);

// The captions the method messages name (translated).
std::string MethodCaption(int TargetMode);
