#pragma once
// The planner's step host as the program uses it: today's date from the
// clock, the main program started as a process, reports to the message box
// of the running program (a window, or standard error without one) and the
// system log under the ident "ZvPlaner".
#include "programs/planner/PlanerStep.h"

class TPlanerHost : public TPlanerStepHost {
public:
  explicit TPlanerHost(std::string IniName) : iniName_(std::move(IniName)) {}
  int Today() override;
  uint32_t StartBackupProgram(const std::string& Program, const std::vector<std::string>& Args,
                              bool Wait) override;
  void Event(TEventKind Kind, uint32_t Id, const std::vector<std::string>& Strings) override;
  void Info(const std::string& Text, int Seconds) override;
  void Error(const std::string& Text) override;
  bool Confirm(const std::string& Text) override;
  bool SaveCounters(int Index, const TSchedTask& Sched, int Today, std::string& Error) override;

private:
  std::string iniName_;
};

// Names the planner in the system log; call before its first entry.
void UsePlanerSystemLog();
// The planner runs without a user session (a timer's service): it reports
// to the system log instead of asking anyone.
bool PlanerIsBatch();
