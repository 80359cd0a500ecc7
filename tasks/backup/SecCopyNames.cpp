/*
 * Builds the names of backup and synchronization copies from suffix patterns, and recognises such
 * names again. Expansion replaces the date and time placeholders with text; recognition compiles
 * the same pattern into tokens and looks for a dot-separated component that fits them, so the
 * shapes used by both must agree. Stored backup suffixes also carry a history count, an age and a
 * minimum, which ParseBakSuffix splits off and BuildBakSuffix appends. Overloads without a time
 * take the local time once and pass it on. Empty patterns mostly fall back to the program's
 * defaults.
 */
#include "tasks/backup/SecCopyNames.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"

namespace {

constexpr const char* kFDate = "%fdate%";
constexpr const char* kBDate = "%bdate%";
constexpr const char* kBTime = "%btime%";
// What each placeholder expands to: "9" a digit, "-" itself.
constexpr std::string_view kFDateShape = "9999-99-99-99-99";
constexpr std::string_view kBDateShape = "9999-99-99";
constexpr std::string_view kBTimeShape = "99-99-99";

std::string WildcardShape(std::string_view Shape) {
  std::string Mask(Shape);
  std::replace(Mask.begin(), Mask.end(), '9', '?');
  return Mask;
}

const TZvSecCopySettings& SecDefaults() { return ZvSettings.SecCopySettings; }

TDateTime LocalNow() { return FileTimeToLocalDateTimeDef(CurrentFileTime()); }

std::string Two(int Value) { return IntToZeroPadded(2, Value); }

std::string DateText(TDateTime Value) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  return IntToZeroPadded(4, Y) + "-" + Two(M) + "-" + Two(D);
}

std::string TimeText(TDateTime Value) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  return Two(H) + "-" + Two(N) + "-" + Two(S);
}

std::string FileDateText(FILETIME FileTime) {
  const TDateTime Value = FileTimeAsDateTime(FileTime);
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  return IntToZeroPadded(4, Y) + "-" + Two(M) + "-" + Two(D) + "-" + Two(H) + "-" + Two(N);
}

// Date and time come from the same Now, so a suffix with both cannot combine the date before
// midnight with the time after it. "%fdate%" and "#" are left as they are.
std::string ReplaceBackupTime(const std::string& Pattern, TDateTime Now) {
  std::string Result = ReplaceAllText(Pattern, kBDate, DateText(Now), true);
  return ReplaceAllText(Result, kBTime, TimeText(Now), true);
}

// ---- Recognising an expanded suffix ----

// One element of a suffix pattern as it appears in a name.
struct TSuffixToken {
  enum TKind { tkLiteral, tkDigit, tkHistory } Kind;
  char32_t Ch = 0;  // tkLiteral, upper-cased
};

void AddDigitsAndDashes(std::vector<TSuffixToken>& Tokens, std::string_view Shape) {
  for (char Ch : Shape) {
    if (Ch == '9')
      Tokens.push_back({TSuffixToken::tkDigit});
    else
      Tokens.push_back({TSuffixToken::tkLiteral, static_cast<char32_t>(Ch)});
  }
}

