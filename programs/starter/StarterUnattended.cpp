#include "programs/starter/StarterUnattended.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "BuildInfo.h"
#include "app/logic/SessionEnd.h"
#include "core/ErrorTexts.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/Power.h"
#include "platform/SysErrors.h"
#include "programs/common/CompanionHelpers.h"
#include "transfer/FtpParams.h"
#include "transfer/Mailer.h"

namespace {

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TDateTime value = 0;
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, 0, value);
  return FormatDateTime(DateFormat + " " + TimeFormatSec, value);
}

bool OpenForAppend(const std::string& FileName, int& Fd) {
  Fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return Fd >= 0;
}

void PerformLogOff(TDownMode Mode, const TUnattendedHooks& Hooks) {
  const bool ok = Mode == dmLogOff
                      ? ConfirmExitWindows("", EWX_LOGOFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED)
                      : ConfirmShutdown("", Mode == dmRestart, SHTDN_REASON_FLAG_PLANNED);
  if (!ok && Hooks.ErrorBox)
    Hooks.ErrorBox("  *** " + SafeFormat(_("Error on shutting down or logging off!\r\n%s"),
                                         {SystemErrorText(GetLastError())}));
}

void PerformSuspend(TSuspendMode Mode, const TUnattendedHooks& Hooks) {
  if (!SuspendSystem(Mode == smHibernate, false, false) && Hooks.ErrorBox)
    Hooks.ErrorBox("  *** " + SafeFormat(_("Error on suspending system!\r\n%s"),
                                         {SystemErrorText(GetLastError())}));
}

}  // namespace

std::string TakeNextItem(std::string& List) {
  const size_t pos = List.find(',');
  std::string item = Trim(List.substr(0, pos));
  List = pos == std::string::npos ? std::string() : List.substr(pos + 1);
  return item;
}

std::string StarterTitleLine() {
  return std::string(kStarterName) + BitnessText() + " (" + VersionText(ZV_VERSION_TEXT, 4) + ")";
}

std::string GroupLogTitle(const TTaskProperties& Group) {
  return std::string("  ->  ") + _("Backup group:") + " " + Group.Desc + " - " + _("User name: ") +
         Group.User;
}

std::string EndActionText(TDownMode LogOffMode, TSuspendMode SuspendMode) {
  switch (LogOffMode) {
    case dmShutdown: return _("The system will be shut down!");
    case dmRestart: return _("The system will be restarted!");
    case dmLogOff: return _("The user will be logged off!");
    case dmNone: break;
    default: return {};
  }
  if (SuspendMode == smStandby) return _("The system will enter the standby state!");
  if (SuspendMode == smHibernate) return _("The system will enter the hibernate state!");
  return {};
}

bool AppendStarterLog(const std::string& FileName, const std::vector<std::string>& Lines,
                      int RetryMs) {
  int fd = -1;
  for (int attempt = 0; attempt < 2 && !OpenForAppend(FileName, fd); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryMs));
  if (fd < 0) return false;
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  text += "\n";
  bool ok = true;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

bool SendErrorMail(const TStarterMailData& Mail, const std::string& SettingsDir,
                   const std::vector<std::string>& LogList, int ErrCount) {
  const TCertInfos certs = GetCertInfos();
  TmMailer mailer(certs.CertDir, certs.RootCertFile, certs.CertFile, certs.KeyFile, certs.Password);
  mailer.ContentType = ctUtf8;
  mailer.Subject = Mail.Subject.empty() ? std::string(_("ZvStarter error report")) : Mail.Subject;
  mailer.Recipients.SetEMailAddresses(Mail.Recipients);
  mailer.Host = Mail.SMTP;
  mailer.Port = Mail.Port;
  mailer.UserId = Mail.Username;
  mailer.Password = Mail.Password;
  mailer.SetSecureTransfer(Mail.SecureMode);
  mailer.HeloName = "Zembra";
  if (Mail.WriteLog) {
    mailer.SetLogname(SettingsDir + "ZvSmtp.log");
    mailer.SetWriteLogFile(true);
  }
  // A sender without an address is a name; the reply address stands in.
  if (Mail.Sender.find('@') != std::string::npos) {
    mailer.From.Name = kStarterName;
    mailer.From.Address = Mail.Sender;
  } else {
    mailer.From.Name = Mail.Sender;
    mailer.From.Address = Mail.ReplyTo;
  }
  mailer.ClearExtraHeaders();
  mailer.AddExtraHeader("User-Agent", std::string(kStarterName) + " " + ZV_VERSION_TEXT);
  mailer.AddExtraHeader("Sender", mailer.From.Address);
  if (!Mail.ReplyTo.empty()) mailer.AddExtraHeader("Reply-To", Mail.ReplyTo);
  mailer.ClearBody();
  mailer.AddToBody(std::string(_("ZvStarter error report")) +
                   CountText("", _("1 error"), _("%u errors"), ErrCount, false) + ":");
  mailer.AddToBody("");
  for (const std::string& line : LogList) mailer.AddToBody(line);
  const bool sent = mailer.Send();
  mailer.SetWriteLogFile(false);
  return sent;
}

