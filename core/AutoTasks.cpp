/*
 * Keeps one slot's start mode, times and alternating cycle as plain numbers in a settings section,
 * and words them for display. LoadFromIni replaces what is missing or out of range, and SaveToIni
 * writes the whole section back. After a run, SaveScheduleToIni writes just its outcome and does
 * not advance the cycle itself. Dates pass through a day number plus milliseconds, where a day
 * below kFirstValidDay means "never" for the last run and "today" for the next.
 */
#include "core/AutoTasks.h"

#include <cmath>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Day numbers count from 0001-01-01 as day 1: 1899-12-30 is day 693594,
// 9999-12-31 the last one a date-time can hold.
constexpr int64_t kDateDelta = 693594;
constexpr int64_t kFirstValidDay = 693596;  // lower numbers mean "never" or "today"
constexpr int64_t kLastValidDay = 3652059;
constexpr int64_t kDefaultBackupTime = 8 * 3600 * 1000;

TDateTime CurrentLocalTime() { return FileTimeToLocalDateTimeDef(CurrentFileTime()); }

struct TTimeStamp {
  int64_t Date = kDateDelta;
  int64_t Time = 0;  // milliseconds since midnight
};

// Rounds toward minus infinity where C++ division rounds toward zero, so moments before day 0
// still get a time of day from 0 up: -1 ms gives day -1 and 86399999 ms.
int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
  TTimeStamp Result;
  // Anything beyond the calendar (or not a number) stands for "never".
  if (!(std::fabs(Value) < kLastValidDay)) return Result;
  // Rounding the whole value before splitting it lets a time just short of midnight carry into the
  // next day, so Time stays below 86400000. 1.5 becomes 129600000 ms, thus day 693595 and 43200000
  // ms.
  const int64_t MSecs = std::llround(Value * static_cast<double>(kMSecsPerDay));
  const int64_t Days = FloorDiv(MSecs, kMSecsPerDay);
  Result.Date = Days + kDateDelta;
  Result.Time = MSecs - Days * kMSecsPerDay;
  return Result;
}

TDateTime TimeStampToDateTime(int64_t Date, int64_t Time) {
  return static_cast<TDateTime>(Date - kDateDelta) +
         static_cast<TDateTime>(Time) / static_cast<TDateTime>(kMSecsPerDay);
}

// 1 Monday ... 7 Sunday; day 0 was a Saturday.
int IsoDayOfWeek(TDateTime Value) {
  // floor keeps times before day 0 on their own day, and the added 7 lifts negative remainders.
  // Day 0 gives 5 + 1 = 6, Saturday; day 2 gives 0 + 1 = 1, Monday.
  const int64_t Day = static_cast<int64_t>(std::floor(Value));
  return static_cast<int>(((Day + 5) % 7 + 7) % 7) + 1;
}

// The number before the first ";" (the rest is a comment for people).
int64_t ReadNumber(const TUnicodeIniFile& IniFile, const std::string& Sekt,
                   const std::string& Ident, int64_t Default) {
  return GetFirstInt(IniFile.ReadString(Sekt, Ident, std::string()), U';', Default);
}

int64_t ReadInRange(const TUnicodeIniFile& IniFile, const std::string& Sekt,
                    const std::string& Ident, int64_t Default, int64_t Min, int64_t Max) {
  // An out-of-range number becomes Default, not the nearest limit: StepMode 9 loads as 0.
  // LoadFromIni relies on this before it casts to an enum.
  const int64_t Value = ReadNumber(IniFile, Sekt, Ident, Default);
  return Value < Min || Value > Max ? Default : Value;
}

void WriteNumber(TUnicodeIniFile& IniFile, const std::string& Sekt, const std::string& Ident,
                 int64_t Value, const std::string& Comment = std::string()) {
  IniFile.WriteString(Sekt, Ident, std::to_string(Value) + Comment);
}

std::string LongDayNameOf(TDateTime Value) { return FormatDateTime("dddd", Value); }

std::string NameFromPath(const std::string& Path) { return RemoveFileExt(ExtractFileName(Path)); }

