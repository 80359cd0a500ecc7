#pragma once
// What a remote directory listing leaves behind for the runs: the files and
// sub-directories of one remote directory, and the functions on remote paths
// ("/" separated) that need no server.
//
// A list entry carries two names: the name as the server lists it
// (FFileName, the remote form) and the local form made from it (Strings).
// Lookups go by the remote form only, which is what the client's name
// mapping produces from a local name: the local form cannot be turned back
// into the remote one when the mapping changed the letter case.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/FileTimes.h"

// One remote file or directory of a listing.
class TFtpFileInfo {
public:
  TFtpFileInfo() = default;
  TFtpFileInfo(std::string AFilename, int64_t ASize, TDateTime AMd, TDateTime AMdG);

  std::string FFileName;           // as the server lists it
  int64_t FSize = 0;
  TDateTime FModifiedDate = 0;     // local time, 0 when the listing gives none
  TDateTime FModifiedDateGMT = 0;  // UTC, 0 when the listing gives none
};

// Entries of one remote directory in listing order.
class TFtpNameList {
public:
  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // The local name of entry i.
  const std::string& Strings(int i) const { return entries_.at(static_cast<size_t>(i)).Name; }
  const TFtpFileInfo& Objects(int i) const { return entries_.at(static_cast<size_t>(i)).Info; }

  // A later entry with the same listed name replaces the earlier one.
  void Add(const std::string& LocalName, const TFtpFileInfo& Info);
  void Clear();

  // Index of the entry listed as RemoteName (case-sensitive), -1 when none.
  int IndexOfRemote(const std::string& RemoteName) const;
  // The entry listed as RemoteName, nullptr when none.
  const TFtpFileInfo* FindRemote(const std::string& RemoteName) const;

private:
  struct TEntry {
    std::string Name;
    TFtpFileInfo Info;
  };
  std::vector<TEntry> entries_;
  std::unordered_map<std::string, size_t> index_;  // listed name -> entry
};

// The non-directory entries (files, links and other kinds) of a directory.
class TFileList : public TFtpNameList {};
// The sub-directories of a directory (never "." or "..").
class TDirectoryList : public TFtpNameList {};

// A name from a listing that can safely stand for one entry of the listed
// directory: not empty, not "." or "..", without "/", a line break or NUL,
// and no ".." between backslashes (a hostile server could otherwise
// steer a restore or a deletion outside the directory it lists).
bool IsSafeListedName(const std::string& Name);
// The log line of a listed name that IsSafeListedName refused, with the
// folder that listed it.
std::string RefusedListedNameText(const std::string& Name, const std::string& Folder);

// --- Remote paths (no server access) -------------------------------------------
// "/" appended, unless the path is empty or already ends with "/".
std::string AddTrailingSlash(const std::string& Path);
// "/" + path, unless it already starts with "/" (empty gives "/").
std::string AddLeadingSlash(const std::string& Path);
// One trailing "/" removed.
std::string RemoveTrailingSlash(const std::string& Path);
bool HasLeadingSlash(const std::string& Path);
// Every "\" becomes "/".
std::string DosToFtpPath(const std::string& Path);
// The part after the last of the Delimiters characters; the whole text when
// none occurs.
std::string ExtractFtpName(const std::string& Delimiters, const std::string& Text);
// The part before the last "/" or "\" (without it); empty when there is none.
std::string ExtractFtpDir(const std::string& Path);
// Name alone when Dir is empty, else Dir + "/" + Name.
std::string JoinFtpPath(const std::string& Dir, const std::string& Name);
// Both with "\" turned into "/"; when Path starts with Base (ignoring case),
// Path without Base's length, else empty.
std::string GetRelativeFtpPath(const std::string& Base, const std::string& Path);