// The placeholders become digit runs, not "?": only what an expansion can
// produce is taken for a copy.
std::vector<TSuffixToken> CompileSuffix(const std::string& Pattern, bool History) {
  std::vector<TSuffixToken> Tokens;
  size_t i = 0;
  while (i < Pattern.size()) {
    const std::string_view Rest = std::string_view(Pattern).substr(i);
    // All three placeholders are seven bytes long, which is why one length serves the comparisons
    // and the steps. Another length would need its own number in both places.
    if (Rest.size() >= 7 && SameText(Rest.substr(0, 7), kFDate)) {
      AddDigitsAndDashes(Tokens, kFDateShape);
      i += 7;
      continue;
    }
    if (Rest.size() >= 7 && SameText(Rest.substr(0, 7), kBDate)) {
      AddDigitsAndDashes(Tokens, kBDateShape);
      i += 7;
      continue;
    }
    if (Rest.size() >= 7 && SameText(Rest.substr(0, 7), kBTime)) {
      AddDigitsAndDashes(Tokens, kBTimeShape);
      i += 7;
      continue;
    }
    // With History off, "#" falls through and becomes a literal that the name must contain.
    if (History && Pattern[i] == '#') {
      Tokens.push_back({TSuffixToken::tkHistory});
      ++i;
      continue;
    }
    // One UTF-8 character.
    size_t Len = 1;
    // Bytes of the form 10xxxxxx continue a character. They are taken together with its first
    // byte, because the conversion and the upper-casing need the whole character.
    while (i + Len < Pattern.size() &&
           (static_cast<unsigned char>(Pattern[i + Len]) & 0xC0) == 0x80)
      ++Len;
    const std::u32string Ch = Utf8ToCodePoints(std::string_view(Pattern).substr(i, Len));
    for (char32_t C : Ch) Tokens.push_back({TSuffixToken::tkLiteral, UpperCaseChar(C)});
    i += Len;
  }
  return Tokens;
}

bool IsAsciiDigit(char32_t Ch) { return Ch >= U'0' && Ch <= U'9'; }

// The tokens from T on match Name from P on and the match ends at the end of
// the name or at a dot (a whole name component); End receives where.
bool MatchComponent(const std::vector<TSuffixToken>& Tokens, size_t T, const std::u32string& Name,
                    size_t P, size_t& End) {
  // With all tokens used up, the component must end here as well: the pattern "bak" fits "bak" and
  // "bak.txt" but not "bakery".
  if (T == Tokens.size()) {
    if (P == Name.size() || Name[P] == U'.') {
      End = P;
      return true;
    }
    return false;
  }
  if (P >= Name.size()) return false;
  const TSuffixToken& Token = Tokens[T];
  switch (Token.Kind) {
    case TSuffixToken::tkLiteral:
      return UpperCaseChar(Name[P]) == Token.Ch && MatchComponent(Tokens, T + 1, Name, P + 1, End);
    case TSuffixToken::tkDigit:
      return IsAsciiDigit(Name[P]) && MatchComponent(Tokens, T + 1, Name, P + 1, End);
    case TSuffixToken::tkHistory:
      // One digit below 10 copies, two with a leading zero from 10 on.
      if (!IsAsciiDigit(Name[P])) return false;
      // Two digits are tried first and one digit is the way back. For the pattern "#5" and the
      // name "15", taking both digits leaves nothing for the "5", so the match succeeds with "1"
      // as the number.
      if (P + 1 < Name.size() && IsAsciiDigit(Name[P + 1]) &&
          MatchComponent(Tokens, T + 1, Name, P + 2, End))
        return true;
      return MatchComponent(Tokens, T + 1, Name, P + 1, End);
  }
  return false;
}

// Where in a name a suffix component may stand.
enum TSuffixPlace { spAnywhere, spBeforeExt, spLast };

// The first dot of Name that begins a component carrying the suffix. A
// component at the very start ("bak" in ".bak") counts only when more of
// the name follows: ".bak.profile" is the copy of ".profile", ".bak" is
// nobody's copy.
bool FindSuffixComponent(const std::u32string& Name, const std::vector<TSuffixToken>& Tokens,
                         TSuffixPlace Place, size_t& Dot, size_t& End) {
  // An empty token list would match an empty component, so that a name such as "a." would pass as
  // a copy.
  if (Tokens.empty()) return false;
  for (size_t P = 0; P < Name.size(); ++P) {
    if (Name[P] != U'.') continue;
    if (!MatchComponent(Tokens, 0, Name, P + 1, End)) continue;
    const bool Last = End == Name.size();
    if (P == 0 && Last) continue;
    // A component in the wrong place does not end the search; a later dot may still begin one that
    // fits. In "a.bak.txt" the component "bak" passes for spBeforeExt and fails for spLast.
    if ((Place == spBeforeExt && Last) || (Place == spLast && !Last)) continue;
    Dot = P;
    return true;
  }
  return false;
}

