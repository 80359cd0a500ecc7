/*
 * Finds the help page for a topic and opens it in the desktop's browser, or prints where it is
 * when no display can be reached. Show turns the topic into a file and OpenAddress starts the
 * opener with its URL. Each start gets a thread that waits for the opener and reports through
 * Done. FWaits, guarded by FLock, holds these threads until a later call or the destructor joins
 * them.
 */
#include "core/HelpFile.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "platform/Display.h"

namespace fs = std::filesystem;

namespace {

// The error code keeps a failed look from throwing; it counts as no file.
bool IsFile(const std::string& Path) {
  std::error_code Ec;
  return fs::is_regular_file(Path, Ec);
}

// Page names as topics give them: no folders, nothing hidden.
bool IsPlainPageName(const std::string& Name) {
  return !Name.empty() && Name.find('/') == std::string::npos && Name.front() != '.';
}

// Works on bytes, so a UTF-8 letter becomes one escape per byte. A space (0x20) gives "%20", and a
// "#" in a file name gives "%23" and cannot start the anchor.
std::string PercentEncodePath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string Out;
  for (unsigned char C : Path) {
    if (std::isalnum(C) || C == '/' || C == '-' || C == '.' || C == '_' || C == '~') {
      Out += static_cast<char>(C);
      continue;
    }
    Out += '%';
    Out += kHex[C >> 4];
    Out += kHex[C & 15];
  }
  return Out;
}

}  // namespace

std::string HelpBaseDir() {
  std::error_code Ec;
  if (fs::is_directory(ProgDir + kHelpFolderName, Ec)) return ProgDir;
  // The ".." is resolved as text, without asking the disk: "/usr/bin/" leads to a folder under
  // "/usr/share/".
  std::string Dir = fs::path(ProgDir + "../share/zembra").lexically_normal().string();
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  return Dir;
}

std::string GetHelpFileName() {
  const std::string Base = HelpBaseDir();
  const std::string Translated = _(kHelpFolderName);
  // The translation of the folder name names the folder itself, so it must be a plain name and
  // hold an index page to be taken.
  if (IsPlainPageName(Translated) && IsFile(Base + Translated + "/index.html"))
    return Base + Translated + "/index.html";
  return Base + kHelpFolderName + "/index.html";
}

std::string HelpTopicFile(const std::string& Topic, std::string* Anchor) {
  const size_t Hash = Topic.find('#');
  const std::string Page = Topic.substr(0, Hash);
  if (Anchor) *Anchor = Hash == std::string::npos ? std::string() : Topic.substr(Hash + 1);
  const std::string Start = GetHelpFileName();
  if (Page.empty()) return Start;
  if (!IsPlainPageName(Page)) return std::string();
  // Pages come from the folder of the start page, so they follow the language chosen there.
  // "a.html#top" gives the page "a.html" and the anchor "top".
  return Start.substr(0, Start.rfind('/') + 1) + Page;
}

std::string FileUrl(const std::string& File, const std::string& Anchor) {
  std::string Url = "file://" + PercentEncodePath(File);
  if (!Anchor.empty()) Url += '#' + PercentEncodePath(Anchor);
  return Url;
}

struct THelpViewer::TWait {
  std::thread Thread;
  std::atomic<bool> Finished{false};
};

THelpViewer::THelpViewer() = default;

THelpViewer::~THelpViewer() {
  // Cancel comes before the joins, or they would last as long as the openers run. The threads use
  // FCancel, so they must end before the members go.
  FCancel.Set();
  std::lock_guard<std::mutex> Guard(FLock);
  for (auto& Wait : FWaits) Wait->Thread.join();
}

void THelpViewer::JoinFinished() {
  std::lock_guard<std::mutex> Guard(FLock);
  for (auto It = FWaits.begin(); It != FWaits.end();) {
    if (!(*It)->Finished) {
      ++It;
      continue;
    }
    (*It)->Thread.join();
    It = FWaits.erase(It);
  }
}

bool THelpViewer::Show(const std::string& Topic, FILE* Out, TDone Done) {
  JoinFinished();
  std::string Anchor;
  const std::string Page = HelpTopicFile(Topic, &Anchor);
  if (Page.empty() || !IsFile(Page)) return false;
  // Without a display, printing counts as success and Done is not called.
  if (!X11DisplayReachable() && !WaylandDisplayReachable()) {
    std::fprintf(Out, "%s\n", Page.c_str());
    std::fflush(Out);
    return true;
  }
  return OpenAddress(FileUrl(Page, Anchor), Out, std::move(Done));
}

bool THelpViewer::OpenAddress(const std::string& Url, FILE* Out, TDone Done) {
  JoinFinished();
  if (!X11DisplayReachable() && !WaylandDisplayReachable()) {
    std::fprintf(Out, "%s\n", Url.c_str());
    std::fflush(Out);
    return true;
  }
  TSpawnRequest Request;
  Request.Program = "xdg-open";
  Request.Args = {"xdg-open", Url};
  // The browser may live longer than this program and its terminal.
  Request.NewSession = true;
  TChildProcess Child;
  // False means the opener did not start, and Done is then not called. Later failures reach the
  // caller through Done, on the waiting thread.
  if (SpawnChild(Request, Child) != 0) return false;

  auto Wait = std::make_unique<TWait>();
  // Own stays valid when the unique_ptr moves into FWaits, and the object goes only after its
  // thread is joined.
  TWait* Own = Wait.get();
  Own->Thread =
      std::thread([this, Own, Child = std::move(Child), Done = std::move(Done)]() mutable {
        TWaitOptions Options;
        Options.Cancel = &FCancel;
        TChildExit Exit;
        const uint32_t Result = WaitChild(Child, Options, Exit);
        // A stopped wait (the program ends) reports nothing.
        if (Result != WAIT_TIMEOUT && Done) Done(Result == 0 && !Exit.Signaled && Exit.Code == 0);
        // Set after Done returns, so JoinFinished does not wait for a callback still running.
        Own->Finished = true;
      });
  std::lock_guard<std::mutex> Guard(FLock);
  FWaits.push_back(std::move(Wait));
  return true;
}
