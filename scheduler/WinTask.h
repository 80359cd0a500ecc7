#pragma once
// Task definitions of the scheduler: who runs a task, what it starts, when,
// and under which conditions. A definition is held in memory as the task
// XML describes it (durations and times stay ISO 8601 texts); the wrappers
// convert on every access, so a read right after a write returns what the
// definition holds. The store (TaskStore.h) keeps one XML file per task.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ThreadPriority.h"
#include "scheduler/TaskXml.h"
#include "scheduler/WinTaskTime.h"

enum TWinTaskTriggerType {
  ttEvent,
  ttTime,
  ttDaily,
  ttWeekly,
  ttMonthly,
  ttMonthlyDow,
  ttIdle,
  ttRegistration,
  ttBoot,
  ttLogon,
  ttSessionStateChange,
  ttCustom
};

// The number a trigger type is written as, and back (11 is the session
// state kind; unknown numbers read as ttCustom).
int TriggerTypeValue(TWinTaskTriggerType Type);
TWinTaskTriggerType TriggerTypeFromValue(int Value);
std::string TriggerTypeText(TWinTaskTriggerType Type);

enum TWinTaskActionType { taExec, taCom, taMail, taMessage };
enum TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
enum TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };

// This system always offers the newest level.
TWinTaskCompatibility CurrentCompatibility();
std::string CompatibilityText(TWinTaskCompatibility Value);
// Task priority 0 (highest) to 10 and back.
int PriorityValue(TThreadPriority Priority);
TThreadPriority PriorityFromValue(int Value);

// What a trigger holds, as stored.
struct TTriggerData {
  int Type = 1;  // TriggerTypeValue
  std::string Id;
  bool Enabled = true;
  std::string StartBoundary, EndBoundary, ExecutionTimeLimit;
  std::string Interval, Duration;  // repetition pattern
  bool StopAtDurationEnd = false;
  std::string RandomDelay, Delay;
  uint16_t DaysInterval = 1;
  uint16_t WeeksInterval = 1;
  uint16_t DaysOfWeek = 0;
  uint32_t DaysOfMonth = 0;
  uint16_t MonthsOfYear = 0;
  uint16_t WeeksOfMonth = 0;
  bool RunOnLastDayOfMonth = false;
  bool RunOnLastWeekOfMonth = false;
  std::string UserId;        // logon
  std::string Subscription;  // event
};

class TWinTaskTrigger {
public:
  TWinTaskTrigger() = default;
  explicit TWinTaskTrigger(const TTriggerData& Data);

  const TTriggerData& Data() const { return data_; }
  TWinTaskTriggerType TriggerType() const { return TriggerTypeFromValue(data_.Type); }
  std::string TriggerTypeAsString() const { return TriggerTypeText(TriggerType()); }
  // The one-line text shown in task lists.
  std::string TriggerString() const;
  void SetToDefault(const std::string& UserId);

  bool UseTimeZone = false;

  std::string Id() const { return data_.Id; }
  void SetId(const std::string& Value) { data_.Id = Value; }
  bool Enabled() const { return data_.Enabled; }
  void SetEnabled(bool Value) { data_.Enabled = Value; }
  TDateTime StartTime() const { return IsoToDateTime(data_.StartBoundary); }
  void SetStartTime(TDateTime Value) { data_.StartBoundary = DateTimeToIso(Value, UseTimeZone); }
  TDateTime EndTime() const { return IsoToDateTime(data_.EndBoundary); }
  void SetEndTime(TDateTime Value) { data_.EndBoundary = DateTimeToIso(Value, UseTimeZone); }
  uint32_t ExecutionTimeLimit() const { return IsoDurationToSeconds(data_.ExecutionTimeLimit); }
  void SetExecutionTimeLimit(uint32_t S) { data_.ExecutionTimeLimit = SecondsToIsoDuration(S); }
  uint32_t Interval() const { return IsoDurationToSeconds(data_.Interval); }
  void SetInterval(uint32_t S) { data_.Interval = SecondsToIsoDuration(S); }
  uint32_t Duration() const { return IsoDurationToSeconds(data_.Duration); }
  void SetDuration(uint32_t S) { data_.Duration = SecondsToIsoDuration(S); }
  bool StopAtDurationEnd() const { return data_.StopAtDurationEnd; }
  void SetStopAtDurationEnd(bool Value) { data_.StopAtDurationEnd = Value; }

  // Kind-specific values: 0, false or empty on another kind, where writing
  // them does nothing.
  uint16_t DaysOfWeek() const;
  void SetDaysOfWeek(int Value);
  uint16_t WeeksInterval() const;
  void SetWeeksInterval(int Value);
  uint32_t DaysOfMonth() const;
  void SetDaysOfMonth(int32_t Value);
  uint16_t DaysInterval() const;
  void SetDaysInterval(int Value);
  // Bit 4 is the last week of the month.
  uint16_t WeeksOfMonth() const;
  void SetWeeksOfMonth(int Value);
  uint16_t MonthsOfYear() const;
  void SetMonthsOfYear(int Value);
  bool RunOnLastDayOfMonth() const;
  void SetRunOnLastDayOfMonth(bool Value);
  bool RunOnLastWeekOfMonth() const;
  void SetRunOnLastWeekOfMonth(bool Value);
  uint32_t RandomDelay() const;
  void SetRandomDelay(uint32_t Seconds);
  uint32_t Delay() const;
  void SetDelay(uint32_t Seconds);
  std::string LogonUserId() const;
  void SetLogonUserId(const std::string& Value);
  std::string Subscription() const;
  void SetSubscription(const std::string& Value);

private:
  bool Is(std::initializer_list<TWinTaskTriggerType> Kinds) const;
  TTriggerData data_;
};

