#include "ui/common/DialogRunHost.h"

#include <unistd.h>

TDialogRunHost::TDialogRunHost()
    : progress_(std::make_unique<THeadlessProgress>(STDOUT_FILENO)), system_(std::make_unique<TSystemHooks>()) {}

TDialogRunHost::~TDialogRunHost() = default;
