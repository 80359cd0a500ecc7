/*
 * Reads the window list that an X11 window manager keeps on the root window, asks the manager to
 * close a window, and sets or reads the keyboard focus on a connection passed in. The constructor
 * checks session type, display, library, connection and list in that order and stops at the first
 * fault; List and Close return false while a fault is set. The libxcb functions come from one
 * table, loaded on first use and shared by everything here. The two focus functions need only that
 * table, not a TSessionWindows.
 */
#include "platform/SessionWindows.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Modules.h"

namespace {

// The functions of libxcb the list needs, resolved once.
struct TXcb {
  // decltype takes just the type from the header, so no libxcb symbol has to be linked.
  decltype(&xcb_connect) Connect = nullptr;
  decltype(&xcb_connection_has_error) HasError = nullptr;
  decltype(&xcb_disconnect) Disconnect = nullptr;
  decltype(&xcb_get_setup) GetSetup = nullptr;
  decltype(&xcb_setup_roots_iterator) RootsIterator = nullptr;
  decltype(&xcb_screen_next) ScreenNext = nullptr;
  decltype(&xcb_intern_atom) InternAtom = nullptr;
  decltype(&xcb_intern_atom_reply) InternAtomReply = nullptr;
  decltype(&xcb_get_property) GetProperty = nullptr;
  decltype(&xcb_get_property_reply) GetPropertyReply = nullptr;
  decltype(&xcb_get_property_value) PropertyValue = nullptr;
  decltype(&xcb_get_property_value_length) PropertyValueLength = nullptr;
  decltype(&xcb_send_event) SendEvent = nullptr;
  decltype(&xcb_flush) Flush = nullptr;
  decltype(&xcb_set_input_focus) SetInputFocus = nullptr;
  decltype(&xcb_get_input_focus) GetInputFocus = nullptr;
  decltype(&xcb_get_input_focus_reply) GetInputFocusReply = nullptr;
  std::string Error;

  TXcb() {
    void* Library = LoadSystemLibrary("libxcb.so.1", Error);
    if (!Library) return;
    // Stops at the first name that fails. Flush is resolved before SetInputFocus, so
    // GiveWindowTheKeyboard may call it after testing SetInputFocus alone; keep that order.
    const bool Ok = ResolveFunction(Library, "xcb_connect", Connect) &&
                    ResolveFunction(Library, "xcb_connection_has_error", HasError) &&
                    ResolveFunction(Library, "xcb_disconnect", Disconnect) &&
                    ResolveFunction(Library, "xcb_get_setup", GetSetup) &&
                    ResolveFunction(Library, "xcb_setup_roots_iterator", RootsIterator) &&
                    ResolveFunction(Library, "xcb_screen_next", ScreenNext) &&
                    ResolveFunction(Library, "xcb_intern_atom", InternAtom) &&
                    ResolveFunction(Library, "xcb_intern_atom_reply", InternAtomReply) &&
                    ResolveFunction(Library, "xcb_get_property", GetProperty) &&
                    ResolveFunction(Library, "xcb_get_property_reply", GetPropertyReply) &&
                    ResolveFunction(Library, "xcb_get_property_value", PropertyValue) &&
                    ResolveFunction(Library, "xcb_get_property_value_length", PropertyValueLength) &&
                    ResolveFunction(Library, "xcb_send_event", SendEvent) &&
                    ResolveFunction(Library, "xcb_flush", Flush) &&
                    ResolveFunction(Library, "xcb_set_input_focus", SetInputFocus) &&
                    ResolveFunction(Library, "xcb_get_input_focus", GetInputFocus) &&
                    ResolveFunction(Library, "xcb_get_input_focus_reply", GetInputFocusReply);
    if (!Ok) {
      // A null Connect marks the whole table as unusable for TSessionWindows, whose constructor
      // tests nothing else before it calls into the library.
      Connect = nullptr;
      Error = "libxcb.so.1 lacks a function";
    }
  }
};

const TXcb& Xcb() {
  // Initialised once even when several threads arrive together. A failed load is kept as well and
  // not tried again.
  static const TXcb Loaded;
  return Loaded;
}

std::string Env(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

}  // namespace

struct TSessionWindows::TImpl {
  const TXcb& X = Xcb();
  xcb_connection_t* Connection = nullptr;
  xcb_window_t Root = 0;
  // Compared in List with the machine a window names, to tell whether its process id belongs to
  // this host.
  std::string Host;

  ~TImpl() {
    // Needed after a failed connect too: xcb_connect then still returns an object that
    // xcb_disconnect has to free.
    if (Connection) X.Disconnect(Connection);
  }

