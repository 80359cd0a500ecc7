#pragma once
// Replacements on an FTP server that take more than one step, and the
// record that lets any later reader finish one a killed run left half done.
//
// A server has renames and deletions, no links: the parts of a split set
// taking the place of the former set's parts one by one, or a numbered
// history moving up a number before the new version takes the file's name,
// pass through states that are neither the old nor the new. Before the
// first step, the run uploads a record of all its steps beside the file
// (".NAME.<12 hex digits>.set", the form of the local set records, with
// this account's proof), and removes it after the last. Whoever lists the
// folder next (a backup, restore, verify or sweep) finishes what a killed
// run recorded before it reads or deletes anything there, so a reader
// always meets one whole version.
//
// The record's text: a first line kFtpRecordHead, a line naming the writer
// ("W <boot id> <process id> <process start>"), one line per step with
// names hex-encoded ("M <from> <to>" a rename, "D <name>" a deletion), and
// "end". Names are as the server holds them, relative to the record's
// folder (one folder level below it at most, for a folder of copies).
//
// The steps are planned so that where a run stopped can be told from the
// names alone: every rename's source exists when the record is written, no
// rename's target is still to be moved, and each rename's source is either
// the next rename's target or taken by no later step. So the last rename
// whose source is gone is the last step made, and the steps after it are
// what is left to do.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/FtpFiles.h"

class TExtFtp;

inline constexpr const char* kFtpRecordHead = "zembra ftp replacement 1";

// One step: From renamed over To, or deleted when To is empty. Names in the
// form the client sends them (its letter case is applied).
struct TFtpStep {
  std::string From;
  std::string To;
};

// Makes Steps in the client's current folder, which put the file or set
// Name in place. More than one step goes under a record, and so does a
// single rename once the former file must be deleted to make room. 0, or the copy
// error of the step that failed with ErrorText saying which: when nothing
// had moved yet, nothing has; otherwise the record stays and the next
// reader of the folder finishes the steps (Recorded says so: what the
// steps still take, the new version's temporaries among them, must stay).
uint32_t ReplaceOnFtp(TExtFtp& Ftp, const std::string& Name, const std::vector<TFtpStep>& Steps,
                      std::string& ErrorText, bool* Recorded = nullptr);

// A listed name (remote form) is such a record, made by this account's
// program and in the letter case this client writes.
bool IsFtpRecordName(const TExtFtp& Ftp, const std::string& Listed);

// What settling a folder did, for the log.
struct TFtpSettled {
  std::vector<std::string> Finished;  // names put in place
  std::vector<std::string> Errors;    // texts of steps that failed
  // Records a living run still holds after the wait.
  std::vector<std::string> Living;
  // Every name the steps of records that stay touch (remote forms): a
  // reader leaves them alone, a sweep does not delete them.
  std::vector<std::string> Busy;
};

// Finishes the replacements killed runs recorded in the client's current
// folder, whose files Files lists, before anything there is read or swept.
// A record of a living run of this machine is waited for, WaitMs at most,
// and then left. Whether the run of another machine lives cannot be seen
// from here: its record is waited for as long, and finished only when it
// has lain there for minutes by the server's own clock (two runs making one
// history's renames at once could move a copy twice); to read that clock a
// small probe is written in the folder and deleted. Where the server tells
// no times, or no probe may be written, such a record is left for good.
// True when the folder changed, so that the caller lists it again.
bool SettleFtpFolder(TExtFtp& Ftp, const TFileList& Files, int WaitMs, TFtpSettled& Result);
