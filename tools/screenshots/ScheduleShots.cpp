// The wizard on each of its steps with a destination, three folders, a zip
// method and a daily start; the schedules page with three slots in use.
#include "tools/screenshots/ScheduleShots.h"

#include <QVBoxLayout>

#include "app/logic/AutoBackups.h"
#include "ui/editor/Wizard.h"
#include "ui/main/SchedulesPage.h"

namespace {

// The page works on slots its owner keeps: the picture's holder keeps them.
class TSchedulesHolder : public QWidget {
public:
  TSchedulesHolder() {
    setObjectName(QStringLiteral("TSchedulesPage"));
    const char* Tasks[] = {"/home/anna/Zembra/Documents daily.buj", "/home/anna/Zembra/Photos weekly.buj",
                           "/home/anna/Zembra/Projects on logoff.buj"};
    const TAutoStart Modes[] = {asDailyAt, asWeekly, asLogoff};
    for (int i = 0; i < 3; ++i) {
      TAutoTask& Slot = Auto.AutoTasks[static_cast<size_t>(i == 2 ? 4 : i)];
      Slot = TAutoTask(Tasks[i]);
      Slot.BuProcess = Modes[i];
      Slot.NextTime = 45600.75 + i;
      Slot.WeekDay = i == 1 ? 0x10 : 0x1F;
      Slot.LastTime = i == 0 ? 45599.75 : 0;
      Slot.ErrStatus = i == 1 ? 2 : 0;
    }
    TSchedulesPage::TLinks Links;
    Links.Now = [] { return 45600.5; };
    auto* Page = new TSchedulesPage(Auto, Links, this);
    Page->setObjectName(QStringLiteral("paSchedules"));
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Page);
    Page->ShowAutoBackups(0);
    resize(780, 640);
  }

private:
  TAutoBackups Auto;
};

}  // namespace

std::unique_ptr<QWidget> WizardShot(int Step) {
  auto Wizard = std::make_unique<TWizardDialog>();
  TWizardDialog::TLinks Links;
  Links.GetFreeAutoTask = [] { return 2; };
  Wizard->SetLinks(Links);
  TBackupTask BuTa;
  BuTa.TargetDir = "/media/anna/Backup disk/Zembra";
  Wizard->Prepare(BuTa);
  for (const char* Folder : {"/home/anna/Documents", "/home/anna/Pictures/Holiday photos", "/home/anna/Projects"})
    Wizard->AddDirectory(Folder);
  Wizard->ShowStep(Step);
  return Wizard;
}

std::unique_ptr<QWidget> SchedulesPageShot() { return std::make_unique<TSchedulesHolder>(); }
