#pragma once
// ZvRestore's windows for the screenshot list.
#include <QWidget>
#include <memory>
#include <string>

// Kind: "directory", "files", "schedule", "zip", "details", "details-open".
std::unique_ptr<QWidget> RestoreToolShot(const std::string& Kind, const std::string& SampleFolder);
