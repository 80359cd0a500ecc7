/*
 * Turns the digest of a finished run into terminal text. InstallRunReport registers one handler,
 * and each digest it receives takes one of two paths by its exit code: a code other than 0 goes
 * through RunFailureLines to standard error, and 0 goes through RunSummaryLine to standard output
 * when a summary is wanted. Both builders only return text; the handler does the printing.
 */
#include "app/logic/RunReport.h"

#include <unistd.h>

#include <cstdio>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"

namespace {

// "2 files deleted"; in a simulation what would be deleted.
std::string DeletedCountText(int64_t Count, bool Simulation) {
  if (Simulation) {
    if (Count == 1) return _("1 file to delete");
    return SafeFormat(_("%d files to delete"), {Count});
  }
  if (Count == 1) return _("1 file deleted");
  return SafeFormat(_("%d files deleted"), {Count});
}

std::string ElapsedText(const TRunLogDigest& Digest) {
  // A clock set back during the run would make the difference negative; the span is 0 then and
  // reads 00:00:00.
  const TDateTime Span = Digest.End > Digest.Start ? Digest.End - Digest.Start : 0;
  return FormatDateTime("hh:nn:ss", Span);
}

}  // namespace

std::vector<std::string> RunFailureLines(const TRunLogDigest& Digest) {
  if (Digest.ExitCode == 0) return {};
  std::vector<std::string> Lines;
  const std::string Status = Digest.Status.empty() ? RunStatusText(Digest.ExitCode, Digest.Kind) : Digest.Status;
  Lines.push_back(SafeFormat(_("Status: %s (exit code %d)"), {Status, Digest.ExitCode}));
  for (const std::string& Error : Digest.Errors) Lines.push_back("  " + Error);
  // With ErrorCount 12 and 5 texts kept, the line tells of 7 more; when every error has its text,
  // More is 0 and the line is left out.
  const int More = Digest.ErrorCount - static_cast<int>(Digest.Errors.size());
  if (More > 0) Lines.push_back("  " + SafeFormat(_("... and %d more errors"), {More}));
  Lines.push_back(Digest.LogFile.empty() ? std::string(_("No log was written (its level is off)."))
                                         : SafeFormat(_("Log: %s"), {Digest.LogFile}));
  return Lines;
}

std::string RunSummaryLine(const TRunLogDigest& Digest) {
  const std::string Status = Digest.Status.empty() ? std::string("OK") : Digest.Status;
  std::string Counts;
  // A negative count leaves its part out of the line, while a count of 0 is still told.
  if (Digest.Files >= 0)
    Counts = FileCountText(Digest.Files, false) + ", " +
             SizeToText(true, Digest.Bytes > 0 ? Digest.Bytes : 0);
  if (Digest.Deleted >= 0) {
    if (!Counts.empty()) Counts += ", ";
    Counts += DeletedCountText(Digest.Deleted, Digest.Simulation);
  }
  // Nothing may read like a backup done when nothing was written.
  if (Digest.Simulation)
    return SafeFormat(_("Simulation: %s in %s; nothing was written"),
                      {Counts.empty() ? std::string(_("nothing to do")) : Counts,
                       ElapsedText(Digest)});
  if (Counts.empty()) return SafeFormat(_("%s in %s"), {Status, ElapsedText(Digest)});
  // The status line of a backup carries its elapsed time already; the
  // summary says it once.
  const std::string Head = Status.substr(0, Status.find(" - "));
  // Without " - " in the status, find returns npos and Head is the whole status.
  return SafeFormat(_("%s: %s in %s"), {Head, Counts, ElapsedText(Digest)});
}

void InstallRunReport(bool Quiet) {
  // Decided once, here, and captured by value because the handler outlives this call.
  const bool Summary = !Quiet && isatty(STDOUT_FILENO) == 1;
  SetRunLogDigestHandler([Summary](const TRunLogDigest& Digest) {
    if (Digest.ExitCode != 0) {
      for (const std::string& Line : RunFailureLines(Digest)) {
        std::fprintf(stderr, "zembra: %s\n", Line.c_str());
      }
      return;
    }
    if (Summary) std::printf("%s\n", RunSummaryLine(Digest).c_str());
    std::fflush(stdout);
  });
}
