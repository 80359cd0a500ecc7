#include "core/LinkPlaceholder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/LongPaths.h"
#include "platform/OwnNames.h"
#include "platform/SysErrors.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kFirstLine[] = "# Junction";
constexpr char kLineEnd[] = "\r\n";
// The first line of a placeholder this version writes ends in the proof
// that this account's program wrote the lines after it.
constexpr const char* kProofKind = "link placeholder";
constexpr size_t kProofDigits = 24;

std::string ProofOf(const std::string& Rest) { return CopyProof(kProofKind, Rest, kProofDigits); }

bool FitsOnALine(const std::string& Value) {
  return !Value.empty() && Value.find_first_of("\r\n") == std::string::npos;
}

// A name of one folder entry, as a link's name must be.
bool IsPlainName(const std::string& Name) {
  return FitsOnALine(Name) && Name != "." && Name != ".." &&
         Name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace

bool LinkPlaceholderContent(const TLinkPlaceholder& Link, const std::string& FileName,
                            std::string& Content) {
  Content.clear();
  if (!FitsOnALine(Link.Target) || !FitsOnALine(Link.Text)) return false;
  if (!Link.Name.empty() && !IsPlainName(Link.Name)) return false;
  std::string Rest = Link.Target + kLineEnd + std::to_string(Link.Kind) + kLineEnd + Link.Text +
                     kLineEnd;
  if (!Link.Name.empty()) Rest += Link.Name + kLineEnd;
  Content = std::string(kByteOrderMark) + kFirstLine + " " + ProofOf(FileName + kLineEnd + Rest) +
            kLineEnd + Rest;
  return true;
}

bool ParseLinkPlaceholder(const std::string& Content, const std::string& FileName,
                          TLinkPlaceholder& Link) {
  Link = TLinkPlaceholder();
  const std::string Head = std::string(kByteOrderMark) + kFirstLine;
  // Nothing but what the program writes: a NUL or a line more would
  // otherwise be cut off without a word, and any text file of a few lines
  // would become a link.
  if (Content.compare(0, Head.size(), Head) != 0 || Content.find('\0') != std::string::npos)
    return false;
  const size_t FirstEnd = Content.find(kLineEnd, Head.size());
  if (FirstEnd == std::string::npos) return false;
  // "# Junction" alone: an earlier version's placeholder, read as it always
  // was. With a proof, only one this account's program wrote under this
  // very name: a user's file in that form (a proof it cannot have made, or
  // a copy of a placeholder saved under another name) is a file.
  if (FirstEnd != Head.size()) {
    const std::string Proof = Content.substr(Head.size(), FirstEnd - Head.size());
    if (Proof.size() != 1 + kProofDigits || Proof[0] != ' ' ||
        !IsCopyProof(kProofKind, FileName + kLineEnd + Content.substr(FirstEnd + 2),
                    std::string_view(Proof).substr(1)))
      return false;
  }
  std::vector<std::string> Lines;
  size_t Start = FirstEnd + 2;
  while (Start < Content.size()) {
    const size_t End = Content.find(kLineEnd, Start);
    if (End == std::string::npos) return false;
    Lines.push_back(Content.substr(Start, End - Start));
    Start = End + 2;
  }
  if (Lines.empty() || Lines.size() > 4) return false;
  for (const std::string& Line : Lines) {
    if (!FitsOnALine(Line)) return false;
  }
  // The kind may be missing (readers always took it as optional), but not
  // be something else.
  int Number = 0;
  if (Lines.size() >= 2) {
    const std::string& Kind = Lines[1];
    const auto Read = std::from_chars(Kind.data(), Kind.data() + Kind.size(), Number);
    if (Read.ec != std::errc() || Read.ptr != Kind.data() + Kind.size() || Number < 1 ||
        Number > 3)
      return false;
  }
  if (Lines.size() == 4 && !IsPlainName(Lines[3])) return false;
  Link.Target = Lines[0];
  Link.Kind = Number;
  // A link's text is taken as it stands: spaces at its ends are part of it.
  if (Lines.size() >= 3) Link.Text = Lines[2];
  if (Lines.size() == 4) Link.Name = Lines[3];
  Link.Proven = FirstEnd != Head.size();
  return true;
}

uint32_t ReadLinkPlaceholderFile(const std::string& Path, std::string& Content) {
  bool Guarded = false;
  return ReadLinkPlaceholderFile(Path, Content, Guarded);
}

uint32_t ReadLinkPlaceholderFile(const std::string& Path, std::string& Content, bool& Guarded) {
  Content.clear();
  Guarded = false;
  TFsFd Fd;
  if (const uint32_t Err = FsOpen(Path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, Fd))
    return Err;
  // Judged on what is read, and on the folder it is in now: another account
  // that may write either could have put any text there.
  TFileTrust Trust;
  TFsFd Folder;
  Guarded = CheckOpenFileTrust(Fd.Get(), Trust) == 0 && Trust.Fault == TTrustFault::None &&
            FsOpen(ParentDirectory(Path), O_PATH | O_DIRECTORY, 0, Folder) == 0 &&
            CheckOpenFileTrust(Folder.Get(), Trust) == 0 && Trust.Fault == TTrustFault::None;
  TFsStat St;
  if (const uint32_t Err = FsStatFd(Fd.Get(), St)) return Err;
  if (S_ISDIR(St.Mode)) return ERROR_DIRECTORY;
  if (!S_ISREG(St.Mode)) return ERROR_INVALID_PARAMETER;
  if (St.Size > static_cast<int64_t>(kLinkPlaceholderMaxSize)) return ERROR_FILE_TOO_LARGE;
  char Buffer[4096];
  for (;;) {
    int64_t Count = 0;
    if (const uint32_t Err = FsRead(Fd.Get(), Buffer, sizeof Buffer, Count)) {
      Content.clear();
      return Err;
    }
    if (Count <= 0) return 0;
    Content.append(Buffer, static_cast<size_t>(Count));
    // A file that grows while it is read is no placeholder either.
    if (Content.size() > kLinkPlaceholderMaxSize) {
      Content.clear();
      return ERROR_FILE_TOO_LARGE;
    }
  }
}

std::string LinkPlaceholderName(const std::string& LinkPath) {
  return RemovePathDelimiter(LinkPath) + ".zvlink";
}

std::string PlaceholderLinkName(const std::string& FileName, const TLinkPlaceholder& Link) {
  return Link.Name.empty() ? RemoveFileExt(FileName) : Link.Name;
}

uint32_t ReadLinkText(const std::string& Path, std::string& Text) {
  TFsPathAt At(RemovePathDelimiter(Path));
  if (At.Error()) return At.Error();
  // A link's text may be as long as a path: the buffer grows until it fits.
  std::string Buffer(256, '\0');
  for (;;) {
    const ssize_t Count = readlinkat(At.Dir(), At.Name(), Buffer.data(), Buffer.size());
    if (Count < 0) return SysErrorFromErrno(errno);
    if (static_cast<size_t>(Count) < Buffer.size()) {
      Buffer.resize(static_cast<size_t>(Count));
      Text = std::move(Buffer);
      return 0;
    }
    if (Buffer.size() > (1u << 20)) return SysErrorFromErrno(ENAMETOOLONG);
    Buffer.resize(Buffer.size() * 4);
  }
}

bool ReadLinkForPlaceholder(const std::string& Path, TLinkPlaceholder& Link) {
  Link = TLinkPlaceholder();
  const std::string Own = RemovePathDelimiter(Path);
  if (ReadLinkText(Own, Link.Text) != 0 || Link.Text.empty()) return false;
  Link.Kind = GetLinkKind(Own);
  if (Link.Kind == lkNone) Link.Kind = lkSymbolicLink;
  Link.Target = GetLinkTargetText(Own);
  // A dangling link leads nowhere yet: its text read from its folder.
  if (Link.Target.empty()) Link.Target = ExpandPath(ExtractFileDir(Own), Link.Text);
  return true;
}
