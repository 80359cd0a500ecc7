#pragma once
// The main window's entries of the screenshot list.
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QMenu;

std::unique_ptr<QWidget> MainWindowShot();
// The window on another page: "schedules", "scheduler", "restore", "verify", "cleanup".
std::unique_ptr<QWidget> MainWindowPageShot(const char* Page);
// The notification area's menu with its submenus "Shutdown" and "Utilities".
std::unique_ptr<QWidget> MainTrayMenuShot();
// Menus laid side by side into a window for their picture (a menu shows
// only while open); Window, which owns their entries, goes with it.
std::unique_ptr<QWidget> MenusSideBySide(std::unique_ptr<QWidget> Window, const QString& Title,
                                         const std::vector<std::pair<const char*, QMenu*>>& Menus);
std::unique_ptr<QWidget> StartDialogShot();
std::unique_ptr<QWidget> StartImmDialogShot();
std::unique_ptr<QWidget> ShowInfoDialogShot();
std::unique_ptr<QWidget> StartScreenShot();
