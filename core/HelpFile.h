#pragma once
// The program's manual: HTML pages in a folder, one page per help topic,
// opened in the desktop's browser. The folder lies beside the program (build
// tree, portable copy) or in the installation's "share/zembra/". A topic is
// a page name with an optional anchor ("zv-task.html#ftp").
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Translate.h"
#include "platform/Process.h"

// The manual's folder name; a catalog may name the folder of a manual in
// its own language.
// TRANSLATORS: the folder of the manual in this language, when there is one.
inline constexpr const char* kHelpFolderName = N_("zve-help");

// Where the manuals lie, with a trailing "/": ProgDir when it holds the
// manual's folder, else the "share/zembra/" folder of the installation.
std::string HelpBaseDir();
// The manual's start page: the translated folder name's "index.html" when
// that exists, else the one of the folder "zve-help".
std::string GetHelpFileName();
// The page file of Topic in the manual of GetHelpFileName (the start page
// for an empty topic); Anchor, when given, receives the part after "#".
// Empty for a topic that is no plain page name (a folder part, "..").
std::string HelpTopicFile(const std::string& Topic, std::string* Anchor = nullptr);
// A "file://" address of File with Anchor ("#" + Anchor when not empty).
std::string FileUrl(const std::string& File, const std::string& Anchor);

// Opens help topics. A browser is started through xdg-open in a session of
// its own; the end of xdg-open (which tells whether the desktop could open
// the page) is awaited on a thread of the viewer, so the caller never
// waits. The destructor stops the waits at once and joins the threads.
class THelpViewer {
public:
  // Called on a thread of the viewer with false when xdg-open failed.
  using TDone = std::function<void(bool Opened)>;

  THelpViewer();
  ~THelpViewer();
  THelpViewer(const THelpViewer&) = delete;
  THelpViewer& operator=(const THelpViewer&) = delete;

  // false when the page is missing or xdg-open could not be started. With
  // no reachable display the page's path is written to Out instead (true,
  // Done is not called); otherwise Done learns later how xdg-open ended.
  bool Show(const std::string& Topic, FILE* Out, TDone Done);
  // Opens a web address the same way: false when xdg-open could not be
  // started; without a display Url is written to Out.
  bool OpenAddress(const std::string& Url, FILE* Out, TDone Done);

private:
  struct TWait;
  void JoinFinished();

  TWaitCancel FCancel;
  std::mutex FLock;
  std::vector<std::unique_ptr<TWait>> FWaits;
};
