/*
 * Builds the mail backup windows with invented profiles and options, ready to be photographed.
 * Both entry points draw on the same three sample profiles; the main window gets its own program
 * state, while the profile choice uses a list shared by its calls.
 */
#include "tools/screenshots/MailBackupShots.h"

#include <QTabWidget>

#include "programs/mail_backup/MailBackup.h"
#include "programs/mail_backup/ui/MailBackupForm.h"
#include "programs/mail_backup/ui/SelectProfileDlg.h"

namespace {

void AddSampleProfiles(TProfileList& List) {
  List.AddProfile("default-release", "Profiles/x8k2qf1d.default-release",
                  "/home/anna/.thunderbird/Profiles/x8k2qf1d.default-release", true, true);
  List.AddProfile("Work mail", "/media/anna/Data/Mail/work.profile",
                  "/media/anna/Data/Mail/work.profile", false, false);
  List.AddProfile("Club newsletter", "Profiles/c2l7news.club", 
                  "/home/anna/.thunderbird/Profiles/c2l7news.club", true, false);
  List.SetDefault("default-release");
}

// The window refers to the program's state, which the picture's window
// keeps (constructed before the window itself).
struct TMailShotState {
  // Host must stay declared before App, because App is constructed with a reference to it.
  THeadlessMailBackupHost Host;
  TMailBackup App{Host};
  TMailShotState() {
    AddSampleProfiles(App.Profiles);
    App.MailProfile = "default-release";
    App.MailDir = "/home/anna/.thunderbird/Profiles/x8k2qf1d.default-release";
    App.SetDestDir("/media/anna/Backup disk/Thunderbird/%date%");
    App.BuTaskName = "/home/anna/Documents/Zembra/tb-default-release.buj";
    App.Options.Encrypt = true;
    App.Options.FixPassword = true;
    App.Options.LogOption = 1;
    App.Options.Sync = true;
    App.Options.UseRecycler = true;
    App.Options.MailMode = mmError;
  }
};

// The state is listed first among the bases, so it exists before the form receives App and is
// destroyed only after the form.
class TMailShotForm : private TMailShotState, public zvmailbackup::TMainForm {
public:
  explicit TMailShotForm(int Page) : zvmailbackup::TMainForm(TMailShotState::App, zvmailbackup::DefaultMailBackupSeams()) {
    Prepare();
    findChild<QTabWidget*>("pcOptions")->setCurrentIndex(Page);
  }
};

}  // namespace

std::unique_ptr<QWidget> MailBackupFormShot(int Page) {
  return std::make_unique<TMailShotForm>(Page);
}

std::unique_ptr<QWidget> SelectProfileShot() {
  // Static, so the list outlives the returned dialog; the count check keeps a second call from
  // adding the profiles again.
  static TProfileList List;
  if (List.Count() == 0) AddSampleProfiles(List);
  auto Dialog = std::make_unique<TSelectProfileDialog>();
  Dialog->Prepare(List, "Work mail");
  return Dialog;
}