void WriteCycleStep(TUnicodeIniFile& IniFile, const std::string& Sekt, const TSchedule& S) {
  // One number holds both positions: WeekZyk 2 and AktZyk 3 are stored as 2003. LoadFromIni splits
  // it at 1000, so AktZyk must stay below that.
  WriteNumber(IniFile, Sekt, "ActCycle", int64_t{S.WeekZyk} * 1000 + S.AktZyk);
}

void WriteTimes(TUnicodeIniFile& IniFile, const std::string& Sekt, TDateTime LastTime,
                TDateTime NextTime) {
  const TTimeStamp Last = DateTimeToTimeStamp(LastTime);
  WriteNumber(IniFile, Sekt, "LastDate", Last.Date < kFirstValidDay ? 0 : Last.Date,
              DateComment(LastTime));
  WriteNumber(IniFile, Sekt, "LastTime", Last.Time, " ; " + FormatDateTime("hh:nn:ss", LastTime));
  const TTimeStamp Next = DateTimeToTimeStamp(NextTime);
  // Unlike LastDate, the day is written as it is: for Reset's NextTime that is 693594, which
  // LoadFromIni reads as today. A time within the first second of the day becomes midnight.
  WriteNumber(IniFile, Sekt, "BackupDate", Next.Date, DateComment(NextTime));
  WriteNumber(IniFile, Sekt, "BackupTime", Next.Time < 1000 ? 0 : Next.Time,
              " ; " + FormatDateTime("hh:nn:ss", NextTime));
}

}  // namespace

TAutoTask::TAutoTask(const std::string& AName) : TaskName(NameFromPath(AName)), TaskPath(AName) {
  Reset();
}

void TAutoTask::Reset() {
  BuProcess = asNone;
  AutoEnd = iaDelay;
  ErrStatus = 0;
  ThPr = tpNormal;
  SchedProps.StepMode = 0;
  SchedProps.AktZyk = 1;
  SchedProps.WeekZyk = 0;
  SchedProps.NumZyk = 1;
  SchedProps.FullZyk = 0;
  SchedProps.SchedMode = smNormal;
  SchedProps.LastZyk = 1000;
  WeekDay = 127;
  RunIfMissed = true;
  LastTime = 0;
  // A third of a day is 08:00, and day 0 stands for no date, so GetScheduleDesc and LoadFromIni
  // take it as that time today.
  NextTime = 1.0 / 3;
}

void TAutoTask::LoadFromIni(const TUnicodeIniFile& IniFile, const std::string& Sekt) {
  LoadFromIni(IniFile, Sekt, CurrentLocalTime());
}

