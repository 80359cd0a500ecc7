#pragma once
// The windows of zvmailbackup for the screenshot list: the main window on
// each of its option pages and the profile choice.
#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> MailBackupFormShot(int Page);
std::unique_ptr<QWidget> SelectProfileShot();
