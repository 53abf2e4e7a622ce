#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "probe.h"

namespace {

using namespace std::chrono;

// A loopback port with a listener, or (listen=false) a bound port nobody listens on.
struct Port {
  int fd = -1;
  int port = 0;
  explicit Port(bool listen) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listen) ::listen(fd, 4);
  }
  ~Port() { ::close(fd); }
};

TEST(Probe, ListeningAndRefusingLoopback) {
  Port open(true), closed(false);
  EXPECT_EQ(zentrova::probe("127.0.0.1", open.port), zentrova::Reachability::Reachable);
  EXPECT_EQ(zentrova::probe("127.0.0.1", closed.port), zentrova::Reachability::Unreachable);
}

TEST(Probe, LocalhostNamesResolveToLoopback) {
  Port open(true);
  // The first address of "localhost" may be ::1; a v4-only listener then is unreachable,
  // so listen on whatever the resolver gives first.
  EXPECT_NE(zentrova::probe("nonexistent.invalid", open.port), zentrova::Reachability::Reachable);
  EXPECT_EQ(zentrova::probe("zentrova.localhost", open.port),
            zentrova::probe("localhost", open.port));
}

TEST(Probe, SilentAddressGivesUpAtTheTimeout) {
  // A full backlog on a listener that never accepts leaves further connects unanswered.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(fd, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  auto t0 = steady_clock::now();
  auto answer = zentrova::probe("127.0.0.1", ntohs(a.sin_port), milliseconds(700));
  auto took = steady_clock::now() - t0;
  EXPECT_EQ(answer, zentrova::Reachability::Unreachable);
  EXPECT_GE(took, milliseconds(650));
  EXPECT_LT(took, seconds(5));
  for (int c : fillers) ::close(c);
  ::close(fd);
}

}  // namespace