bool IsAllDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// A non-negative decimal number; Default for anything else.
int NumberOr(std::string_view Text, int Default) {
  // Nine digits reach 999999999 at most, which fits an int, so stoi cannot throw for range. Longer
  // numbers give Default, not a cut value.
  if (!IsAllDigits(Text) || Text.size() > 9) return Default;
  return std::stoi(std::string(Text));
}

bool EndsWithText(const std::string& Text, std::string_view Tail) {
  return Text.size() >= Tail.size() && SameText(std::string_view(Text).substr(Text.size() - Tail.size()), Tail);
}

}  // namespace

// The text before the first "%", or before the first "#" when there is no "%": both "bak-%bdate%"
// and "bak-#" give "bak-". A pattern with neither is fixed as a whole.
std::string SecSuffixFixedPart(const std::string& Pattern) {
  size_t Cut = Pattern.find('%');
  if (Cut == std::string::npos) Cut = Pattern.find('#');
  return Cut == std::string::npos ? Pattern : Pattern.substr(0, Cut);
}

bool HasSecSuffix(const std::string& FileName, const std::string& Pattern, bool StripExt) {
  // A pattern that starts with a placeholder has no fixed text to tell a copy by: with "%bdate%",
  // any name with a date component would count. Such patterns recognise nothing here.
  if (SecSuffixFixedPart(Pattern).empty()) return false;
  // Leaving the extension out is the same as asking for a component that
  // some further dot follows.
  size_t Dot = 0, End = 0;
  return FindSuffixComponent(Utf8ToCodePoints(FileName), CompileSuffix(Pattern, true),
                             StripExt ? spBeforeExt : spAnywhere, Dot, End);
}

std::string RemoveSecSuffix(const std::string& FileName, const std::string& Pattern) {
  std::u32string Name = Utf8ToCodePoints(FileName);
  size_t Dot = 0, End = 0;
  if (!FindSuffixComponent(Name, CompileSuffix(Pattern, true), spAnywhere, Dot, End)) return FileName;
  // Dot and End count code points, so the erase works on the decoded name. For "report.bak.txt"
  // and "bak" they are 6 and 10, which leaves "report.txt".
  Name.erase(Dot, End - Dot);
  return CodePointsToUtf8(Name);
}