void TAutoTask::LoadFromIni(const TUnicodeIniFile& IniFile, const std::string& Sekt,
                            TDateTime Now) {
  const std::string Caption = IniFile.ReadString(Sekt, "Caption", TaskName);
  if (!Caption.empty()) TaskName = Caption;
  BuProcess = static_cast<TAutoStart>(ReadInRange(IniFile, Sekt, "Mode", asNone, asNone, asByRequest));
  AutoEnd = static_cast<TInteraction>(ReadInRange(IniFile, Sekt, "AutoEnd", iaDelay, iaPrompt, iaNone));
  ThPr = static_cast<TThreadPriority>(
      ReadInRange(IniFile, Sekt, "Priority", tpNormal, tpIdle, tpTimeCritical));
  ErrStatus = static_cast<int>(ReadInRange(IniFile, Sekt, "ErrorStatus", 0, INT32_MIN, INT32_MAX));

  // Bits 0 to 7 hold the weekday mask, 0x100 RunIfMissed, and 0x200 makes the mask count for
  // asDailyAt too, which is why BuProcess must be read before this. 895 = 512 + 256 + 127 means
  // every day with RunIfMissed true. A missing value gives 127: every day, RunIfMissed false.
  const int64_t Days = ReadInRange(IniFile, Sekt, "WeekDay", 127, 0, INT32_MAX);
  RunIfMissed = (Days & 0x100) != 0;
  // Older versions had no weekday choice for runs at a time of day.
  WeekDay = (Days & 0x200) != 0 || BuProcess != asDailyAt ? static_cast<uint32_t>(Days & 0xFF) : 127;

  const TDateTime Today = std::floor(Now);
  const int64_t LastDate = ReadInRange(IniFile, Sekt, "LastDate", 0, INT64_MIN, kLastValidDay);
  const int64_t LastMSecs = ReadInRange(IniFile, Sekt, "LastTime", 0, 0, kMSecsPerDay - 1);
  LastTime = LastDate < kFirstValidDay ? 0 : TimeStampToDateTime(LastDate, LastMSecs);
  // A last run in the future comes from a clock that was wrong; believing it
  // would hold back the next run.
  if (LastTime > Today + 1) LastTime = 0;

  const int64_t TodayNumber = static_cast<int64_t>(Today) + kDateDelta;
  // A missing day and one below kFirstValidDay both end as today, the first through the default,
  // the second through the choice below.
  const int64_t BackupDate =
      ReadInRange(IniFile, Sekt, "BackupDate", TodayNumber, INT64_MIN, kLastValidDay);
  const int64_t BackupMSecs =
      ReadInRange(IniFile, Sekt, "BackupTime", kDefaultBackupTime, 0, kMSecsPerDay - 1);
  NextTime = BackupDate < kFirstValidDay
                 ? Today + static_cast<TDateTime>(BackupMSecs) / static_cast<TDateTime>(kMSecsPerDay)
                 : TimeStampToDateTime(BackupDate, BackupMSecs);

  TSchedule& S = SchedProps;
  S.StepMode = static_cast<int>(ReadInRange(IniFile, Sekt, "StepMode", 0, 0, 3));
  // The full-backup weekday sits in the thousands, the steps below: 3014 in StepMode 1 is FullZyk
  // 3, Thursday, and 14 steps. In other modes the remainder drops the 3 first.
  int64_t Cycles = ReadInRange(IniFile, Sekt, "Cycles", 1, 1, INT32_MAX);
  // Only a daily change keeps the weekday of its full backup.
  if (S.StepMode != 1) Cycles %= 1000;
  S.FullZyk = Cycles > 1000 ? static_cast<int>(Cycles / 1000) : 0;
  S.NumZyk = static_cast<int>(Cycles > 1000 ? Cycles % 1000 : Cycles);
  // A cycle of no steps has no position to run.
  if (S.NumZyk < 1) {
    S.FullZyk = 0;
    S.NumZyk = 1;
  }
  // Split as WriteCycleStep packs it: 2003 gives WeekZyk 2 and AktZyk 3, while 5 gives week 0 and
  // step 5.
  const int64_t Step = ReadInRange(IniFile, Sekt, "ActCycle", 1, 0, INT32_MAX);
  S.WeekZyk = Step > 1000 ? static_cast<int>(Step / 1000) : 0;
  S.AktZyk = static_cast<int>(Step > 1000 ? Step % 1000 : Step);
  S.SchedMode = static_cast<TSchedMode>(ReadInRange(IniFile, Sekt, "SchedMode", smNormal, smNormal, smIncr2));
  S.LastZyk = static_cast<int>(ReadInRange(IniFile, Sekt, "LastCycle", 1000, INT32_MIN, INT32_MAX));
}

void TAutoTask::SaveToIni(TUnicodeIniFile& IniFile, const std::string& Sekt) {
  // An empty slot resets the object too, not just the section, so this must come before any value
  // is written.
  if (TaskPath.empty()) {
    Reset();
    TaskName.clear();
  }
  IniFile.EraseSectionValues(Sekt);
  const TSchedule& S = SchedProps;
  IniFile.WriteString(Sekt, "Name", TaskPath);
  IniFile.WriteString(Sekt, "Caption", TaskName);
  WriteNumber(IniFile, Sekt, "Mode", BuProcess);
  WriteNumber(IniFile, Sekt, "AutoEnd", AutoEnd);
  WriteNumber(IniFile, Sekt, "Priority", ThPr);
  WriteNumber(IniFile, Sekt, "ErrorStatus", ErrStatus);
  WriteNumber(IniFile, Sekt, "StepMode", S.StepMode);
  WriteNumber(IniFile, Sekt, "Cycles", int64_t{S.FullZyk} * 1000 + S.NumZyk);
  WriteCycleStep(IniFile, Sekt, S);
  WriteNumber(IniFile, Sekt, "SchedMode", S.SchedMode);
  WriteNumber(IniFile, Sekt, "LastCycle", S.LastZyk);
  // 0x200 always goes along, telling LoadFromIni to use the stored mask even for asDailyAt.
  WriteNumber(IniFile, Sekt, "WeekDay", (WeekDay & 0xFF) + 0x200 + (RunIfMissed ? 0x100 : 0));
  WriteTimes(IniFile, Sekt, LastTime, NextTime);
}

