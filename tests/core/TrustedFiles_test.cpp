/*
 * Checks the wording TrustRefusal gives for a file that was refused. Each row builds a TFileTrust
 * by hand, so no real file or permission is involved, and names one piece of text that must appear
 * and one that must not. The second piece is mostly the remedy that belongs to another kind of
 * fault.
 */
#include "core/TrustedFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The refusal says which entry is at fault and what mends it; on a file
// system whose permissions come from the mount options, chmod mends
// nothing, and the text says how to mount it instead.
TEST(TrustRefusal, NamesTheEntryAndWhatMendsIt) {
  // A link gets the folder's path "/s" as well; just the file itself has the full path.
  const auto Trust = [](TTrustFault Fault, TTrustEntry Entry, bool MountModes = false,
                        bool ByAcl = false) {
    TFileTrust T;
    T.Fault = Fault;
    T.Entry = Entry;
    T.Path = Entry == TTrustEntry::File ? "/s/t.buj" : "/s";
    T.MountModes = MountModes;
    T.ByAcl = ByAcl;
    return T;
  };
  const struct {
    const char* Name;
    TFileTrust Trust;
    const char* Said;
    // Must not be empty: find locates an empty string at position 0, so the check for absence
    // would fail for any text.
    const char* NotSaid;
  } Cases[] = {
      {"file every account may write", Trust(TTrustFault::AllMayWrite, TTrustEntry::File),
       "Refused \"/s/t.buj\": every account may change it (chmod o-w)", "fmask"},
      {"folder every account may write", Trust(TTrustFault::AllMayWrite, TTrustEntry::Folder),
       "every account may change its folder \"/s\" (chmod o-w, or chmod +t)", "fmask"},
      {"file on a fat stick", Trust(TTrustFault::AllMayWrite, TTrustEntry::File, true),
       "mount it with fmask=0133 and dmask=0022, or umask=0022", "chmod"},
      {"folder on a fat stick", Trust(TTrustFault::AllMayWrite, TTrustEntry::Folder, true),
       "its folder \"/s\" (its file system takes its permissions from the mount", "chmod"},
      {"group by an access list entry",
       Trust(TTrustFault::GroupMayWrite, TTrustEntry::File, false, true), "(setfacl -x g:",
       "chmod"},
      {"a link on the way", Trust(TTrustFault::OtherOwner, TTrustEntry::Link),
       "the link \"/s\" belongs to the account", "chmod"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Text = TrustRefusal("/s/t.buj", C.Trust);
    EXPECT_NE(Text.find(C.Said), std::string::npos) << Text;
    EXPECT_EQ(Text.find(C.NotSaid), std::string::npos) << Text;
  }
  // A default TFileTrust carries no fault, and the empty text is how a caller sees that there is
  // nothing to refuse.
  EXPECT_EQ(TrustRefusal("/s/t.buj", TFileTrust()), "");
}

}  // namespace
