/*
 * Builds the short translated texts that windows, logs and mails share, the command-line pieces,
 * and a few decisions on option values. The functions are independent of each other apart from
 * small reuse, such as SizeToText inside CopyProgressText. Size units, log mode and date formats
 * are read from the program-wide settings at the time of the call, so a changed setting shows in
 * the next text. DirectoryErrorText and OperationText return patterns whose "%s" the caller still
 * has to fill.
 */
#include "core/DisplayTexts.h"

#include <string_view>

#include "core/ErrorTexts.h"
#include "core/NumberUtils.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"

namespace {

// 2000-01-01 and 2500-01-01 as date-times.
constexpr TDateTime kYear2000 = 36526.0;
// Date-times count days from 1899-12-30, so 1 is 1899-12-31. This limit is exclusive:
// TimestampText already rejects 2500-01-01 itself.
constexpr TDateTime kYear2500 = 219148.0;

}  // namespace

// ---- Sizes, times and counts ----

std::string SizeToText(bool DropZeroDecimals, int64_t Size) {
  return FormatByteSize(ZvSettings.LogSettings.DecimalSizes, DropZeroDecimals, 0, Size);
}

std::string TimestampText(TDateTime Value) {
  // Written as a negated range because a NaN fails every comparison: this way it is reported as
  // invalid instead of reaching FormatDateTime. The two functions below use the same form.
  if (!(Value >= 1 && Value < kYear2500)) return _("Invalid timestamp");
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

std::string DateTimeShortText(TDateTime Value) {
  if (!(Value >= kYear2000)) return {};
  return FormatDateTime(DateFormat + " " + TimeFormat, Value);
}

std::string DateComment(TDateTime Value) {
  if (!(Value > 0)) return {};
  return " ; " + FormatDateTime("yyyy-mm-dd", Value);
}

std::string WeekDaysText(int Mask) {
  std::string Result;
  // Bits above 6 are ignored, and ShortDayName counts from 1 for Monday, hence Bit + 1. Mask 0x15
  // (bits 0, 2 and 4) lists Monday, Wednesday and Friday; mask 0 gives an empty text.
  for (int Bit = 0; Bit < 7; ++Bit) {
    if ((Mask & (1 << Bit)) == 0) continue;
    if (!Result.empty()) Result += ',';
    Result += ShortDayName(Bit + 1);
  }
  return Result;
}

std::string CopyProgressText(int64_t FilesDone, int64_t FilesTotal, int64_t BytesDone,
                             int64_t BytesTotal) {
  const std::string Pattern = _("%u of %u files copied (%s of %s)");
  const std::string Done = SizeToText(false, BytesDone);
  const std::string Total = SizeToText(false, BytesTotal);
  if (FilesDone <= 9999 && FilesTotal <= 9999)
    return SafeFormat(Pattern, {FilesDone, FilesTotal, Done, Total});
  // One count above 9999 switches both to the grouped form: 40 of 12000 reads "40 of 12,000" where
  // the locale groups with a comma. The ".0" matters, since "%n" alone would print two decimals.
  return SafeFormat(ReplaceAllText(Pattern, "%u", "%.0n"),
                    {static_cast<double>(FilesDone), static_cast<double>(FilesTotal), Done, Total});
}

std::string FileCountText(int64_t Count, bool Parentheses) {
  const std::string Text = CountText(_("No files"), _("1 file"), _("%u files"), Count, true);
  if (!Parentheses) return Text;
  return " (" + Text + ")";
}

std::string FolderCountWords(const std::string& Name, int64_t Files, int64_t FilesBelow, bool HasFolders) {
  std::string Words = Name + ", " + FileCountText(Files, false);
  if (HasFolders)
    Words += ", " + CountText(_("no files in its folders"), _("1 file in its folders"), _("%u files in its folders"),
                              FilesBelow, true);
  return Words;
}

std::string OrdinalText(int64_t N) {
  if (N == 0) return _("no ");
  const int64_t Abs = N < 0 ? -N : N;
  const int64_t LastTwo = Abs % 100;
  const char* Suffix = _("th ");
  // 11, 12 and 13 keep "th" in any hundred: 112 leaves 12 and stays "112th ", while 122 leaves 22
  // and goes on to its last digit for "122nd ".
  if (LastTwo < 11 || LastTwo > 13) {
    switch (Abs % 10) {
      case 1: Suffix = _("st "); break;
      case 2: Suffix = _("nd "); break;
      case 3: Suffix = _("rd "); break;
      default: break;
    }
  }
  return std::to_string(N) + Suffix;
}

int CompareDateTimeText(const std::string& First, const std::string& Second) {
  TDateTime A = 0;
  TDateTime B = 0;
  // An unreadable text is set back to 0 whatever the parser left in A, so two unreadable texts
  // compare equal and either one sorts before a date after day 0.
  if (!TryStrToDateTime(First, A)) A = 0;
  if (!TryStrToDateTime(Second, B)) B = 0;
  if (A < B) return -1;
  if (A > B) return 1;
  return 0;
}

// ---- Task states and copy steps ----

std::string BackupStatusText(int Status) {
  const char* Text;
  switch (Status) {
    case 1: Text = _("Task not found"); break;
    case 2: Text = _("Destination path not found"); break;
    case 3: Text = _("Source directory not found"); break;
    case 4: Text = _("Errors during backup"); break;
    case 5: Text = _("The backup was aborted by the user or due to an error"); break;
    case 6: Text = _("Invalid task configuration"); break;
    // Status 0 lands here too, so a caller must not ask for a text after a run that went well.
    default: Text = _("Unexpected error"); break;
  }
  return std::string(Text) + "!";
}

std::string DirectoryErrorText(uint32_t Code) {
  if (Code == 2 || Code == 3) return _("Directory \"%s\" not found!");
  return _("Error accessing directory: \"%s\"");
}

std::string OperationText(bool Restore, bool Compressed, bool Encrypted) {
  const std::string Packing = Restore ? _("uncompressing") : _("compressing");
  const std::string Crypting = Restore ? _("decrypting") : _("encrypting");
  std::string Step;
  if (Compressed && Encrypted) {
    Step = Packing + _(" and ") + Crypting;
  } else if (Compressed) {
    Step = Packing;
  } else if (Encrypted) {
    Step = Crypting;
  } else {
    Step = _("copying");
  }
  // The capital is set after joining, so only the first word gets it: a restore with both flags
  // starts "Uncompressing and decrypting of".
  return UpperFirstChar(Step) + " " + _("of \"%s\" (%s) to \"%s\"");
}

std::string FilterDescription(const TTextFilter& Filter) {
  if (Filter.Mode() == fmOff) return _("All files");
  const std::string Pattern = Filter.Mode() == fmInclude ? _("only %s") : _("all except %s");
  // The filter goes in as an argument, so a "%" inside it is shown as it stands.
  const std::string Text = SafeFormat(Pattern, {Filter.GetFilter()});
  return Filter.Regular() ? "RE: " + Text : Text;
}

std::string ExtensionDisplayText(const std::string& Ext) {
  const std::string Name = !Ext.empty() && Ext[0] == '.' ? Ext.substr(1) : Ext;
  if (Name.empty()) return _("<none>");
  return Name;
}

std::string LogIndent(int Kind) { return Kind == 3 ? "     -> " : "      "; }

std::string LogModeText(int Flags) {
  const int Level = Flags & kLogLevelMask;
  // Level 0 reads "Off" even when the print or extra bits are set.
  if (Level == 0) return _("Off");
  std::string Letters = (Flags & kLogPrint) != 0 ? "P" : "";
  // Letters are put in front of those already there, which fixes their order: print gives "P",
  // 0x80 makes it "EP", and extra messages at level 2 make it "SEP". At levels other than 1 and 2
  // the extra bit adds no letter.
  if ((Flags & 0x80) != 0) Letters.insert(0, 1, 'E');
  if ((Flags & kLogExtraMessages) != 0) {
    if (Level == 2) Letters.insert(0, 1, 'S');
    if (Level == 1) Letters.insert(0, 1, 'W');
  }
  const std::string Name = Level == 1 ? _("Short") : Level == 2 ? _("Long") : _("Verbose");
  if (Letters.empty()) return Name;
  return Name + " (" + Letters + ")";
}

// ---- Command-line pieces ----

std::string AddCmdSwitch(const std::string& Switch) { return " /" + Switch; }

std::string AddCmdOption(const std::string& Name, const std::string& Value) {
  // The switch is quoted together with its value, so a value of "a b" for log becomes "/log:a b"
  // as one argument rather than two.
  return ' ' + QuoteIfNeeded("/" + Name + ":" + Value, " ");
}

std::string AddCmdIntOption(const std::string& Name, int64_t N) {
  return AddCmdOption(Name, std::to_string(N));
}

// ---- Option values ----

bool IsQuietMode(TInteraction Mode) { return Mode == iaQuiet || Mode == iaQuietError; }

// iaQuietError belongs here and to IsQuietMode as well: the two tests are not opposites.
bool ReportsErrors(TInteraction Mode) {
  return Mode == iaPrompt || Mode == iaErrorPrompt || Mode == iaQuietError;
}

int GetProtocolMode(int Mask) {
  const int LogMode = ZvSettings.LogSettings.LogMode;
  // Mask may test bits that the result then drops: log mode 0x82 with mask 0x80 passes and returns
  // 2.
  if ((LogMode & Mask) == 0) return 0;
  return LogMode & (kLogLevelMask | kLogExtraMessages | kLogPrint);
}

int CryptModeForPassword(const std::string& Password) {
  if (Password.empty()) return 0;
  // Counted in characters, not bytes: 15 give mode 1 and 16 give mode 3.
  return Utf8Length(Password) > 15 ? 3 : 1;
}
