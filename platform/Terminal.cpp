#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;
constexpr char kCtrlU = 0x15;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7f;

void WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;
    Done += static_cast<size_t>(N);
  }
}

// The terminal the questions are written to, closed with the object.
class TQuestionOutput {
public:
  TQuestionOutput() : fd_(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
  ~TQuestionOutput() {
    if (fd_ >= 0) close(fd_);
  }
  TQuestionOutput(const TQuestionOutput&) = delete;
  TQuestionOutput& operator=(const TQuestionOutput&) = delete;
  void Write(const std::string& Text) const { WriteAll(fd_ >= 0 ? fd_ : STDERR_FILENO, Text); }

private:
  int fd_;
};

// Raw mode on standard input while the object lives: keys arrive one by
// one and unechoed, Ctrl+C arrives as a key instead of as a signal.
class TRawInput {
public:
  TRawInput() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios Raw = saved_;
    Raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    Raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &Raw) == 0;
  }
  ~TRawInput() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  TRawInput(const TRawInput&) = delete;
  TRawInput& operator=(const TRawInput&) = delete;
  bool Active() const { return active_; }

private:
  termios saved_{};
  bool active_ = false;
};

// Removes the last UTF-8 character of Line; the number of bytes removed.
size_t DropLastCharacter(std::string& Line) {
  size_t Count = 0;
  while (!Line.empty()) {
    const unsigned char Byte = static_cast<unsigned char>(Line.back());
    Line.pop_back();
    ++Count;
    if ((Byte & 0xC0) != 0x80) break;
  }
  return Count;
}

}  // namespace

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void WriteTerminal(const std::string& Text) { TQuestionOutput().Write(Text); }

bool ReadTerminalLine(const std::string& Prompt, bool Echo, std::string& Line, int CancelFd) {
  Line.clear();
  const TQuestionOutput Out;
  // Raw before the prompt shows: an answer typed as soon as it appears is
  // neither echoed nor lost to the change of mode.
  const TRawInput Raw;
  Out.Write(Prompt);
  if (!Raw.Active()) return false;
  for (;;) {
    // A stop signal restarts an interrupted read: the question waits for
    // the key or the signal's note, whichever comes first.
    pollfd Fds[2] = {{STDIN_FILENO, POLLIN, 0}, {CancelFd, POLLIN, 0}};
    const int Ready = poll(Fds, CancelFd >= 0 ? 2 : 1, -1);
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready > 0 && CancelFd >= 0 && (Fds[1].revents & POLLIN) != 0) {
      Out.Write("\n");
      Line.clear();
      return false;
    }
    char Key = 0;
    const ssize_t N = read(STDIN_FILENO, &Key, 1);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0 || Key == kCtrlC || (Key == kCtrlD && Line.empty())) {
      Out.Write("\n");
      Line.clear();
      return false;
    }
    if (Key == '\r' || Key == '\n') {
      Out.Write("\n");
      return true;
    }
    if (Key == kBackspace || Key == kDelete) {
      if (DropLastCharacter(Line) > 0 && Echo) Out.Write("\b \b");
      continue;
    }
    if (Key == kCtrlU) {
      while (Echo && DropLastCharacter(Line) > 0) Out.Write("\b \b");
      Line.clear();
      continue;
    }
    if (static_cast<unsigned char>(Key) < 0x20) continue;
    Line += Key;
    if (Echo) Out.Write(std::string(1, Key));
  }
}
