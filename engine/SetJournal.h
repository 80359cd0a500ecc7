#pragma once
// The record a set replacement keeps in its folder while it renames the
// parts of a split archive one by one (SplitSets.cpp), and the finishing of
// such a replacement that a killed run left half done.
//
// The record is ".NAME.<12 hex digits>.set" beside the set; its first line
// is kSetJournalHead, its last kSetJournalEnd, and its writer holds an
// open-file-description lock on it while the parts move. In between, one
// line per step, names hex-encoded (any byte may be in a file name):
//   M <from> <to>   a new part, complete, to be renamed over <to>
//   D <name>        a part of the former set the new set has no part for
//   L <name>        a former part linked aside, to go once the set is in
// Only a record with both lines and no lock is finished, and only when it
// moves the program's hidden names and removes nothing but parts of a set
// of its own folder; anything else under such a name is left alone. It
// must be this account's (or root's), writable by no other account, and
// its steps must stay within the archive its name is made from (the set,
// its numbered generations and the program's temporaries of them).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dirs.h"

inline constexpr const char* kSetJournalHead = "zembra set replacement 1";
inline constexpr const char* kSetJournalEnd = "end";

std::string SetJournalName(const std::string& SetLeaf, uint64_t Unique);
std::string SetJournalLine(char Kind, const std::string& A, const std::string& B = std::string());
// A name of a record's line back from its hex form; false for one that is
// not such a form or holds a NUL.
bool DecodeSetJournalName(const std::string& Hex, std::string& Name);
// 0, or the error of the lock (a file system without such locks included).
uint32_t LockSetJournal(int Fd);

// What finishing the records of one folder did, for the log.
struct TSetFinish {
  std::vector<std::string> Finished;  // names of sets put in place
  std::vector<std::string> Errors;    // texts of steps that failed
  // Records passed over, for the log: one another account wrote or may
  // change, or one whose steps leave its own set.
  std::vector<std::string> Ignored;
  std::vector<std::string> Living;    // names of records a living run holds
  // Names of records left because a step failed (a folder this account may
  // not write): the record and what it names stay for a later run.
  std::vector<std::string> Unfinished;
  // Those of them whose set's names now hold parts of both sets: some new
  // parts in place, some former ones not yet replaced. (Where no part had
  // moved, the names hold the former set whole.)
  std::vector<std::string> Torn;
};

// The record Name is one of a replacement of the set SetLeaf.
bool IsSetJournalOf(const std::string& Name, const std::string& SetLeaf);

// Whether Name in the open folder Folder belongs to a set a living run
// is replacing there: a part of the set or of one of its numbered
// generations, in place or kept aside under a hidden name, while a record
// of that set's replacement is held. A cleanup judges such a set whole and
// leaves every name of it, the parts already put in place included.
bool SetPartIsLivingAt(const TDirHandle& Folder, const std::string& Name);

// Finishes every replacement a killed run left recorded in the open folder
// Folder: the new parts take their names, the former set's remaining
// parts and links go, and the record goes last. A record someone holds (a
// living run) or one that is not whole is left as it is.
void FinishInterruptedSets(const TDirHandle& Folder, TSetFinish& Result);
