// Replies as a server sends them on the control connection (FTP and mail
// share the reader): the input arrives through a socket pair, is read reply
// after reply until the reader gives up or the input ends, and each reply's
// texts are taken as the clients take them. The first byte picks the wire
// encoding.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/LineConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Written whole before it is read: it must fit the socket's buffer.
  if (size < 1 || size > 100000) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const int buffer = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  TSocket server(fds[1]);
  server.SendAll(data + 1, size - 1, 1000);
  ::shutdown(fds[1], SHUT_WR);

  TLineConnection connection;
  connection.Encoding = static_cast<TWireEncoding>(data[0] % 3);
  connection.ReadTimeout = 1000;
  connection.Channel().Attach(TSocket(fds[0]));
  try {
    for (int i = 0; i < 100000; ++i) {
      const TReply& reply = connection.ReadReply();
      reply.FirstText();
      reply.CodeAndText();
      reply.FullText();
      reply.IsPositive();
    }
  } catch (const ENetError&) {
    // The input ended or was refused: both are answers.
  }
  return 0;
}