void TAutoTask::SaveScheduleToIni(TUnicodeIniFile& IniFile, const std::string& Sekt,
                                  int ExitCode, bool BuSucceeded) {
  ErrStatus = ExitCode;
  WriteNumber(IniFile, Sekt, "ErrorStatus", ErrStatus);
  // After a failed run only the exit code changes; the cycle position and times stay as they were
  // in the section.
  if (!BuSucceeded) return;
  WriteCycleStep(IniFile, Sekt, SchedProps);
  WriteNumber(IniFile, Sekt, "LastCycle", SchedProps.LastZyk);
  WriteTimes(IniFile, Sekt, LastTime, NextTime);
}

bool TAutoTask::WeekdayInSchedule(TDateTime Value) const {
  // Wednesday is day 3 and tests bit 2, value 4. Value needs a real date: a bare time of day
  // counts as the Saturday of day 0.
  return (WeekDay & (1u << (IsoDayOfWeek(Value) - 1))) != 0;
}

std::string TAutoTask::GetScheduleDesc() const { return GetScheduleDesc(CurrentLocalTime()); }

std::string TAutoTask::GetScheduleDesc(TDateTime Now) const {
  if (TaskPath.empty()) return {};
  // A next start without a date (the new-task wizard's time of day) is
  // today's, as the settings file's reader takes it; its own day would be
  // the Saturday the calendar's count begins with.
  const TTimeStamp Stamp = DateTimeToTimeStamp(NextTime);
  const TDateTime Next =
      Stamp.Date < kFirstValidDay
          ? std::floor(Now) + static_cast<TDateTime>(Stamp.Time) / static_cast<TDateTime>(kMSecsPerDay)
          : NextTime;
  const std::string Time = FormatDateTime(TimeFormat, Next);
  // Only the weekday counts: a slot planned for next week's Tuesday shows
  // "today" on a Tuesday, as it will run when its time of day comes.
  const bool Today = IsoDayOfWeek(Next) == IsoDayOfWeek(Now);
  // Only asDailyAt and asWeekDay have their own wording for today; asWeekly names the weekday even
  // then, and asDaily says tomorrow whatever NextTime holds.
  switch (BuProcess) {
    case asLogon:
      return _("At next login");
    case asDaily:
      return _("Tomorrow at login");
    case asDailyAt:
      if (Today) return _("Today at ") + Time;
      return SafeFormat(_("Next %s at %s"), {LongDayNameOf(Next), Time});
    case asLogoff:
      return SafeFormat(_("At logout not before %s"), {Time});
    case asWeekly:
      return _("At first login on ") + LongDayNameOf(Next);
    case asWeekDay:
      if (Today) return _("Today at next logout");
      return _("At first logout on ") + LongDayNameOf(Next);
    case asByRequest:
      return _("By request");
    default:
      return _("Deactivated");
  }
}

// Names the chosen weekdays where GetScheduleDesc names the next start. Just the time of day of
// NextTime is used, so a value without a date needs no replacement.
std::string TAutoTask::GetStartModeText() const {
  const std::string Time = FormatDateTime(TimeFormat, NextTime);
  const std::string Days = WeekDaysText(static_cast<int>(WeekDay));
  switch (BuProcess) {
    case asLogon:
      return _("Always at login");
    case asDaily:
      return _("Once per day at login");
    case asDailyAt:
      return SafeFormat(_("At %s on %s"), {Time, Days});
    case asLogoff:
      return SafeFormat(_("At logout not before %s"), {Time});
    case asWeekly:
      return _("At first login on ") + Days;
    case asWeekDay:
      return _("At first logout on ") + Days;
    case asByRequest:
      return _("By request");
    default:
      return _("Deactivated");
  }
}

