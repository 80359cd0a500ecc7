#pragma once
// The main window's entries of the screenshot list.
#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> MainWindowShot();
// The window on another page: "schedules", "scheduler", "restore", "verify", "cleanup".
std::unique_ptr<QWidget> MainWindowPageShot(const char* Page);
// The notification area's menu with its submenus "Shutdown" and "Utilities".
std::unique_ptr<QWidget> MainTrayMenuShot();
std::unique_ptr<QWidget> StartDialogShot();
std::unique_ptr<QWidget> StartImmDialogShot();
std::unique_ptr<QWidget> ShowInfoDialogShot();
std::unique_ptr<QWidget> StartScreenShot();
