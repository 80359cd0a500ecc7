/*
 * Runs backup groups without a window and gathers the outcome in the runner's LogList, ErrCount
 * and ExitCode. CheckForce drives the run: it settles the early exits and the prompt, resets the
 * runner, closes programs if asked, runs the groups in list order, and only then writes the log,
 * sends the mail and performs the end action. Log lines that begin with "  *** " are errors.
 * RunErrorLines relies on that mark, and on the six-blank indent of a reason line, to pick the
 * messages out again.
 */
#include "programs/starter/StarterUnattended.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "BuildInfo.h"
#include "app/logic/SessionEnd.h"
#include "app/logic/SessionPrograms.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/FileTrust.h"
#include "platform/Power.h"
#include "platform/SessionWindows.h"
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
  // std::tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 stands for
  // January 2025.
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, 0, value);
  return FormatDateTime(DateFormat + " " + TimeFormatSec, value);
}

// The log may lie in a shared folder: a fifo or device put at its name
// must not hang the run nor take its lines.
bool OpenForAppend(const std::string& FileName, int& Fd) {
  TFsFd fd;
  if (FsOpenPlainFile(FileName, O_WRONLY | O_APPEND | O_CREAT, 0600, fd) != 0) return false;
  // From here on the caller owns the descriptor and must close it, as AppendStarterLog does after
  // writing.
  Fd = fd.Release();
  return true;
}

// Returns an empty string when the process is gone or its entry cannot be read; OwnProcesses then
// finds no ')' and ends its walk.
std::string ReadStatLine(int Pid) {
  std::string Line;
  if (std::FILE* F = std::fopen(("/proc/" + std::to_string(Pid) + "/stat").c_str(), "re")) {
    char Buffer[1024];
    if (std::fgets(Buffer, sizeof Buffer, F)) Line = Buffer;
    std::fclose(F);
  }
  return Line;
}

// The program file of a process, else Fallback.
std::string ProcessName(int Pid, const std::string& Fallback) {
  char Path[4096];
  const std::string Link = "/proc/" + std::to_string(Pid) + "/exe";
  // readlink adds no terminating null, so the string is built from the returned length. A failure
  // gives -1 and selects Fallback, for example when the process has ended or belongs to another
  // account.
  const ssize_t Length = ::readlink(Link.c_str(), Path, sizeof Path - 1);
  return Length > 0 ? std::string(Path, static_cast<size_t>(Length)) : Fallback;
}

// This process and the ones it runs under (a terminal that started it):
// ending one of those would end the run itself.
std::vector<int> OwnProcesses() {
  std::vector<int> Pids;
  // Walks from child to parent and stops before process 1. The limit of 64 entries bounds the walk
  // whatever the parent numbers say.
  for (int Pid = static_cast<int>(::getpid()); Pid > 1 && Pids.size() < 64;) {
    Pids.push_back(Pid);
    const std::string Stat = ReadStatLine(Pid);
    // The second field is the program name in parentheses and may itself hold blanks or ')', so
    // parsing starts after the last ')'. For "812 (a) b) S 640 ..." the rest is " S 640 ...": %*c
    // skips the state letter and Parent becomes 640.
    const size_t End = Stat.rfind(')');
    if (End == std::string::npos) break;
    int Parent = 0;
    if (std::sscanf(Stat.c_str() + End + 1, " %*c %d", &Parent) != 1) break;
    Pid = Parent;
  }
  return Pids;
}

// Writes two log lines but counts one error. The callers' texts end in ":" and the reason is
// indented by six blanks, which is the form RunErrorLines joins into a single message; change the
// two together.
void ReportTerminateError(TGroupRunner& Runner, const std::string& Text, const std::string& Reason) {
  Runner.LogList.push_back("  *** " + Text);
  Runner.LogList.push_back("      " + Reason);
  ++Runner.ErrCount;
  Runner.NoteExit(seNotClosed);
}

// Every mode other than dmLogOff goes to ConfirmShutdown, with the restart argument true only for
// dmRestart. dmNone must therefore be filtered out before the call, as CheckForce does.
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

// "Daily, Weekly" returns "Daily" and leaves " Weekly", whose blank is trimmed by the next call.
// The last item leaves List empty, which is what ends the callers' loops. An empty place between
// two commas comes back as an empty item and is not skipped.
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