namespace {

constexpr size_t kStemHashDigits = 8;

std::string StemHash(std::string_view Stem) {
  // FNV-1a: stable across builds and machines, as the names must be.
  uint32_t Hash = 2166136261u;
  for (const char C : Stem) {
    Hash ^= static_cast<uint8_t>(C);
    Hash *= 16777619u;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string Text(kStemHashDigits, '0');
  // Fills the text from the back, four bits per digit, so leading zeros are kept and the length is
  // fixed. ShortenedSecStemKept relies on that length to find the "~".
  for (size_t I = kStemHashDigits; I-- > 0; Hash >>= 4) Text[I] = kHex[Hash & 0xF];
  return Text;
}

}  // namespace

// Cuts a stem to Room bytes as "<start>~<hash>"; a stem that fits comes back unchanged. With Room
// 20, 11 bytes are kept, then "~" and 8 hash digits. The tail alone takes 9 bytes, so Room must be
// at least 9 for the result to fit. The hash covers the whole stem, which keeps stems with the
// same start apart.
std::string ShortenedSecStem(const std::string& Stem, size_t Room) {
  if (Stem.size() <= Room) return Stem;
  size_t Keep = Room > kStemHashDigits + 1 ? Room - kStemHashDigits - 1 : 0;
  // Never half a character.
  while (Keep > 0 && (static_cast<uint8_t>(Stem[Keep]) & 0xC0) == 0x80) --Keep;
  return Stem.substr(0, Keep) + "~" + StemHash(Stem);
}

// Tests the form alone: "~" and eight lower-case hex digits at the end. A stem that happens to end
// that way passes too; IsShortenedSecStemOf settles it against a given stem. Kept is written only
// on success.
bool ShortenedSecStemKept(const std::string& Short, std::string& Kept) {
  if (Short.size() < kStemHashDigits + 1) return false;
  const size_t Tilde = Short.size() - kStemHashDigits - 1;
  if (Short[Tilde] != '~') return false;
  for (size_t I = Tilde + 1; I < Short.size(); ++I) {
    const char C = Short[I];
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
  }
  Kept = Short.substr(0, Tilde);
  return true;
}

bool IsShortenedSecStemOf(const std::string& Short, std::string_view Stem) {
  std::string Kept;
  // The kept start is compared first, then the hash of the full Stem. Stem must be longer than
  // Kept, since shortening always drops at least one byte.
  return ShortenedSecStemKept(Short, Kept) && Stem.size() > Kept.size() &&
         Stem.substr(0, Kept.size()) == Kept &&
         Short.compare(Kept.size() + 1, kStemHashDigits, StemHash(Stem)) == 0;
}

std::string SecSuffixToMask(const std::string& Pattern) {
  std::string Mask = ReplaceAllText(Pattern, kFDate, WildcardShape(kFDateShape), true);
  Mask = ReplaceAllText(Mask, kBDate, WildcardShape(kBDateShape), true);
  return ReplaceAllText(Mask, kBTime, WildcardShape(kBTimeShape), true);
}

std::string SyncSuffixToMask(const std::string& Pattern) {
  return SecSuffixToMask(Pattern.empty() ? SecDefaults().SyncSuffix : Pattern);
}

std::string ExpandSecSuffix(const std::string& Pattern) { return ExpandSecSuffix(Pattern, LocalNow()); }

std::string ExpandSecSuffix(const std::string& Pattern, TDateTime Now) {
  return ReplaceBackupTime(Pattern.empty() ? SecDefaults().BakSuffix : Pattern, Now);
}

std::string ExpandSecFileSuffix(const std::string& Pattern, FILETIME FileTime) {
  return ExpandSecFileSuffix(Pattern, FileTime, LocalNow());
}

std::string ExpandSecFileSuffix(const std::string& Pattern, FILETIME FileTime, TDateTime Now) {
  const std::string Source = Pattern.empty() ? SecDefaults().BakSuffix : Pattern;
  // The file's own time fills "%fdate%" before the time of the run fills the other two. "%fdate%"
  // goes down to the minute, as in "2010-12-04-18-30".
  return ReplaceBackupTime(ReplaceAllText(Source, kFDate, FileDateText(FileTime), true), Now);
}

// Splits a stored suffix into its text and its numbers. "bak-#3/4/2" gives the suffix "bak-#", at
// most 3 copies, an age of 4 weeks and a minimum of 2. Without "#", as in "bak/4/2", only the age
// is read and both counts stay 1. Numbers that are absent or cannot be read keep 1, 1 and 0.
void ParseBakSuffix(std::string& Suffix, int& MaxHist, int& MinHist, int& AgeInWeeks) {
  MaxHist = 1;
  MinHist = 1;
  AgeInWeeks = 0;
  const size_t Hash = Suffix.find('#');
  if (Hash != std::string::npos) {
    size_t P = Hash + 1;
    // The first digit must be 1 to 9, so MaxHist never falls below 1 and the bounds of the final
    // clamp stay in order. At most two digits are taken, which limits the count to 99.
    if (P < Suffix.size() && Suffix[P] >= '1' && Suffix[P] <= '9') {
      MaxHist = Suffix[P] - '0';
      ++P;
      if (P < Suffix.size() && Suffix[P] >= '0' && Suffix[P] <= '9') {
        MaxHist = MaxHist * 10 + (Suffix[P] - '0');
        ++P;
      }
    }
    // Whatever follows the digits separates them from the age: "/" in
    // stored values, but older files may hold a third digit or a letter.
    if (P < Suffix.size() && Suffix[P] >= '/') {
      const size_t Second = Suffix.find('/', P + 1);
      if (Second != std::string::npos) {
        AgeInWeeks = NumberOr(std::string_view(Suffix).substr(P + 1, Second - P - 1), 0);
        if (Second + 1 < Suffix.size())
          MinHist = NumberOr(std::string_view(Suffix).substr(Second + 1), 1);
      }
    }
    // The "#" stays in the suffix as the place of the copy number; CompileSuffix looks for it
    // there. This has to come after the numbers are read, as it cuts them off.
    Suffix.resize(Hash + 1);
  } else if (const size_t First = Suffix.find('/'); First != std::string::npos) {
    const size_t Second = Suffix.find('/', First + 1);
    if (Second != std::string::npos)
      AgeInWeeks = NumberOr(std::string_view(Suffix).substr(First + 1, Second - First - 1), 0);
    Suffix.resize(First);
  }
  // A hand-edited file may ask to keep more copies than it allows.
  MinHist = std::clamp(MinHist, 1, MaxHist);
}

// Tells whether ParseBakSuffix would read each number in Stored instead of falling back to a
// default. "bak", "bak-#" and "bak-#3/4/2" pass; "bak-#3/4" does not, because the second "/" is
// missing. The steps follow that function, so a change to the stored form has to be made in both.
bool StoredBakSuffixReads(const std::string& Stored) {
  auto Digits = [](std::string_view Text) {
    return !Text.empty() && Text.size() <= 9 &&
           Text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view Text(Stored);
  const size_t Hash = Text.find('#');
  if (Hash == std::string_view::npos) {
    const size_t First = Text.find('/');
    if (First == std::string_view::npos) return true;
    // Without history copies the minimum is not read; the age is.
    const size_t Second = Text.find('/', First + 1);
    return Second != std::string_view::npos &&
           Digits(Text.substr(First + 1, Second - First - 1));
  }
  size_t P = Hash + 1;
  if (P < Text.size() && Text[P] >= '1' && Text[P] <= '9') {
    ++P;
    if (P < Text.size() && Text[P] >= '0' && Text[P] <= '9') ++P;
  }
  if (P == Text.size()) return true;
  // One character between the history and the age, then "<age>/<minimum>".
  const size_t Second = Text.find('/', P + 1);
  return Text[P] >= '/' && Second != std::string_view::npos &&
         Digits(Text.substr(P + 1, Second - P - 1)) && Digits(Text.substr(Second + 1));
}

// The reverse of ParseBakSuffix. Suffix must already end in "#" when MaxHist is above 1, as the
// count is put directly behind it: "bak-#" with 3, 2 and 4 gives "bak-#3/4/2". A count of 1 is not
// written, and without an age the minimum is left out too, so it reads back as 1.
std::string BuildBakSuffix(const std::string& Suffix, int MaxHist, int MinHist, int AgeInWeeks) {
  std::string Result = Suffix;
  if (MaxHist > 1) Result += std::to_string(MaxHist);
  if (AgeInWeeks > 0) Result += '/' + std::to_string(AgeInWeeks) + "/" + std::to_string(MinHist);
  return Result;
}

void ResetBakSecSettings(TSecSettings& Settings) {
  Settings = TSecSettings{};
  Settings.DirMode = sdNone;
  Settings.DirPrefix = SecDefaults().BakPrefix;
  Settings.DirSuffix = SecDefaults().BakSuffix;
  Settings.FileSuffix = SecDefaults().BakSuffix;
  Settings.MaxHist = 1;
  Settings.MinHist = 1;
  Settings.AgeInWeeks = 0;
}

// Unlike the backup settings, DirSuffix is not set here and keeps the value TSecSettings starts
// with.
void ResetSyncSecSettings(TSecSettings& Settings) {
  Settings = TSecSettings{};
  Settings.DirMode = sdNone;
  Settings.DirPrefix = SecDefaults().SyncPrefix;
  Settings.FileSuffix = SecDefaults().SyncSuffix;
  Settings.MaxHist = 1;
  Settings.MinHist = 1;
  Settings.AgeInWeeks = 0;
}

bool TryExtractDate(const std::string& Text, size_t Pos, TDateTime& Date) {
  Date = 0;
  // Pos counts from 1, and ten characters must follow from there. In "bak-2010-12-04" the date is
  // at Pos 5, and 5 - 1 + 10 is exactly the length of 14.
  if (Pos < 1 || Pos - 1 + 10 > Text.size()) return false;
  const std::string_view At = std::string_view(Text).substr(Pos - 1);
  const std::string_view Year = At.substr(0, 4), Month = At.substr(5, 2), Day = At.substr(8, 2);
  if (!IsAllDigits(Year) || !IsAllDigits(Month) || !IsAllDigits(Day)) return false;
  TDateTime Value = 0;
  // The encoder has the last word on the calendar, so digits that form no date fail here. Date
  // stays 0 on each failure.
  if (!EncodeDateTime(NumberOr(Year, 0), NumberOr(Month, 0), NumberOr(Day, 0), 0, 0, 0, 0, Value))
    return false;
  Date = Value;
  return true;
}

bool TryExtractUnixDate(const std::string& Text, size_t Pos, int32_t& UnixTime) {
  UnixTime = 0;
  TDateTime Date = 0;
  if (!TryExtractDate(Text, Pos, Date)) return false;
  const int64_t Seconds = DateTimeToUnix(Date);
  // The narrow type ends in January 2038. A later date gives false with UnixTime 0, where a plain
  // cast would change the value.
  if (Seconds < std::numeric_limits<int32_t>::min() || Seconds > std::numeric_limits<int32_t>::max())
    return false;
  UnixTime = static_cast<int32_t>(Seconds);
  return true;
}

std::string ExpandSyncSuffix(const std::string& Pattern, FILETIME FileTime) {
  return ExpandSyncSuffix(Pattern, FileTime, LocalNow());
}

// The leading dot makes the suffix a component of its own, which is what FindSuffixComponent looks
// for. An empty pattern gives nothing here and no default; callers that want the default must put
// it in first.
std::string ExpandSyncSuffix(const std::string& Pattern, FILETIME FileTime, TDateTime Now) {
  if (Pattern.empty()) return {};
  return '.' + ReplaceBackupTime(ReplaceAllText(Pattern, kFDate, FileDateText(FileTime), true), Now);
}

std::string SyncCopyName(const std::string& FileName, const std::string& Pattern, FILETIME FileTime) {
  return SyncCopyName(FileName, Pattern, FileTime, LocalNow());
}

std::string SyncCopyName(const std::string& FileName, const std::string& Pattern, FILETIME FileTime,
                         TDateTime Now) {
  if (Pattern.empty()) return FileName;
  // A leading "+" puts the suffix behind the complete name: "a.txt" with "+old" becomes
  // "a.txt.old". Other patterns leave the placing to AddNameSuffix.
  if (Pattern[0] == '+') {
    // "+" alone must still give the copy a name of its own: with the copy
    // beside the file, the same name would be the file itself.
    const std::string Rest = Pattern.size() > 1 ? Pattern.substr(1) : SecDefaults().SyncSuffix;
    return FileName + ExpandSyncSuffix(Rest, FileTime, Now);
  }
  return AddNameSuffix(FileName, ExpandSyncSuffix(Pattern, FileTime, Now));
}

// Without "+", the suffix may stand anywhere in the name and the three flags play no part. With
// "+", it must be the last component, so the ending of a packed or encrypted copy is taken off
// before the search. A name without the expected ending is reported as no copy.
bool IsNotSyncCopy(const std::string& FileName, const std::string& Pattern, bool Zip, bool Gzip,
                   bool Encrypted) {
  const bool Behind = !Pattern.empty() && Pattern[0] == '+';
  const std::string Core = Behind ? Pattern.substr(1) : Pattern;
  const std::vector<TSuffixToken> Tokens =
      CompileSuffix(Core.empty() ? SecDefaults().SyncSuffix : Core, false);
  size_t Dot = 0, End = 0;
  if (!Behind) return !FindSuffixComponent(Utf8ToCodePoints(FileName), Tokens, spAnywhere, Dot, End);

  std::string Name = FileName;
  if (Zip || Encrypted) {
    const char* Tail = Zip ? ".zip" : ".enc";
    if (!EndsWithText(Name, Tail)) return true;
    // Both ".zip" and ".enc" are four bytes long. Zip is asked first, so with both flags set the
    // name has to end in ".zip".
    Name.resize(Name.size() - 4);
  } else if (Gzip) {
    const size_t LastDot = Name.rfind('.');
    if (LastDot == std::string::npos || !SameText(std::string_view(Name).substr(LastDot + 1, 2), "gz"))
      return true;
    Name.resize(LastDot);
  }
  return !FindSuffixComponent(Utf8ToCodePoints(Name), Tokens, spLast, Dot, End);
}

std::string ExpandSyncDirSuffix(const std::string& Pattern, FILETIME DirTime) {
  return ExpandSyncDirSuffix(Pattern, DirTime, LocalNow());
}

// A folder's suffix is joined with "-", where a file's is joined with a dot. DirTime fills
// "%fdate%".
std::string ExpandSyncDirSuffix(const std::string& Pattern, FILETIME DirTime, TDateTime Now) {
  if (Pattern.empty()) return {};
  return '-' + ReplaceBackupTime(ReplaceAllText(Pattern, kFDate, FileDateText(DirTime), true), Now);
}

std::string ExpandSyncDirSuffixNow(const std::string& Pattern) {
  return ExpandSyncDirSuffixNow(Pattern, LocalNow());
}

// Takes no folder time, so a "%fdate%" in Pattern stays in the result unexpanded.
std::string ExpandSyncDirSuffixNow(const std::string& Pattern, TDateTime Now) {
  if (Pattern.empty()) return {};
  return '-' + ReplaceBackupTime(Pattern, Now);
}

// Fills the fields set below from the task file, with the program defaults for missing keys. The
// other fields keep what the caller passed in, so the structures should be initialised before the
// call.
void ReadSecSettingsFromTask(const TMemIniFile& TaskFile, TSecSettings& BakSettings,
                             TSecSettings& SyncSettings) {
  const TZvSecCopySettings& Defaults = SecDefaults();
  BakSettings.DirMode = sdNone;
  BakSettings.Selection = {};
  BakSettings.DirPrefix = TaskFile.ReadString("Global", "BakPrefix", Defaults.BakPrefix) + Defaults.BakSuffix;
  // Only the suffix itself: the history count and the age limit that the
  // stored form appends are of no use for recognising copies.
  std::string Suffix = TaskFile.ReadString("Global", "BakSuffix", Defaults.BakSuffix);
  int MaxHist = 1, MinHist = 1, AgeInWeeks = 0;
  // Cuts Suffix down in place, so "bak-#3/4/2" is kept as "bak-#". The three numbers end with
  // these locals.
  ParseBakSuffix(Suffix, MaxHist, MinHist, AgeInWeeks);
  BakSettings.FileSuffix = Suffix;

  SyncSettings.DirMode = sdNone;
  SyncSettings.Selection = {};
  SyncSettings.DirPrefix =
      TaskFile.ReadString("Global", "SyncPrefix", Defaults.SyncPrefix) + Defaults.SyncSuffix;
  SyncSettings.FileSuffix = TaskFile.ReadString("Global", "SyncSuffix", Defaults.SyncSuffix);
}
