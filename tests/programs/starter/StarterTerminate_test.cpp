// "/term" against a real X server (Xvfb): a stand-in window manager keeps
// the session's window list as desktops do, and real X clients (this test
// program started again as one) close when asked, ignore it, or are a panel.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "app/logic/SessionPrograms.h"
#include "core/FileScan.h"
#include "platform/SessionWindows.h"
#include "programs/starter/StarterUnattended.h"

extern char** environ;

namespace {

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  xcb_intern_atom_reply_t* R =
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr);
  xcb_atom_t A = XCB_ATOM_NONE;
  if (R) A = R->atom;
  std::free(R);
  return A;
}

// The client: a titled window that names its process; ZV_X_CLIENT is
// "polite" (ends when asked to close), "stubborn" (stays) or "panel" (a dock).
[[noreturn]] void RunClient(const std::string& Mode, const char* Title) {
  int Screen = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &Screen);
  if (xcb_connection_has_error(C)) _exit(3);
  xcb_screen_t* S = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
  const xcb_window_t W = xcb_generate_id(C);
  xcb_create_window(C, XCB_COPY_FROM_PARENT, W, S->root, 0, 0, 100, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    S->root_visual, 0, nullptr);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(std::strlen(Title)), Title);
  const uint32_t Pid = static_cast<uint32_t>(getpid());
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Atom(C, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &Pid);
  const xcb_atom_t Delete = Atom(C, "WM_DELETE_WINDOW");
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Atom(C, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &Delete);
  if (Mode == "panel") {
    const xcb_atom_t Dock = Atom(C, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Atom(C, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &Dock);
  }
  xcb_map_window(C, W);
  xcb_flush(C);
  while (xcb_generic_event_t* E = xcb_wait_for_event(C)) {
    if ((E->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<xcb_client_message_event_t*>(E)->data.data32[0] == Delete && Mode == "polite")
      _exit(0);
    std::free(E);
  }
  _exit(4);
}

// Started again as a client, this program never reaches the tests.
[[maybe_unused]] const bool kIsClient = [] {
  if (const char* Mode = std::getenv("ZV_X_CLIENT")) RunClient(Mode, std::getenv("ZV_X_TITLE"));
  return false;
}();

// A window manager as far as the list goes: it maps what asks to be mapped,
// keeps _NET_CLIENT_LIST, and turns _NET_CLOSE_WINDOW into the close request
// of the window's protocol.
class TStandInManager {
public:
  explicit TStandInManager(const std::string& Display) {
    C = xcb_connect(Display.c_str(), nullptr);
    Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
    const uint32_t Mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(C, Root, XCB_CW_EVENT_MASK, &Mask);
    ClientList = Atom(C, "_NET_CLIENT_LIST");
    Close = Atom(C, "_NET_CLOSE_WINDOW");
    Protocols = Atom(C, "WM_PROTOCOLS");
    Delete = Atom(C, "WM_DELETE_WINDOW");
    Publish();
    Loop = std::thread([this] { Run(); });
  }
  ~TStandInManager() {
    Stop = true;
    Loop.join();
    xcb_disconnect(C);
  }
  size_t Count() const { return Listed.load(); }

private:
  void Publish() {
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, ClientList, XCB_ATOM_WINDOW, 32,
                        static_cast<uint32_t>(Windows.size()), Windows.data());
    xcb_flush(C);
    Listed = Windows.size();
  }
  void Run() {
    pollfd P{xcb_get_file_descriptor(C), POLLIN, 0};
    while (!Stop) {
      poll(&P, 1, 50);
      while (xcb_generic_event_t* E = xcb_poll_for_event(C)) {
        const uint8_t Type = E->response_type & 0x7F;
        if (Type == XCB_MAP_REQUEST) {
          const xcb_window_t W = reinterpret_cast<xcb_map_request_event_t*>(E)->window;
          xcb_map_window(C, W);
          Windows.push_back(W);
          Publish();
        } else if (Type == XCB_DESTROY_NOTIFY) {
          const xcb_window_t W = reinterpret_cast<xcb_destroy_notify_event_t*>(E)->window;
          Windows.erase(std::remove(Windows.begin(), Windows.end(), W), Windows.end());
          Publish();
        } else if (Type == XCB_CLIENT_MESSAGE) {
          auto* M = reinterpret_cast<xcb_client_message_event_t*>(E);
          if (M->type == Close) {
            xcb_client_message_event_t Ask{};
            Ask.response_type = XCB_CLIENT_MESSAGE;
            Ask.format = 32;
            Ask.window = M->window;
            Ask.type = Protocols;
            Ask.data.data32[0] = Delete;
            xcb_send_event(C, 0, M->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&Ask));
            xcb_flush(C);
          }
        }
        std::free(E);
      }
    }
  }

  xcb_connection_t* C = nullptr;
  xcb_window_t Root = 0;
  xcb_atom_t ClientList = 0, Close = 0, Protocols = 0, Delete = 0;
  std::vector<xcb_window_t> Windows;
  std::atomic<size_t> Listed{0};
  std::atomic<bool> Stop{false};
  std::thread Loop;
};

pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
  std::vector<char*> Argv, Envp;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  std::vector<std::string> All = Env;
  for (char** E = environ; *E; ++E) All.push_back(*E);
  for (std::string& E : All) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Args[0].c_str(), nullptr, nullptr, Argv.data(), Envp.data()) != 0) return -1;
  return Pid;
}

// Waits up to 5 s for Pid; its wait status, or -1 when it still runs.
int WaitFor(pid_t Pid) {
  for (int i = 0; i < 500; ++i) {
    int Status = 0;
    if (waitpid(Pid, &Status, WNOHANG) == Pid) return Status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

class StarterTerminate : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FileExists("/usr/bin/Xvfb", true)) GTEST_SKIP() << "Xvfb is missing (tools/deps.sh test installs it)";
    // A display number from a start of this process's own: numbers that
    // servers of other tests gave up a moment ago are avoided, since a
    // server that ends removes its socket after it freed its number. The
    // server names the display on a pipe once it answers there (-displayfd),
    // so a number another server holds ends ours at once and the next one
    // is tried.
    for (int Number = 150 + getpid() % 100 * 2; Number < 500 && Server <= 0; ++Number) {
      int Fds[2];
      ASSERT_EQ(pipe2(Fds, O_CLOEXEC), 0);
      fcntl(Fds[1], F_SETFD, 0);
      const std::string N = std::to_string(Number);
      // -noreset: a server whose last client leaves starts anew and
      // refuses connections for a moment, and the cases connect one after
      // another.
      Server = Spawn({"Xvfb", ":" + N, "-displayfd", std::to_string(Fds[1]), "-nolisten", "tcp", "-noreset",
                      "-screen", "0", "320x240x24"},
                     {});
      close(Fds[1]);
      std::string Named;
      char Ch = 0;
      pollfd Ready{Fds[0], POLLIN, 0};
      while (Server > 0 && poll(&Ready, 1, 10000) > 0 && read(Fds[0], &Ch, 1) == 1 && Ch != '\n')
        Named += Ch;
      close(Fds[0]);
      if (Named == N) {
        Display = ":" + N;
        break;
      }
      if (Server > 0) {
        kill(Server, SIGTERM);
        waitpid(Server, nullptr, 0);
      }
      Server = -1;
    }
    ASSERT_GT(Server, 0) << "Xvfb did not start";
    SaveEnv("DISPLAY", Display.c_str());
    SaveEnv("WAYLAND_DISPLAY", nullptr);
    SaveEnv("XDG_SESSION_TYPE", nullptr);
  }
  void TearDown() override {
    for (pid_t Pid : Clients) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Server > 0) {
      kill(Server, SIGTERM);
      waitpid(Server, nullptr, 0);
    }
    for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) {
      if (It->second.has_value()) setenv(It->first.c_str(), It->second->c_str(), 1);
      else unsetenv(It->first.c_str());
    }
  }
  void SaveEnv(const char* Name, const char* Value) {
    const char* Old = std::getenv(Name);
    Saved.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
    if (Value) setenv(Name, Value, 1);
    else unsetenv(Name);
  }
  pid_t Client(const char* Mode, const char* Title) {
    const pid_t Pid = Spawn({"/proc/self/exe"}, {std::string("ZV_X_CLIENT=") + Mode, std::string("ZV_X_TITLE=") + Title});
    Clients.push_back(Pid);
    return Pid;
  }
  static TGroupRunner Runner() { return TGroupRunner("/z", "", TStarterRunHooks{}); }

  pid_t Server = -1;
  std::string Display;
  std::vector<pid_t> Clients;
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

