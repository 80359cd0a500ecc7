#include "transfer/LineConnection.h"

#include <cctype>

#include "core/TextCodec.h"

namespace {

constexpr size_t kMaxLine = 64 * 1024;     // longer lines are no server reply
constexpr size_t kMaxReplyLines = 100000;  // a multi-line reply that never ends
// All lines of one reply together: far beyond any real server's longest
// (a FEAT list, a long greeting or help text), and small enough that a
// server cannot fill the client's memory with one reply.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

bool Is3Digits(const std::string& s) {
  return s.size() >= 3 && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[2]));
}

// Length of the well-formed UTF-8 sequence at p, 0 when there is none.
size_t Utf8SequenceAt(const std::string& s, size_t p) {
  const unsigned char c = static_cast<unsigned char>(s[p]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || p + n > s.size()) return 0;
  return IsValidUtf8(std::string_view(s).substr(p, n)) ? n : 0;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string EncodeForWire(const std::string& text, TWireEncoding encoding) {
  switch (encoding) {
    case TWireEncoding::Utf8:
      return text;
    case TWireEncoding::Ansi: {
      std::string out;
      Utf8ToWindows1252(text, out);  // characters it cannot hold become "?"
      return out;
    }
    case TWireEncoding::Ascii: {
      std::string out;
      for (size_t p = 0; p < text.size();) {
        size_t n = Utf8SequenceAt(text, p);
        out += n == 1 ? text[p] : '?';
        p += n ? n : 1;
      }
      return out;
    }
  }
  return text;
}

std::string DecodeFromWire(const std::string& bytes, TWireEncoding encoding) {
  switch (encoding) {
    case TWireEncoding::Utf8: {
      if (IsValidUtf8(bytes)) return bytes;
      std::string out;
      for (size_t p = 0; p < bytes.size();) {
        size_t n = Utf8SequenceAt(bytes, p);
        if (n) {
          out.append(bytes, p, n);
          p += n;
        } else {
          out += "\xEF\xBF\xBD";
          ++p;
        }
      }
      return out;
    }
    case TWireEncoding::Ansi:
      return Windows1252ToUtf8(bytes);
    case TWireEncoding::Ascii: {
      std::string out = bytes;
      for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      }
      return out;
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------

std::string TReply::FirstText() const {
  if (Lines.empty()) return {};
  const std::string& l = Lines.front();
  return l.size() > 4 ? l.substr(4) : std::string();
}

std::string TReply::CodeAndText() const { return std::to_string(Code) + " " + FirstText(); }

std::string TReply::FullText() const {
  // Inner lines may repeat the code ("211-..."): that prefix goes too.
  const std::string code = std::to_string(Code);
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string& l = Lines[i];
    const bool framed = l.compare(0, 3, code) == 0 && (l.size() == 3 || l[3] == '-' || l[3] == ' ');
    if (i) text += '\n';
    text += framed ? (l.size() > 4 ? l.substr(4) : std::string()) : l;
  }
  return text;
}

std::string MaskCommand(const std::string& line) {
  const size_t sp = line.find(' ');
  const std::string verb = UpperAscii(line.substr(0, sp));
  if (verb == "PASS" || verb == "ACCT") return sp == std::string::npos ? line : verb + " ***";
  if (verb == "AUTH" && sp != std::string::npos) {
    const size_t sp2 = line.find(' ', sp + 1);
    if (sp2 != std::string::npos) return line.substr(0, sp2) + " ***";
  }
  return line;
}

// ---------------------------------------------------------------------------

TNetChannel::~TNetChannel() { Close(); }

void TNetChannel::Connect(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs) {
  Close();
  socket_ = TSocket::Connect(host, port, version, timeoutMs);
}

void TNetChannel::Attach(TSocket socket) {
  Close();
  socket_ = std::move(socket);
}

void TNetChannel::StartTls(TTlsContextPtr context, const std::string& serverName, int timeoutMs,
                           TTlsSessionPtr resume) {
  if (!socket_.IsOpen()) throw EConnectionClosed("Not connected.");
  tls_ = std::make_unique<TTlsStream>(std::move(context), socket_, serverName, timeoutMs, std::move(resume));
}

size_t TNetChannel::Read(void* data, size_t size, int timeoutMs) {
  if (!socket_.IsOpen()) throw EConnectionClosed("Not connected.");
  return tls_ ? tls_->Read(data, size, timeoutMs) : socket_.Receive(data, size, timeoutMs);
}

void TNetChannel::WriteAll(const void* data, size_t size, int timeoutMs) {
  if (!socket_.IsOpen()) throw EConnectionClosed("Not connected.");
  if (tls_) {
    tls_->WriteAll(data, size, timeoutMs);
    return;
  }
  socket_.SendAll(data, size, timeoutMs);
}

void TNetChannel::CloseGracefully(int timeoutMs) {
  if (!socket_.IsOpen()) return;
  try {
    if (tls_) tls_->Shutdown(timeoutMs);
    socket_.ShutdownSend();
    // Wait for the peer's end, so that it does not see a reset instead of
    // our last bytes.
    char buf[4096];
    for (int i = 0; i < 64 && Read(buf, sizeof buf, timeoutMs) > 0; ++i) {
    }
  } catch (const std::exception&) {
    // The final reply on the control connection says whether it worked.
  }
  Close();
}

void TNetChannel::Close() {
  tls_.reset();
  socket_.Close();
}

bool TNetChannel::PeerOpen() const { return socket_.PeerOpen(); }

bool TNetChannel::CleanEnd() const { return tls_ ? tls_->CleanEnd() : true; }

// ---------------------------------------------------------------------------

void TLineConnection::Open(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs) {
  Close();
  channel_.Connect(host, port, version, timeoutMs);
}

void TLineConnection::StartTls(TTlsContextPtr context, const std::string& serverName, int timeoutMs) {
  // Bytes that came before the handshake would be read later as if they
  // were protected: a man in the middle could plant replies that way.
  if (!inBuf_.empty()) {
    Close();
    throw EProtocolError("The server sent data before the TLS handshake.");
  }
  channel_.StartTls(std::move(context), serverName, timeoutMs);
}

void TLineConnection::Close() {
  channel_.Close();
  inBuf_.clear();
}

bool TLineConnection::IsConnected() const { return channel_.IsOpen() && channel_.PeerOpen(); }

void TLineConnection::SendLine(const std::string& line, const std::string& logAs) {
  const std::string shown = logAs.empty() ? MaskCommand(line) : logAs;
  // A name with a line break would smuggle a second command to the server.
  if (line.find_first_of("\r\n") != std::string::npos) {
    throw EProtocolError("A command must not hold a line break: " + shown);
  }
  lastCommand_ = shown;
  Log(TLogKind::Sent, shown);
  const std::string wire = EncodeForWire(line, Encoding) + "\r\n";
  try {
    channel_.WriteAll(wire.data(), wire.size(), ReadTimeout);
  } catch (const ENetError&) {
    // A failed send leaves the connection in an unknown state.
    Close();
    throw;
  }
}

std::string TLineConnection::ReadLine() {
  for (;;) {
    const size_t nl = inBuf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = inBuf_.substr(0, nl);
      inBuf_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return DecodeFromWire(line, Encoding);
    }
    if (inBuf_.size() > kMaxLine) {
      Close();
      throw EProtocolError("The server sent an overlong reply line.");
    }
    char buf[16384];
    size_t n = 0;
    try {
      n = channel_.Read(buf, sizeof buf, ReadTimeout);
    } catch (const ENetError&) {
      // Also after a time-out: the reply waited for may still come, and the
      // next command would read it as its own.
      Close();
      throw;
    }
    if (n == 0) {
      Close();
      throw EConnectionClosed();
    }
    inBuf_.append(buf, n);
  }
}

const TReply& TLineConnection::ReadReply() {
  reply_ = TReply();
  std::string line = ReadLine();
  Log(TLogKind::Received, line);
  if (!Is3Digits(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    Close();
    throw EProtocolError("Unexpected reply from the server: " + line);
  }
  const std::string code = line.substr(0, 3);
  const bool multi = line.size() > 3 && line[3] == '-';
  reply_.Code = std::stoi(code);
  size_t total = line.size();
  reply_.Lines.push_back(std::move(line));
  if (!multi) return reply_;
  for (;;) {
    line = ReadLine();
    Log(TLogKind::Received, line);
    const bool last = line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
    total += line.size();
    if (total > kMaxReplyBytes || reply_.Lines.size() >= kMaxReplyLines) {
      // Nothing more of it is kept: what is read so far goes too.
      reply_ = TReply();
      Close();
      throw EProtocolError("The server's reply does not end (more than " + std::to_string(kMaxReplyBytes >> 20) +
                           " MiB or " + std::to_string(kMaxReplyLines) + " lines).");
    }
    reply_.Lines.push_back(std::move(line));
    if (last) return reply_;
  }
}

const TReply& TLineConnection::SendCmd(const std::string& line, const std::string& logAs) {
  SendLine(line, logAs);
  return ReadReply();
}

const TReply& TLineConnection::SendCmdExpect(const std::string& line, std::initializer_list<int> okCodes,
                                             const std::string& logAs) {
  SendCmd(line, logAs);
  for (int c : okCodes) {
    if (reply_.Code == c) return reply_;
  }
  RaiseReplyError();
}

void TLineConnection::RaiseReplyError() const {
  std::string text = reply_.FullText();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  throw EReplyError(reply_.Code, text.empty() ? reply_.CodeAndText() : text);
}

void TLineConnection::Log(TLogKind kind, const std::string& line) const {
  if (!OnLog) return;
  try {
    OnLog(kind, line);
  } catch (...) {
    // A failing log must not break the connection.
  }
}
