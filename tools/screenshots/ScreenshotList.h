#pragma once
// The windows the screenshot tool renders, each in a state that shows its
// controls: one entry per window state, named <Class> or <Class>-<state>.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct TScreenshot {
  const char* Name;
  std::function<std::unique_ptr<QWidget>()> Make;
};

const std::vector<TScreenshot>& Screenshots();