  // Costs a round trip to the server. The 0 (only_if_exists) lets the server create an unknown
  // name, so XCB_ATOM_NONE here means that the request failed.
  xcb_atom_t Atom(const char* Name) {
    const xcb_intern_atom_cookie_t Cookie =
        X.InternAtom(Connection, 0, static_cast<uint16_t>(std::strlen(Name)), Name);
    xcb_intern_atom_reply_t* Reply = X.InternAtomReply(Connection, Cookie, nullptr);
    if (!Reply) return XCB_ATOM_NONE;
    const xcb_atom_t Result = Reply->atom;
    std::free(Reply);
    return Result;
  }

  // The property's bytes (Format receives 8, 16 or 32); false when the
  // window has none of that type.
  bool Property(xcb_window_t Window, xcb_atom_t Name, xcb_atom_t Type, std::string& Bytes, int* Format = nullptr) {
    Bytes.clear();
    // The length limit counts units of four bytes, so at most 4 MiB are read and a longer value is
    // cut there. The first 0 leaves the property in place.
    const xcb_get_property_cookie_t Cookie = X.GetProperty(Connection, 0, Window, Name, Type, 0, 1u << 20);
    xcb_get_property_reply_t* Reply = X.GetPropertyReply(Connection, Cookie, nullptr);
    if (!Reply) return false;
    // For a missing property the server answers with type none; for one of another type it names
    // the real type and sends no bytes. Both count as not found, while an existing but empty
    // property is found.
    const bool Found = Reply->type != XCB_ATOM_NONE && (Type == XCB_ATOM_ANY || Reply->type == Type);
    if (Found) {
      // The value's length is counted in bytes already, whatever its format.
      const int Length = X.PropertyValueLength(Reply);
      if (Length > 0) Bytes.assign(static_cast<const char*>(X.PropertyValue(Reply)), static_cast<size_t>(Length));
      if (Format) *Format = Reply->format;
    }
    std::free(Reply);
    return Found;
  }

