#pragma once
// A split set ("name.z01", "name.z02", ... and "name.zip", always the last
// segment) handled as one unit on disk: its total size, deleting, copying
// and moving it.
//
// Copying and moving replace a set that already lives under the target
// name as a whole: every segment the old set counts is taken away with it,
// also when the new set has fewer. The new parts are complete under hidden
// names before the first of them is renamed over the part of the old set
// of its number; the old parts stay linked under hidden names until the
// last new part is in, so a failure on the way puts the old set back. A
// record beside the set lets the next run finish a replacement a kill
// interrupted (engine/SetJournal.h). A single file in place of a single
// file is one rename.
//
// Results are Windows-numbered system errors (0 = success).
#include <cstdint>
#include <string>
#include <vector>

// Sum of the sizes of all segments and the ".zip"; 0 when the ".zip" does
// not exist. A ".zip" that exists but cannot be opened raises the file
// stream's open error.
int64_t GetZipSetSize(const std::string& ZipName);

// Deletes the numbered segments, then the ".zip". Count is the number of
// numbered segments; the set's own count (from its end record) is used
// when it is larger or when Count is below 0. The first failure ends the
// routine and leaves the ".zip" in place, so a later call finds the rest
// again. 0 also when the ".zip" does not exist.
uint32_t DeleteZipSet(const std::string& ZipName, int Count, std::string* ErrorText = nullptr);

// Deletes the numbered parts of ZipName (.z01, .z02, ...) as far as they run
// without a gap, whether or not the set got its last part: a set given up
// before its end has no record of how many it wrote. The first error, or 0.
uint32_t DeleteNumberedParts(const std::string& ZipName);

// Deletes a set whatever state it is in, as a run's own temporary set is
// left: by its own count when its end record is readable, else at least
// Count numbered parts, and then the numbered parts beyond either (a set
// given up before its last part has no end record and maybe more parts than
// its writer counted). The first error, or 0; 0 for an empty name.
uint32_t DeleteSetInAnyState(const std::string& ZipName, int Count);

// Copies every part of Source (time stamps and attributes kept) into new
// files beside Dest, then puts them in place of a former set of that name.
// 0; 2 when Source does not exist; else the error of the failed copy or
// rename, with ErrorText naming the file. Nothing is left behind on failure.
uint32_t CopyZipSet(const std::string& Source, const std::string& Dest,
                    std::string* ErrorText = nullptr);

// Renames every part of Source to the part of the same number of Dest,
// replacing a former set of that name. A failed rename is retried after
// MaxWait * 1000 / 25 ms while fewer than 26 attempts have been made for
// the whole set (each part gets its first attempt); MaxWait 0 tries each
// part once. Count: the number of numbered segments of Source, below 0
// read from its end record (a set whose directory is not yet written must
// say how many it has). 0; 2 when Source does not exist; else the error of
// the failed rename (17 when Dest lies on another file system).
uint32_t MoveZipSet(const std::string& Source, const std::string& Dest, int MaxWait,
                    std::string* ErrorText = nullptr, int Count = -1);

// A two-part error code: A in the upper 16 bits, the low 16 bits of B
// below. The copy workers keep a system error without a facility as
// MakeErrorCode(7, error), the form of a wrapped system error.
inline constexpr int32_t MakeErrorCode(int32_t A, int32_t B) {
  return static_cast<int32_t>((static_cast<uint32_t>(A) << 16) |
                              (static_cast<uint32_t>(B) & 0xFFFF));
}

// Links every part of Source to the part of the same number of Dest
// (Source stays as it is), replacing a former set of that name as
// CopyZipSet does. The error of link(2) where the file system has no hard
// links (LinksUnsupported).
uint32_t LinkZipSet(const std::string& Source, const std::string& Dest,
                    std::string* ErrorText = nullptr);
bool LinksUnsupported(uint32_t Err);

// Finishes in Folder the set replacements a killed run left recorded
// (FinishInterruptedSets); Errors receives the texts of steps that failed
// and of records passed over.
void FinishInterruptedSetsIn(const std::string& Folder, std::vector<std::string>& Errors);

// Makes the set ZipName whole before it is read: a replacement a killed
// run left half done is finished, and one a living run is making is waited
// for, WaitMs at most. A single archive with no part beside it costs one
// look. 0; ERROR_LOCK_VIOLATION when the living replacement outlasted the
// wait; ERROR_FILE_INVALID when a killed replacement cannot be finished
// here (a folder this account may only read) and the set's names hold
// parts of two sets, which no reader may take for one. One killed before
// its first part moved is read as the former set it left whole. Errors
// receives the texts of steps that failed, Ignored those of records passed
// over (another account's, one that leaves its set), for the log.
inline constexpr int kSetSettleWaitMs = 10000;
// A living run is replacing the set ZipName: it holds the record of that
// replacement beside the set.
bool SetReplacementUnderWay(const std::string& ZipName);
uint32_t SettleSetForReading(const std::string& ZipName, int WaitMs,
                             std::vector<std::string>& Errors,
                             std::vector<std::string>* Ignored = nullptr);