TEST_F(StarterTerminate, ClosesTheApplicationsAndEndsWhatStaysOpen) {
  TStandInManager Manager(Display);
  // One after the other, so that the list has their order.
  auto Mapped = [&](const char* Mode, const char* Title) {
    const size_t Before = Manager.Count();
    const pid_t Pid = Client(Mode, Title);
    for (int i = 0; i < 500 && Manager.Count() == Before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Manager.Count(), Before + 1) << Title;
    return Pid;
  };
  const pid_t Editor = Mapped("polite", "Editor");
  const pid_t Stubborn = Mapped("stubborn", "Stubborn");
  const pid_t Panel = Mapped("panel", "Panel");
  ASSERT_EQ(Manager.Count(), 3u);

  // The list holds the application windows with their processes, no panel.
  TSessionWindows Windows;
  ASSERT_TRUE(Windows.Available()) << WindowListFaultText(Windows);
  std::vector<TSessionWindow> Listed;
  ASSERT_TRUE(Windows.List(Listed));
  ASSERT_EQ(Listed.size(), 2u);
  EXPECT_EQ(Listed[0].Title, "Editor");
  EXPECT_EQ(Listed[0].Pid, Editor);
  EXPECT_EQ(Listed[1].Title, "Stubborn");
  EXPECT_EQ(Listed[1].Pid, Stubborn);
  EXPECT_EQ(TerminateUnavailableText(), "");

  TGroupRunner R = Runner();
  TerminatePrograms(R, 1500);
  const int EditorEnd = WaitFor(Editor);
  ASSERT_NE(EditorEnd, -1);
  EXPECT_TRUE(WIFEXITED(EditorEnd) && WEXITSTATUS(EditorEnd) == 0) << "closed as asked, not killed";
  const int StubbornEnd = WaitFor(Stubborn);
  ASSERT_NE(StubbornEnd, -1);
  EXPECT_TRUE(WIFSIGNALED(StubbornEnd) && WTERMSIG(StubbornEnd) == SIGTERM);
  EXPECT_EQ(waitpid(Panel, nullptr, WNOHANG), 0) << "the panel stays";
  EXPECT_EQ(R.ErrCount, 0);
  EXPECT_EQ(R.ExitCode, seOk);
}

// Windows of this process: one names its process, one does not. Each is
// listed once, with the process where it names one; the properties are read
// within their lengths (the test also runs under valgrind).
TEST_F(StarterTerminate, ListsEachWindowOnceWithItsProcess) {
  TStandInManager Manager(Display);
  xcb_connection_t* C = xcb_connect(Display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(C), 0);
  xcb_screen_t* S = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
  const struct {
    const char* Title;
    bool NamesPid;
  } Made[] = {{"With process", true}, {"Without process", false}, {"Third", true}};
  for (const auto& M : Made) {
    const xcb_window_t W = xcb_generate_id(C);
    xcb_create_window(C, XCB_COPY_FROM_PARENT, W, S->root, 0, 0, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      S->root_visual, 0, nullptr);
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(M.Title)), M.Title);
    if (M.NamesPid) {
      const uint32_t Pid = static_cast<uint32_t>(getpid());
      xcb_change_property(C, XCB_PROP_MODE_REPLACE, W, Atom(C, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &Pid);
    }
    const size_t Before = Manager.Count();
    xcb_map_window(C, W);
    xcb_flush(C);
    for (int i = 0; i < 500 && Manager.Count() == Before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Manager.Count(), std::size(Made));

  TSessionWindows Windows;
  ASSERT_TRUE(Windows.Available()) << WindowListFaultText(Windows);
  std::vector<TSessionWindow> Listed;
  ASSERT_TRUE(Windows.List(Listed));
  ASSERT_EQ(Listed.size(), std::size(Made));
  for (size_t i = 0; i < Listed.size(); ++i) {
    SCOPED_TRACE(Made[i].Title);
    EXPECT_EQ(Listed[i].Title, Made[i].Title);
    EXPECT_EQ(Listed[i].Pid, Made[i].NamesPid ? getpid() : 0);
  }
  // A manager that names a window twice still has it listed once.
  const std::vector<uint32_t> Twice{Listed[0].Id, Listed[1].Id, Listed[0].Id, Listed[2].Id, Listed[1].Id};
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, S->root, Atom(C, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                      static_cast<uint32_t>(Twice.size()), Twice.data());
  std::free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));  // the change is made
  std::vector<TSessionWindow> Again;
  ASSERT_TRUE(Windows.List(Again));
  ASSERT_EQ(Again.size(), std::size(Made));
  for (size_t i = 0; i < Again.size(); ++i) EXPECT_EQ(Again[i].Id, Listed[i].Id);
  xcb_disconnect(C);
}

TEST_F(StarterTerminate, WhereNothingCanBeListedTheLogSaysWhy) {
  const struct {
    const char* Name;
    const char* Display;
    const char* Wayland;
    const char* Reason;
  } Cases[] = {
      {"no window manager", "", nullptr, "The window manager of this session does not list its windows."},
      {"wayland", "", "wayland-0",
       "A Wayland session lets no program list or close the windows of other programs."},
      {"no display", nullptr, nullptr, "No X11 display is named (DISPLAY is not set)."},
      {"display gone", ":999", nullptr, "The X11 display \":999\" cannot be reached."},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SaveEnv("DISPLAY", C.Display == nullptr ? nullptr : *C.Display ? C.Display : Display.c_str());
    SaveEnv("WAYLAND_DISPLAY", C.Wayland);
    EXPECT_EQ(TerminateUnavailableText(), C.Reason);
    TGroupRunner R = Runner();
    TerminatePrograms(R, 100);
    EXPECT_EQ(R.LogList, (std::vector<std::string>{"  *** Running programs cannot be terminated:",
                                                   std::string("      ") + C.Reason}));
    EXPECT_EQ(R.ErrCount, 1);
    EXPECT_EQ(R.ExitCode, seNotClosed);
  }
}

}  // namespace