  std::vector<uint32_t> Numbers(xcb_window_t Window, xcb_atom_t Name, xcb_atom_t Type) {
    std::string Bytes;
    int Format = 0;
    std::vector<uint32_t> Result;
    // Missing, of another type or not made of 32-bit items: all give an empty list, so callers
    // need a separate Property call to tell these from an empty value.
    if (!Property(Window, Name, Type, Bytes, &Format) || Format != 32) return Result;
    // Only whole items are taken: 8 bytes give two numbers. They arrive in this machine's byte
    // order, so a plain copy is enough.
    Result.resize(Bytes.size() / 4);
    std::memcpy(Result.data(), Bytes.data(), Result.size() * 4);
    return Result;
  }
};

TSessionWindows::TSessionWindows() : impl_(std::make_unique<TImpl>()) {
  // Under Wayland an X server (Xwayland) shows only the programs that use
  // it: a list of them would pass for all windows while missing most.
  if (!Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland") {
    fault_ = TWindowListFault::wfWayland;
    return;
  }
  const std::string Display = Env("DISPLAY");
  if (Display.empty()) {
    fault_ = TWindowListFault::wfNoDisplay;
    return;
  }
  const TXcb& X = impl_->X;
  if (!X.Connect) {
    fault_ = TWindowListFault::wfNoLibrary;
    detail_ = X.Error;
    return;
  }
  int Screen = 0;
  impl_->Connection = X.Connect(Display.c_str(), &Screen);
  if (!impl_->Connection || X.HasError(impl_->Connection)) {
    fault_ = TWindowListFault::wfNoConnection;
    detail_ = Display;
    return;
  }
  xcb_screen_iterator_t Roots = X.RootsIterator(X.GetSetup(impl_->Connection));
  // Screen is the number from the display name: ":0.1" gives 1, so one step reaches the second
  // root. Checking rem ends the walk when the server has fewer screens.
  for (int i = 0; i < Screen && Roots.rem > 0; ++i) X.ScreenNext(&Roots);
  if (Roots.rem <= 0) {
    fault_ = TWindowListFault::wfNoConnection;
    detail_ = Display;
    return;
  }
  impl_->Root = Roots.data->root;
  std::string Bytes;
  // Only the property's presence counts: a manager with no windows open still passes.
  if (!impl_->Property(impl_->Root, impl_->Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, Bytes)) {
    fault_ = TWindowListFault::wfNoManager;
    return;
  }
  // Zeroed and filled to one byte less than its size, so even a cut name stays terminated.
  char Host[HOST_NAME_MAX + 1] = {};
  if (gethostname(Host, sizeof Host - 1) == 0) impl_->Host = Host;
}

TSessionWindows::~TSessionWindows() = default;

bool TSessionWindows::List(std::vector<TSessionWindow>& Windows) {
  Windows.clear();
  if (!Available()) return false;
  TImpl& I = *impl_;
  // The atoms are fetched before the loop, because each one costs a round trip.
  const xcb_atom_t ClientList = I.Atom("_NET_CLIENT_LIST");
  const xcb_atom_t WindowType = I.Atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t Normal = I.Atom("_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t NetName = I.Atom("_NET_WM_NAME");
  const xcb_atom_t Utf8 = I.Atom("UTF8_STRING");
  const xcb_atom_t Pid = I.Atom("_NET_WM_PID");
  std::string Bytes;
  // The manager may have gone since the constructor ran. The fault set here lasts, so later calls
  // of List and Close on this object return false as well.
  if (!I.Property(I.Root, ClientList, XCB_ATOM_WINDOW, Bytes)) {
    fault_ = TWindowListFault::wfNoManager;
    return false;
  }
  std::vector<uint32_t> Seen;
  for (const uint32_t Id : I.Numbers(I.Root, ClientList, XCB_ATOM_WINDOW)) {
    // A window the manager lists twice is still one window to close.
    if (std::find(Seen.begin(), Seen.end(), Id) != Seen.end()) continue;
    Seen.push_back(Id);
    // A window without a type is a normal one; the first type it names is
    // the one it prefers.
    const std::vector<uint32_t> Types = I.Numbers(Id, WindowType, XCB_ATOM_ATOM);
    // Only the first entry decides: a window listing normal and then dialog stays, one listing
    // dock and then normal is dropped.
    if (!Types.empty() && Types[0] != Normal) continue;
    TSessionWindow W;
    W.Id = Id;
    // The older WM_NAME may be stored in several text types, so any type is accepted and its bytes
    // are taken unconverted.
    if (!I.Property(Id, NetName, Utf8, W.Title)) I.Property(Id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, W.Title);
    // This also drops a window that closed after the list was read, since its properties can no
    // longer be fetched.
    if (W.Title.empty()) continue;
    std::string Machine;
    // A window that names no machine counts as local. The name is cut at its first zero byte, so a
    // stored terminator does not spoil the comparison.
    const bool Here = !I.Property(Id, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_ANY, Machine) ||
                      Machine.substr(0, Machine.find('\0')) == I.Host;
    const std::vector<uint32_t> Pids = I.Numbers(Id, Pid, XCB_ATOM_CARDINAL);
    // A larger number would not fit the int; Pid then keeps its 0.
    if (Here && !Pids.empty() && Pids[0] > 0 && Pids[0] <= INT32_MAX) W.Pid = static_cast<int>(Pids[0]);
    Windows.push_back(std::move(W));
  }
  return true;
}

bool TSessionWindows::Close(uint32_t Window) {
  if (!Available()) return false;
  TImpl& I = *impl_;
  xcb_client_message_event_t Event{};
  Event.response_type = XCB_CLIENT_MESSAGE;
  Event.format = 32;
  Event.window = Window;
  Event.type = I.Atom("_NET_CLOSE_WINDOW");
  Event.data.data32[0] = XCB_CURRENT_TIME;
  Event.data.data32[1] = 2;  // sent by a tool that acts for the user
  // Goes to the root window with the substructure masks, which is where a window manager listens;
  // the window to close is named only inside the event.
  I.X.SendEvent(I.Connection, 0, I.Root,
                XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                reinterpret_cast<const char*>(&Event));
  // True means the request was sent, not that the window closed: its program may still ask the
  // user or refuse.
  return I.X.Flush(I.Connection) > 0;
}

bool GiveWindowTheKeyboard(void* Connection, uint32_t Window) {
  const TXcb& X = Xcb();
  if (Connection == nullptr || Window == 0 || !X.SetInputFocus) return false;
  auto* C = static_cast<xcb_connection_t*>(Connection);
  // The current time: a program's own last event time may be older than the
  // focus change another program made since, and the server ignores a
  // request stamped before it.
  X.SetInputFocus(C, XCB_INPUT_FOCUS_PARENT, Window, XCB_CURRENT_TIME);
  // Without the flush the request could wait in xcb's buffer. No answer is read, so true does not
  // prove that the focus moved.
  X.Flush(C);
  return true;
}

uint32_t WindowWithTheKeyboard(void* Connection) {
  const TXcb& X = Xcb();
  if (Connection == nullptr || !X.GetInputFocus) return 0;
  auto* C = static_cast<xcb_connection_t*>(Connection);
  // Sends the question and blocks until the server answers or the connection fails.
  xcb_get_input_focus_reply_t* Reply = X.GetInputFocusReply(C, X.GetInputFocus(C), nullptr);
  if (Reply == nullptr) return 0;
  // Besides window ids the server may report 0 (no focus) or 1 (the focus follows the pointer's
  // root).
  const uint32_t Window = Reply->focus;
  std::free(Reply);
  return Window;
}
