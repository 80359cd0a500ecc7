#pragma once
// The new-task wizard's steps and the page "Backup schedules" for the
// screenshot list.
#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> WizardShot(int Step);
std::unique_ptr<QWidget> SchedulesPageShot();
