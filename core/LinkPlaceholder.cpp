#include "core/LinkPlaceholder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "platform/FileSystem.h"
#include "platform/LongPaths.h"
#include "platform/SysErrors.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kFirstLine[] = "# Junction";
constexpr char kLineEnd[] = "\r\n";

bool FitsOnALine(const std::string& Value) {
  return !Value.empty() && Value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

bool LinkPlaceholderContent(const TLinkPlaceholder& Link, std::string& Content) {
  Content.clear();
  if (!FitsOnALine(Link.Target) || !FitsOnALine(Link.Text)) return false;
  Content = std::string(kByteOrderMark) + kFirstLine + kLineEnd + Link.Target + kLineEnd +
            std::to_string(Link.Kind) + kLineEnd + Link.Text + kLineEnd;
  return true;
}

bool ParseLinkPlaceholder(const std::string& Content, TLinkPlaceholder& Link) {
  Link = TLinkPlaceholder();
  std::string Lines[4];
  size_t Start = 0;
  for (std::string& Line : Lines) {
    if (Start >= Content.size()) break;
    size_t End = Content.find('\n', Start);
    if (End == std::string::npos) End = Content.size();
    Line = Content.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Start = End + 1;
  }
  Link.Target = Lines[1];
  const std::string Kind = Trim(Lines[2]);
  int Number = 0;
  const auto Read = std::from_chars(Kind.data(), Kind.data() + Kind.size(), Number);
  if (Read.ec == std::errc() && Read.ptr == Kind.data() + Kind.size()) Link.Kind = Number;
  // A link's text is taken as it stands: spaces at its ends are part of it.
  Link.Text = Lines[3];
  return !Link.LinkText().empty();
}

std::string ReadLinkPlaceholderFile(const std::string& Path) {
  std::string Text;
  TFsFd Fd;
  if (FsOpen(Path, O_RDONLY, 0, Fd) != 0) return Text;
  char Buffer[4096];
  int64_t Count = 0;
  while (Text.size() < kLinkPlaceholderMaxSize && FsRead(Fd.Get(), Buffer, sizeof Buffer, Count) == 0 &&
         Count > 0)
    Text.append(Buffer, static_cast<size_t>(Count));
  return Text;
}

std::string LinkPlaceholderName(const std::string& LinkPath) {
  return RemovePathDelimiter(LinkPath) + ".zvlink";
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