bool CheckForce(TStarterCommandLine& Options, const TStarterSettings& Settings,
                const TStarterPlaces& Places, const std::string& ZvPath, TGroupRunner& Runner,
                const TUnattendedHooks& Hooks) {
  if (ZvPath.empty()) {
    if (Hooks.ErrorBox) Hooks.ErrorBox(MainProgramMissingText());
    return Options.Force;
  }
  if (!Options.Force) return false;

  if (Options.ActPrompt) {
    std::string names = Options.ConfigList;
    for (size_t pos = 0; (pos = names.find(',', pos)) != std::string::npos; pos += 2)
      names.replace(pos, 1, ", ");
    const int choice = Hooks.PromptChoice
                           ? Hooks.PromptChoice(std::string(_("Start configurated backups as different user:")) +
                                                "\r\n" + names)
                           : -1;
    if (choice < 0) return true;
    Options.TermProgs = (choice & 0x100) != 0;
    switch (choice & 0xFF) {
      case 1: Options.SuspendMode = smStandby; break;
      case 2: Options.SuspendMode = smHibernate; break;
      case 3: Options.LogOffMode = dmLogOff; break;
      case 4: Options.LogOffMode = dmRestart; break;
      case 5: Options.LogOffMode = dmShutdown; break;
      default: break;
    }
  }

  Runner.Interactive = false;
  Runner.LogList.clear();
  Runner.ErrCount = 0;
  Runner.LogList.push_back(StarterTitleLine());
  Runner.LogList.push_back(std::string("  ==> ") + _("Start: ") + NowText());
  // Other programs' windows are not visible to this program here, so
  // "/term" ends nothing (ListTopLevelWindows lists none).
  if (Options.FLockScreen) RunPowerAction(TPowerAction::paLock, false);

  std::string list = Options.ConfigList;
  do {
    const std::string item = TakeNextItem(list);
    const int index = Settings.FindGroup(item);
    if (index < 0) {
      Runner.LogList.push_back(std::string("  *** ") + _("Unknown group: ") + item);
      ++Runner.ErrCount;
      continue;
    }
    TTaskProperties group = Settings.Groups[index];
    Runner.LogList.push_back(GroupLogTitle(group));
    if (!Runner.RunGroup(group)) {
      Runner.LogList.push_back(std::string("  *** ") + _("Canceled by user"));
      break;
    }
  } while (!list.empty());

  Runner.LogList.push_back(std::string("  ==> ") + _("End") + ": " + NowText());
  const std::string endText = EndActionText(Options.LogOffMode, Options.SuspendMode);
  if (!endText.empty()) Runner.LogList.push_back("  ==> " + endText);
  if (Options.WriteLog) AppendStarterLog(Places.LogName, Runner.LogList);
  if (Settings.MailData.Enabled && Runner.ErrCount > 0)
    SendErrorMail(Settings.MailData, Places.SettingsDir, Runner.LogList, Runner.ErrCount);
  if (Options.LogOffMode != dmNone) {
    PerformLogOff(Options.LogOffMode, Hooks);
  } else if (Options.SuspendMode != smNone) {
    PerformSuspend(Options.SuspendMode, Hooks);
  }
  return true;
}
