#pragma once
// The restore, verify and cleanup windows for the screenshot list.
#include <QWidget>
#include <memory>
#include <string>

// Kind: "restore", "restore-zip", "restore-ftp", "verify", "verify-zip",
// "cleanup", "cleanup-copies".
std::unique_ptr<QWidget> TaskDialogShot(const std::string& Kind);