struct TActionData {
  int Type = 0;  // 0 exec, 5 handler, 6 mail, 7 message
  std::string Id, Path, Arguments, WorkingDirectory;
  // What a handler, mail or message action holds, kept as read so that a
  // task file written back loses none of it; such actions are not run here.
  std::vector<TXmlNode> Body;
};

class TWinTaskAction {
public:
  TWinTaskAction() = default;
  explicit TWinTaskAction(const TActionData& Data) : data_(Data) {}
  const TActionData& Data() const { return data_; }
  TWinTaskActionType ActionType() const;
  std::string ActionTypeAsString() const;
  std::string Id() const { return data_.Id; }
  void SetId(const std::string& Value) { data_.Id = Value; }
  // The program actions' data; std::logic_error on another kind of action.
  std::string GetPath() const;
  void SetPath(const std::string& Value);
  std::string GetArguments() const;
  void SetArguments(const std::string& Value);
  std::string GetWorkingDirectory() const;
  void SetWorkingDirectory(const std::string& Value);

private:
  void CheckExec() const;
  TActionData data_;
};

// Enclosing double quotes removed, doubled ones inside made single.
std::string DequotePath(const std::string& Text);

struct TSettingsData {
  bool AllowDemandStart = true;
  bool AllowHardTerminate = true;
  int Compatibility = 4;
  std::string DeleteExpiredTaskAfter;
  bool DisallowOnBatteries = true;
  std::string ExecutionTimeLimit = "PT72H";
  bool Hidden = false;
  int MultipleInstances = 2;
  int Priority = 7;
  uint32_t RestartCount = 0;
  std::string RestartInterval;
  bool RunIfMissed = false;
  bool RunOnlyIfIdle = false;
  bool RunOnlyIfNetwork = false;
  bool StopOnBatteries = true;
  bool WakeToRun = false;
  bool Enabled = true;
  std::string IdleDuration = "PT10M", WaitTimeout = "PT1H";
  bool StopOnIdleEnd = true;
  bool RestartOnIdle = false;
};

struct TPrincipalData {
  std::string Id = "Author", DisplayName, UserId, GroupId;
  int LogonType = 3;
  bool HighestRunLevel = false;
};

struct TRegistrationData {
  std::string Author, Description, Documentation, Date;
};

class TWinTask {
public:
  TWinTask();

  // Registration info.
  TRegistrationData Registration;
  TPrincipalData Principal;
  TSettingsData Settings;
  std::string UserData;  // "Data": how the suite recognises its own tasks

  TDateTime Date() const { return IsoToDateTime(Registration.Date); }
  void SetDate(TDateTime Value) { Registration.Date = DateTimeToIso(Value, false); }
  std::string DateAsString() const { return DateTimeToText(Date()); }
  TLogonType LogonType() const;
  void SetLogonType(TLogonType Value) { Principal.LogonType = Value; }
  TWinTaskCompatibility Compatibility() const;
  void SetCompatibility(TWinTaskCompatibility Value) { Settings.Compatibility = Value; }
  std::string CompatibilityAsString() const { return CompatibilityText(Compatibility()); }
  TMultipleInstances MultipleInstances() const;
  TThreadPriority Priority() const { return PriorityFromValue(Settings.Priority); }
  void SetPriority(TThreadPriority Value) { Settings.Priority = PriorityValue(Value); }
  // Hours; -1 when expired tasks are kept.
  int DeleteExpiredTaskAfter() const;
  void SetDeleteExpiredTaskAfter(int Hours);
  uint32_t ExecutionTimeLimitHours() const;
  void SetExecutionTimeLimitHours(uint32_t Hours);
  uint32_t RestartIntervalMinutes() const;
  void SetRestartIntervalMinutes(uint32_t Minutes);

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  int TriggerCount() const { return static_cast<int>(triggers_.size()); }
  TWinTaskAction& Actions(int Index) { return actions_.at(Index); }
  const TWinTaskAction& Actions(int Index) const { return actions_.at(Index); }
  TWinTaskTrigger& Triggers(int Index) { return triggers_.at(Index); }
  const TWinTaskTrigger& Triggers(int Index) const { return triggers_.at(Index); }
  int SelectedAction() const { return selected_; }

  TWinTaskAction& NewAction(TWinTaskActionType Type);
  bool DeleteAction(int Index);
  TWinTaskTrigger& NewTrigger(TWinTaskTriggerType Type);
  TWinTaskTrigger& AddTrigger(const TTriggerData& Data);
  TWinTaskAction& AddAction(const TActionData& Data);
  bool DeleteTrigger(int Index);
  void ClearTriggers() { triggers_.clear(); }
  // The first program action whose path ends with AppFilter (any case).
  int IndexOfApp(const std::string& AppFilter);
  int IndexOfNextExecAction(int FromIndex);

  // The whole definition as task XML, and back; SetXmlText leaves the
  // definition as it was and gives false with Error set on a text it cannot
  // read.
  std::string GetXmlText() const;
  bool SetXmlText(const std::string& Xml, std::string& Error);

private:
  std::vector<TWinTaskAction> actions_;
  std::vector<TWinTaskTrigger> triggers_;
  int selected_ = -1;
};