// The suspend texts are reached only with dmNone, the same precedence CheckForce uses when it
// performs the action. A mode without a text here gives an empty string, and the log then gets no
// announcement.
std::string EndActionText(TDownMode LogOffMode, TSuspendMode SuspendMode) {
  switch (LogOffMode) {
    case dmShutdown: return _("The system will be shut down!");
    case dmRestart: return _("The system will be restarted!");
    case dmLogOff: return _("The user will be logged off!");
    case dmNone: break;
    default: return {};
  }
  if (SuspendMode == smStandby) return _("The system will be suspended!");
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
  // One write may take only part of the text: if 60 of 100 bytes go out, the next round sends the
  // remaining 40 from offset 60. An interrupted call is repeated. A result of 0 counts as failure,
  // since repeating it might never end.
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
  // Uses the address chosen just above, so it has to stay after that branch.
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

// Works in three stages: ask every foreign window to close, wait until those windows are gone or
// the time is up, then signal the owners of the ones left. A failure is logged through
// ReportTerminateError and does not stop the run that follows.
void TerminatePrograms(TGroupRunner& Runner, int WaitMs) {
  TSessionWindows Windows;
  std::vector<TSessionWindow> Listed;
  if (!Windows.List(Listed)) {
    ReportTerminateError(Runner, _("Running programs cannot be terminated:"), WindowListFaultText(Windows));
    return;
  }
  const std::vector<int> Own = OwnProcesses();
  std::vector<TSessionWindow> Asked;
  for (const TSessionWindow& W : Listed) {
    // Closing the terminal the run was started from could take the run down with it, so windows of
    // the whole parent chain are passed over.
    if (std::find(Own.begin(), Own.end(), W.Pid) != Own.end()) continue;
    Windows.Close(W.Id);
    Asked.push_back(W);
  }
  // Programs close at their own pace (one may save first); what is still
  // open when the time is up is ended.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  std::vector<TSessionWindow> Open = Asked;
  // Looks again every 100 ms, so the default of 10000 ms allows at most about 100 rounds; the loop
  // ends early once no asked window is left. The steady clock keeps the deadline right when the
  // system time is changed.
  while (!Open.empty() && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<TSessionWindow> Now;
    if (!Windows.List(Now)) break;
    std::vector<TSessionWindow> Still;
    // Open can only shrink: a window stays while its Id is still listed, and one that appeared
    // after the close requests is never added. A program opened during the wait is thus not
    // signalled on account of its new window.
    for (const TSessionWindow& W : Open)
      for (const TSessionWindow& N : Now)
        if (N.Id == W.Id) Still.push_back(W);
    Open = std::move(Still);
  }
  // Holds the processes already dealt with, so a program with three open windows gets one SIGTERM
  // and at most one error report.
  std::vector<int> Signalled;
  for (const TSessionWindow& W : Open) {
    if (std::find(Signalled.begin(), Signalled.end(), W.Pid) != Signalled.end() && W.Pid > 0) continue;
    // The name is read before the signal, because the /proc entry may be gone once the process
    // ends.
    const std::string Name = W.Pid > 0 ? ProcessName(W.Pid, W.Title) : W.Title;
    const std::string Text = SafeFormat(_("Terminating of \"%s\" failed:"), {Name});
    // This check must come before kill: 0 would address the starter's own process group, and a
    // negative number another group or, with -1, every process it may signal.
    if (W.Pid <= 0) {
      ReportTerminateError(Runner, Text, _("The window names no process of this computer."));
      continue;
    }
    // Noted before the signal is sent, so a refused signal is not tried and reported again for the
    // program's next window.
    Signalled.push_back(W.Pid);
    if (::kill(W.Pid, SIGTERM) != 0) ReportTerminateError(Runner, Text, SystemErrorText(SysErrorFromErrno(errno)));
  }
}

std::vector<std::string> RunErrorLines(const std::vector<std::string>& LogList) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < LogList.size(); ++i) {
    const std::string& line = LogList[i];
    // rfind with start position 0 tests for a prefix. The mark is six characters long, which is
    // why substr(6) below removes exactly it.
    if (line.rfind("  *** ", 0) != 0) continue;
    std::string text = line.substr(6);
    // An error that ends in ":" goes on with its reason on the next,
    // indented line of the log: one message, so one line here.
    if (!text.empty() && text.back() == ':' && i + 1 < LogList.size() &&
        LogList[i + 1].rfind("      ", 0) == 0) {
      // "  *** Terminating failed:" followed by "      Not permitted" becomes "Terminating failed:
      // Not permitted". The increment skips the reason line, which is now used up.
      text += " " + LogList[++i].substr(6);
    }
    lines.push_back(text);
  }
  return lines;
}

void PrintRunErrors(const std::vector<std::string>& LogList) {
  for (const std::string& line : RunErrorLines(LogList)) std::fprintf(stderr, "zvstarter: %s\n", line.c_str());
}

