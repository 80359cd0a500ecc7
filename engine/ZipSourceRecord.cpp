/*
 * Turns a list of source folders into comment text, parses such text back, and maps an entry name
 * to the path it came from. Writing and parsing apply the same two folder checks, so a pair the
 * writer refuses is refused by the parser too. The functions share no state: the list a successful
 * parse fills is what the path lookup takes.
 */
#include "engine/ZipSourceRecord.h"

#include "platform/Mounts.h"

namespace {

constexpr std::string_view kHead = "# Zembra sources\n";
constexpr std::string_view kEnd = "# end\n";
// The longest comment the end record can give a length for.
constexpr size_t kMaxComment = 0xFFFF;

bool IsStoredFolder(std::string_view S) {
  return S.find('\0') == std::string_view::npos &&
         (S.empty() || (S.front() != '/' && S.back() != '/'));
}

bool IsSourceFolder(std::string_view S) {
  return !S.empty() && S.front() == '/' && S.find('\0') == std::string_view::npos &&
         (S.size() == 1 || S.back() != '/');
}

}  // namespace

std::string ZipSourceRecordText(const TZipSources& Sources) {
  std::string Text(kHead);
  for (const TZipSource& S : Sources) {
    if (!IsStoredFolder(S.Stored) || !IsSourceFolder(S.Folder)) return {};
    Text += EncodeMountField(S.Stored) + "\t" + EncodeMountField(S.Folder) + "\n";
  }
  Text += kEnd;
  return Text.size() <= kMaxComment ? Text : std::string();
}

bool ParseZipSourceRecord(std::string_view Text, TZipSources& Sources) {
  if (Text.size() < kHead.size() + kEnd.size() || !Text.starts_with(kHead) ||
      !Text.ends_with(kEnd))
    return false;
  Text = Text.substr(kHead.size(), Text.size() - kHead.size() - kEnd.size());
  // Collected aside, so Sources keeps its old content whenever false is returned.
  TZipSources Read;
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    if (End == std::string_view::npos) return false;
    const std::string_view Line = Text.substr(0, End);
    Text.remove_prefix(End + 1);
    const size_t Tab = Line.find('\t');
    if (Tab == std::string_view::npos || Line.find('\0') != std::string_view::npos) return false;
    TZipSource S{DecodeMountField(Line.substr(0, Tab)), DecodeMountField(Line.substr(Tab + 1))};
    // Checked after decoding, because the decoded text is what becomes a path.
    if (!IsStoredFolder(S.Stored) || !IsSourceFolder(S.Folder)) return false;
    Read.push_back(std::move(S));
  }
  if (Read.empty()) return false;
  Sources = std::move(Read);
  return true;
}

std::string ZipSourcePath(const TZipSources& Sources, const std::string& Name) {
  const TZipSource* Best = nullptr;
  for (const TZipSource& S : Sources) {
    // The slash check keeps to whole path components: "zz" holds "zz/f.txt" but not "zzz/f.txt".
    const bool Holds = S.Stored.empty() || Name == S.Stored ||
                       (Name.size() > S.Stored.size() && Name.starts_with(S.Stored) &&
                        Name[S.Stored.size()] == '/');
    // On equal lengths the earlier source stays.
    if (Holds && (!Best || S.Stored.size() > Best->Stored.size())) Best = &S;
  }
  if (!Best) return {};
  // With "zz" stored for "/srv/zz", "zz/f.txt" leaves "f.txt" and gives "/srv/zz/f.txt"; the +1
  // skips the slash.
  const std::string Rest = Best->Stored.empty()    ? Name
                           : Name == Best->Stored ? std::string()
                                                  : Name.substr(Best->Stored.size() + 1);
  if (Rest.empty()) return Best->Folder;
  return Best->Folder == "/" ? "/" + Rest : Best->Folder + "/" + Rest;
}
