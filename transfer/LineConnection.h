#pragma once
// The command connection shared by the FTP and mail clients: a TCP
// connection, plain or TLS, that sends command lines and reads numbered
// replies (single or multi-line), with a protocol log hook that never sees a
// password.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "platform/Tls.h"

// A reply the command did not expect (the server's refusal).
class EReplyError : public ENetError {
public:
  EReplyError(int code, const std::string& text) : ENetError(text), Code(code) {}
  int Code;
};

// The server sent something that is not a reply.
class EProtocolError : public ENetError {
public:
  explicit EProtocolError(const std::string& msg) : ENetError(msg) {}
};

// How texts travel on the wire. The program's own texts are UTF-8; with
// Ansi they are sent as Windows-1252 and with Ascii every other character
// becomes "?". Received texts are turned back into UTF-8 (invalid UTF-8
// becomes U+FFFD).
enum class TWireEncoding { Utf8, Ansi, Ascii };

std::string EncodeForWire(const std::string& text, TWireEncoding encoding);
std::string DecodeFromWire(const std::string& bytes, TWireEncoding encoding);

// One reply: its code and its lines as they came (without CR LF).
struct TReply {
  int Code = 0;
  std::vector<std::string> Lines;

  // The text of the first line after the code and its separator.
  std::string FirstText() const;
  // Code, a blank and FirstText(): "550 No such file".
  std::string CodeAndText() const;
  // Every line's text (the "ddd-" or "ddd " prefix removed where a line
  // has it), joined with LF.
  std::string FullText() const;
  bool IsPositive() const { return Code >= 100 && Code < 400; }
};

enum class TLogKind {
  Sent,      // a command line (passwords already masked)
  Received,  // a reply line
  Status,    // what the client is doing ("Connecting to ...")
  Error,     // what went wrong
};
using TProtocolLogEvent = std::function<void(TLogKind kind, const std::string& line)>;

// How a command line appears in logs and in LastCommand(): PASS, ACCT and
// the argument of AUTH become "***".
std::string MaskCommand(const std::string& line);

// A TCP connection that may carry TLS; also the FTP data connection.
class TNetChannel {
public:
  TNetChannel() = default;
  ~TNetChannel();
  TNetChannel(const TNetChannel&) = delete;
  TNetChannel& operator=(const TNetChannel&) = delete;

  void Connect(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs);
  // Takes an accepted or otherwise connected socket.
  void Attach(TSocket socket);
  // Starts TLS in place; nothing read or written before stays readable.
  void StartTls(TTlsContextPtr context, const std::string& serverName, int timeoutMs,
                TTlsSessionPtr resume = nullptr);

  size_t Read(void* data, size_t size, int timeoutMs);  // 0 at the end
  void WriteAll(const void* data, size_t size, int timeoutMs);
  // Ends the connection politely: TLS close_notify, end of our data, then
  // waits up to timeoutMs for the peer to close (bytes still coming are
  // dropped). Errors are swallowed: the caller judges by the reply.
  void CloseGracefully(int timeoutMs);
  // Drops the connection at once.
  void Close();

  bool IsOpen() const { return socket_.IsOpen(); }
  bool PeerOpen() const;
  bool IsTls() const { return tls_ != nullptr; }
  // The last Read returning 0 ended with the peer's close_notify (always
  // true for plain TCP).
  bool CleanEnd() const;
  TTlsStream* Tls() const { return tls_.get(); }
  TSocket& Socket() { return socket_; }
  const TSocket& Socket() const { return socket_; }

private:
  TSocket socket_;
  std::unique_ptr<TTlsStream> tls_;
};

class TLineConnection {
public:
  TLineConnection() = default;
  virtual ~TLineConnection() = default;
  TLineConnection(const TLineConnection&) = delete;
  TLineConnection& operator=(const TLineConnection&) = delete;

  // Opens the TCP connection (no greeting is read).
  void Open(const std::string& host, uint16_t port, TIpVersion version, int timeoutMs);
  // Switches the open connection to TLS.
  void StartTls(TTlsContextPtr context, const std::string& serverName, int timeoutMs);
  // Drops the connection without a word to the server.
  void Close();
  // true while the connection is open and the peer has not hung up.
  bool IsConnected() const;

  // Sends one line (CR LF added). The log and LastCommand() see
  // MaskCommand(line), or logAs when it is given (for secrets that
  // MaskCommand cannot recognise, such as SASL continuation lines).
  void SendLine(const std::string& line, const std::string& logAs = {});
  // Reads one complete reply; ENetTimeout, EConnectionClosed, EProtocolError.
  // Any failure, a time-out included, closes the connection: a late reply
  // would otherwise be read as the reply to the next command.
  const TReply& ReadReply();
  // SendLine then ReadReply.
  const TReply& SendCmd(const std::string& line, const std::string& logAs = {});
  // As SendCmd; EReplyError unless the reply's code is one of okCodes.
  const TReply& SendCmdExpect(const std::string& line, std::initializer_list<int> okCodes,
                              const std::string& logAs = {});
  // Raises EReplyError for the last reply.
  [[noreturn]] void RaiseReplyError() const;

  const TReply& LastReply() const { return reply_; }
  int LastResponseCode() const { return reply_.Code; }
  // The last command as logged (passwords masked).
  const std::string& LastCommand() const { return lastCommand_; }

  // Writes a status or error line to the log hook.
  void Log(TLogKind kind, const std::string& line) const;

  TProtocolLogEvent OnLog;
  TWireEncoding Encoding = TWireEncoding::Utf8;
  int ReadTimeout = 60000;  // ms, each wait for the server; <= 0 waits for ever

  TNetChannel& Channel() { return channel_; }
  const TNetChannel& Channel() const { return channel_; }

private:
  std::string ReadLine();

  TNetChannel channel_;
  std::string inBuf_;
  TReply reply_;
  std::string lastCommand_;
};
