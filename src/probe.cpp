/*
 * Tests whether the service accepts TCP connections: the name is resolved, a non-blocking connect
 * to the first address is waited on with poll until a deadline, and SO_ERROR gives the result.
 * AddrInfo and Fd free the address list and close the socket on every return.
 */
#include "probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "settings.h"

namespace zentrova {
namespace {

struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) freeaddrinfo(list);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Reachability probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddrInfo res;
  const std::string name = is_localhost_name(host) ? "localhost" : host;
  const std::string service = std::to_string(port);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &res.list) != 0 || !res.list)
    return Reachability::Unreachable;
  const addrinfo* first = res.list;

  Fd sock;
  sock.fd = ::socket(first->ai_family, first->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     first->ai_protocol);
  if (sock.fd < 0) return Reachability::Unreachable;
  if (::connect(sock.fd, first->ai_addr, first->ai_addrlen) == 0) return Reachability::Reachable;
  if (errno != EINPROGRESS) return Reachability::Unreachable;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd p{sock.fd, POLLOUT, 0};
  for (;;) {
    // The remaining time is recomputed on each pass, so a poll interrupted by a signal only waits
    // for what is left: with 2500 ms and an interruption after 1000 ms, the next poll gets about
    // 1500.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Reachability::Unreachable;
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Reachability::Unreachable;
    break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  // Poll reporting the socket only says the attempt ended; the socket's pending error tells
  // success from refusal.
  if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
    return Reachability::Unreachable;
  return Reachability::Reachable;
}

}  // namespace zentrova