bool CheckForce(TStarterCommandLine& Options, const TStarterSettings& Settings,
                const TStarterPlaces& Places, const std::string& ZvPath, TGroupRunner& Runner,
                const TUnattendedHooks& Hooks) {
  // A missing main program ends an unattended run at once with its own exit code. Without Force
  // the message is shown too, but false is returned, so the caller may go on.
  if (ZvPath.empty()) {
    if (Options.Force) Runner.NoteExit(seNoMainProgram);
    if (Hooks.ErrorBox) Hooks.ErrorBox(MainProgramMissingText());
    return Options.Force;
  }
  if (!Options.Force) return false;

  if (Options.ActPrompt) {
    std::string names = Options.ConfigList;
    // Puts a blank after each comma for display, "A,B" becoming "A, B". The step of 2 passes the
    // inserted pair; otherwise the same comma would be found again without end.
    for (size_t pos = 0; (pos = names.find(',', pos)) != std::string::npos; pos += 2)
      names.replace(pos, 1, ", ");
    // Without a PromptChoice hook the answer is -1, the same as a cancelled prompt, so a run that
    // should ask but cannot does not start. main leaves the hook unset for runs it makes without a
    // display.
    const int choice = Hooks.PromptChoice
                           ? Hooks.PromptChoice(std::string(_("Start configurated backups as different user:")) +
                                                "\r\n" + names)
                           : -1;
    if (choice < 0) {
      Runner.NoteExit(seCancelled);
      return true;
    }
    // The high bit replaces any earlier TermProgs value and the low byte picks the end action:
    // 0x103 means close programs and log off afterwards. A low byte of 0 leaves the modes already
    // in Options as they are.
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

  // The reset has to come before anything below that logs or notes an error. The early returns
  // above leave before it, so the exit codes they noted survive.
  Runner.Interactive = false;
  Runner.LogList.clear();
  Runner.ErrCount = 0;
  Runner.ExitCode = seOk;
  Runner.LogList.push_back(StarterTitleLine());
  Runner.LogList.push_back(std::string("  ==> ") + _("Start: ") + NowText());
  // Runs after the log has its opening lines, because it adds its own errors to LogList, and
  // before the first group starts.
  if (Options.TermProgs) TerminatePrograms(Runner);
  if (Options.FLockScreen) RunPowerAction(TPowerAction::paLock, false);

  // Without its settings file no group can be known: that is the cause to
  // name, not each unknown group.
  const bool NoSettings = !FileExists(Places.IniName, true);
  if (NoSettings) {
    Runner.NoteExit(seNoSettings);
    Runner.LogList.push_back("  *** " + SafeFormat(_("File \"%s\" not found!"), {Places.IniName}));
    ++Runner.ErrCount;
  }
  if (Options.ConfigList.empty()) {
    Runner.NoteExit(seNoGroup);
    Runner.LogList.push_back(
        std::string("  *** ") +
        _("No group named: \"zvstarter -force GROUP\" runs the backup group GROUP of the "
          "settings file"));
    ++Runner.ErrCount;
  }
  std::string list = NoSettings ? std::string() : Options.ConfigList;
  while (!list.empty()) {
    const std::string item = TakeNextItem(list);
    const int index = Settings.FindGroup(item);
    if (index < 0) {
      // An unknown name costs one error but does not end the run; the groups after it still get
      // their turn.
      Runner.NoteExit(seUnknownGroup);
      Runner.LogList.push_back(std::string("  *** ") + _("Unknown group: ") + item);
      ++Runner.ErrCount;
      continue;
    }
    // A copy, since Settings is const here and RunGroup is handed an object of its own.
    TTaskProperties group = Settings.Groups[index];
    Runner.LogList.push_back(GroupLogTitle(group));
    // A false result is handled as a password failure and ends the loop, so the groups still in
    // the list are not run.
    if (!Runner.RunGroup(group)) {
      Runner.NoteExit(sePassword);
      Runner.LogList.push_back("  *** " + Runner.PasswordFailure());
      // A password the user declined to give is no error; one nobody could
      // give is, and goes into the error mail.
      if (!Runner.PasswordCancelled()) ++Runner.ErrCount;
      break;
    }
  }

  // The closing lines are added before the log is written and the mail sent, so both carry them.
  // The end action comes last because a shutdown or log-off may end this process before anything
  // after it is done.
  Runner.LogList.push_back(std::string("  ==> ") + _("End") + ": " + NowText());
  const std::string endText = EndActionText(Options.LogOffMode, Options.SuspendMode);
  if (!endText.empty()) Runner.LogList.push_back("  ==> " + endText);
  if (Options.WriteLog) AppendStarterLog(Places.LogName, Runner.LogList);
  if (Settings.MailData.Enabled && Runner.ErrCount > 0)
    SendErrorMail(Settings.MailData, Places.SettingsDir, Runner.LogList, Runner.ErrCount);
  // At most one end action is performed; a log-off mode wins over a suspend mode.
  if (Options.LogOffMode != dmNone) {
    PerformLogOff(Options.LogOffMode, Hooks);
  } else if (Options.SuspendMode != smNone) {
    PerformSuspend(Options.SuspendMode, Hooks);
  }
  return true;
}