std::string TAutoTask::GetScheduleInfo() const {
  const TSchedule& S = SchedProps;
  if (S.StepMode == 0) return _("No schedule configured!");
  std::string ModeText = _("As defined in task");
  if (S.SchedMode == smDiff || S.SchedMode == smDiff2) ModeText = _("As in task + Differential");
  if (S.SchedMode == smIncr || S.SchedMode == smIncr2) ModeText = _("As in task + Incremental");
  const std::string Head = _("Mode: ") + ModeText + "\r\n";
  const bool Halved = S.SchedMode == smDiff2 || S.SchedMode == smIncr2;

  // Here AktZyk is a weekday number and WeekZyk counts weeks from 0: with NumZyk 14, AktZyk 3 and
  // WeekZyk 1 the step is Wednesday of the 2nd week. Cycles in smNormal or not of whole weeks take
  // the counted form further down.
  if (S.SchedMode != smNormal && S.StepMode == 1 && S.NumZyk % 7 == 0) {
    int Weeks = S.NumZyk / 7;
    std::string Step = ShortDayName(S.AktZyk);
    if (S.NumZyk > 7) Step += ", " + OrdinalText(S.WeekZyk + 1) + _("week");
    // In the modes that run each step twice, 14 steps hold 7 different ones, so the full backup
    // falls on each such weekday; with smDiff it is each 2nd one. NumZyk 7 halves to 0 and reads
    // like 1. The cycle length in the text stays unhalved.
    if (Halved) Weeks /= 2;
    const std::string Each = _("each") + std::string(" ");
    const std::string FullDay = Weeks > 1 ? Each + OrdinalText(Weeks) + LongDayName(S.FullZyk + 1)
                                          : Each + LongDayName(S.FullZyk + 1);
    return Head + SafeFormat(_("Daily - %u-week cycle\r\nFull on %s"), {S.NumZyk / 7, FullDay}) +
           "\r\n" + SafeFormat(_("Current step: %s"), {Step});
  }

  std::string Pattern;
  switch (S.StepMode) {
    case 2:
      Pattern = _("Daily - weekly change (%s weeks)") + std::string("\r\n") +
                _("Current step: %s") + " " + _("week");
      break;
    case 3:
      Pattern = _("Weekly change (%s weeks)") + std::string("\r\n") + _("Current step: %s") +
                _("week");
      break;
    default:
      Pattern = _("Daily change (%s days)") + std::string("\r\n") + _("Current step: %s") +
                _("day");
      break;
  }
  // Depends on smDiff2 and smIncr2 coming last in the enum: 14 stored steps read "14" for smIncr
  // and "2x7" for smIncr2.
  const std::string Count =
      S.SchedMode < smDiff2 ? std::to_string(S.NumZyk) : "2x" + std::to_string(S.NumZyk / 2);
  return Head + SafeFormat(Pattern, {Count, OrdinalText(S.AktZyk)});
}

std::string TAutoTask::GetAltSchedDesc() const {
  const TSchedule& S = SchedProps;
  if (S.StepMode < 1) return {};
  static constexpr const char* kStepCodes[] = {"D", "DW", "W"};
  static constexpr const char* kModeCodes[] = {"", "D", "I", "D2", "I2"};
  // StepMode counts from 1, hence the - 1, while kModeCodes is indexed by the enum value and must
  // keep its order. NumZyk goes in unhalved: StepMode 2, 8 steps and smDiff2 give "DW8-D2".
  std::string Result = S.StepMode <= 3 ? kStepCodes[S.StepMode - 1] : "";
  Result += std::to_string(S.NumZyk);
  if (S.SchedMode != smNormal && S.SchedMode <= smIncr2) {
    Result += "-";
    Result += kModeCodes[S.SchedMode];
  }
  return Result;
}
