#pragma once
// Proof that the program of this account made a name or a record. Form alone
// proves nothing: a user's ".notes.0123456789ab.tmp" looks like a leftover
// temporary, a user's copy of a link placeholder is byte for byte a
// placeholder. What the program sweeps or reads as its own therefore carries
// a tag only it can compute: HMAC-SHA256 over what is to be proven, keyed with
// 32 random bytes kept in the account's state
// ($XDG_STATE_HOME/Zembra6/own-names.key, 64 hex digits and a line feed,
// mode 0600, made on first use, never replaced).
//
// A key file that is not this account's alone (another owner, any access for
// group or others, a link, not in that form) is not used, and neither is one
// that cannot be made: the process then proves with a key of its own, so its
// names stay its own while it runs, and what it leaves is nobody's to sweep.
// OwnKeyKept tells a run so, for it to say it.
//
// The copies a backup writes that a restore unpacks or makes links of
// (gzip copies, link placeholders) are proven with a second key, derived
// from the account's, that travels with the backup: it is kept beside it
// (platform/CopyKeys.h), so that the backup restores from itself alone on a
// new machine or with a new home. A reader that found such a key beside the
// backup it reads, on the rule that judges task files, adds it with
// TrustCopyProofKey. Copies of earlier versions were proven with the
// account's key itself, which is still taken.
#include <cstddef>
#include <string>
#include <string_view>

// The file the account's key is kept in.
std::string OwnNamesKeyFile();

// The first HexDigits (at most 64) lower-case hex digits of the tag of
// Message; Kind keeps the tags of different uses apart.
std::string OwnProof(std::string_view Kind, std::string_view Message, size_t HexDigits);
// Whether Hex is OwnProof(Kind, Message, Hex.size()).
bool IsOwnProof(std::string_view Kind, std::string_view Message, std::string_view Hex);

// Whether the account's key is the one kept in its state (false: this
// process proves with a key of its own, which dies with it).
bool OwnKeyKept();

// Proof of a copy of a backup (see above): made with the copies' key,
// taken under that key, the account's own and every key trusted since.
std::string CopyProof(std::string_view Kind, std::string_view Message, size_t HexDigits);
bool IsCopyProof(std::string_view Kind, std::string_view Message, std::string_view Hex);
// The copies' key of this account, as the 64 hex digits kept beside a backup.
std::string CopyProofKeyHex();
// Takes the key KeyHex (64 lower-case hex digits) read beside a backup for
// the proofs of its copies, for the rest of the process (or until the
// environment names another account's state). False when it is no key.
bool TrustCopyProofKey(std::string_view KeyHex);
