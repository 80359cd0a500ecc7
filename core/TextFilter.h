#pragma once
// Name filters of the tasks: a list of file masks ("*.doc|*.xls") or one
// regular expression, switched off, including or excluding.
#include <memory>
#include <stdexcept>
#include <string>

// A mask that cannot be used: "'%s' is an invalid mask at (%d)".
class EMaskException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// True when the whole of Filename matches Mask: "*" any run of characters,
// "?" one character, "[a-z]" and "[!a-z]" sets. Letters match regardless of
// case and "*.*" matches every name, also one without a dot. Throws
// EMaskException for an invalid mask.
bool MatchesMask(const std::string& Filename, const std::string& Mask);

// A pattern that does not compile: "Error in regular expression at offset
// %d: %s", with the compiler's own text and the byte offset apart.
class ERegularExpressionError : public std::runtime_error {
public:
  ERegularExpressionError(const std::string& Message, int Offset, const std::string& ErrorText)
      : std::runtime_error(Message), Offset(Offset), ErrorText(ErrorText) {}
  int Offset;
  std::string ErrorText;
};

// A Perl-compatible regular expression over UTF-8 text, compiled at its
// first use after the pattern changed.
class TPerlRegEx {
public:
  TPerlRegEx();
  ~TPerlRegEx();
  TPerlRegEx(const TPerlRegEx& Other);
  TPerlRegEx& operator=(const TPerlRegEx& Other);

  const std::string& RegEx() const { return FRegEx; }
  void SetRegEx(const std::string& Value);
  bool CaseLess() const { return FCaseLess; }
  void SetCaseLess(bool Value);

  // Throws ERegularExpressionError when the pattern does not compile.
  void Compile();
  bool Compiled() const;
  // true when the expression matches somewhere in Subject. Bytes of Subject
  // that are no valid UTF-8 match nothing but do not stop the search.
  bool Match(const std::string& Subject);

private:
  struct TCompiled;
  std::string FRegEx;
  bool FCaseLess = false;
  std::unique_ptr<TCompiled> FCompiled;
};

enum TFilterMode { fmOff = 0, fmInclude = 1, fmExclude = 2 };

class EFilterError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TTextFilter : public TPerlRegEx {
public:
  // A filter that is off and lets every text pass.
  TTextFilter(bool AIsFileFilter, bool AIgnoreCase);

  // Off, masks, mask list "*".
  void Reset();
  // Takes over Regular, Mode, the masks, the separator and the expression
  // of AFilter; whether names are file names and the case rule stay.
  void Assign(const TTextFilter& AFilter);
  // For a file filter a name without an extension matches as if it ended
  // in a dot: "*." and "readme.*" (what the mask "readme" is stored as)
  // select "readme". ImpliedDot false gives that reading to "*." alone, as
  // this filter read names before; a synchronisation deletes a file on a
  // verdict only where both readings give it, so the wider reading never
  // deletes what the narrower one kept.
  bool MatchesFilter(const std::string& AText, bool ImpliedDot = true);

  bool Regular() const { return FRegExp; }
  void SetRegular(bool Value) { FRegExp = Value; }
  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode Value) { FMode = Value; }
  char Separator() const { return FSep; }
  void SetSeparator(char Value) { FSep = Value; }
  bool IsFileFilter() const { return FIsFileFilter; }

  // The expression, or the mask list.
  std::string GetFilter() const;
  // Throws EFilterError "Illegal regular expression!" or "Illegal mask!" and
  // leaves the filter passing everything (mode unchanged).
  void SetFilter(const std::string& Value);
  // The filter text that lets everything pass: "." or "*".
  std::string GetMatchAll() const;

private:
  bool MatchesMaskList(const std::string& AText, bool ImpliedDot) const;

  bool FRegExp = false;
  bool FIsFileFilter;
  TFilterMode FMode = fmOff;
  std::string FMask;
  char FSep = '|';
};
