#pragma once
// The keys that prove a backup's gzip copies and link placeholders
// (platform/OwnNames.h), kept beside the backup, so that it restores from
// itself alone: on a new machine, with a new home, after the account's
// state was lost. The record is "$CopyKeys.zvu" in the destination's base
// folder, beside the mount-point record, mode 0600. Its text: the line
// "# Zembra copy keys", one key a line (64 lower-case hex digits), the line
// "# end". A backup written from several homes (a new one after the old
// was lost) holds a key of each; a record is only ever added to.
//
// The record steers what a restore makes of the backup's files (a link, an
// unpacked copy), so it is trusted as task files are (platform/FileTrust.h):
// this account's or root's, writable by no other account, on a way no
// other account may change; it is read once from the descriptor judged,
// never through a link, a fifo or a device, and never more than the bound.
// Root restoring an account's backup for it also trusts, when reading, the
// record of the account that owns the record's folder, judged as that
// account would judge it: its or root's on the whole way, writable by no
// third account. One that fails the rule is ignored, and named.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kCopyKeyRecordName = "$CopyKeys.zvu";
inline constexpr int64_t kMaxCopyKeyRecordBytes = 65536;

std::string CopyKeyRecordText(const std::vector<std::string>& Keys);
// The keys of a whole record; false for any other text.
bool ParseCopyKeyRecord(std::string_view Text, std::vector<std::string>& Keys);
// The text of the record Text with this account's copies' key added (Text
// empty: no record yet). Changed false when it held the key already. False
// when Text is no record of the program's (its first line is not the
// record's): a file of that name is then left as it is. A record cut short
// keeps the keys of its whole lines.
bool AddOwnCopyKey(std::string_view Text, std::string& Merged, bool& Changed);

// Adds this account's copies' key to the record in the local folder Dir,
// making it where there is none. 0, or the error: ERROR_ACCESS_DENIED for a
// record that fails the rule above, ERROR_FILE_INVALID for a file of the
// record's name that is no record.
uint32_t KeepCopyKeyIn(const std::string& Dir);

// Trusts (TrustCopyProofKey) the keys of the records in Folder and each
// folder above it: a restore may start in any folder of a backup. Ignored
// gets the records that fail the rule above or are no record.
void TrustCopyKeysAbove(const std::string& Folder, std::vector<std::string>* Ignored = nullptr);
// Trusts the keys of a record's text read from a server; false when Text
// is no record.
bool TrustCopyKeyRecord(std::string_view Text);
