#pragma once
// The scheduled-task wizard's pages and the scheduler's small dialogs for
// the screenshot list.
#include <QWidget>
#include <memory>

#include "scheduler/SchedulePages.h"

// Page: 0 the program page, 1 the schedule page of Kind, 2 the account page.
std::unique_ptr<QWidget> TaskScheduleShot(int Page, int Kind);
std::unique_ptr<QWidget> SelectSchedTaskShot();
std::unique_ptr<QWidget> AdvancedScheduleShot();
std::unique_ptr<QWidget> ErrorActionShot();
std::unique_ptr<QWidget> StarterOptionsShot();
