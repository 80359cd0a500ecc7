#pragma once
// The entries of the preferences, the update windows, the utilities list
// and the date choice in the screenshot list.
#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> PrefsDialogShot(int Page);
std::unique_ptr<QWidget> AppListDialogShot();
std::unique_ptr<QWidget> UpdateDialogShot();
std::unique_ptr<QWidget> DownloadShot();
std::unique_ptr<QWidget> SelectDateDialogShot(bool Relative);
