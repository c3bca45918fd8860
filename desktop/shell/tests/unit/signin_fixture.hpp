// What the sign-in tests share: a browser's callback post to the loopback listener, and a wait for
// the listener to close.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "signin.hpp"

namespace dovrane::signin_fixture {

// Posts a callback form (state, token and any `more` fields, each led by "&") to the loopback port;
// the status line of the answer, or "" when refused.
inline std::string post_callback(std::uint16_t port, const std::string& state, const std::string& token,
                                 const std::string& more = "") {
  signin::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  timeval timeout{30, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string body = "state=" + state + "&token=" + token + more;
  std::string request = "POST /callback HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(s.fd(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(s.fd(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  return answer.substr(0, answer.find("\r\n"));
}

// Connects and hangs up at once, so probing never hands a listener a request.
inline bool port_open(std::uint16_t port) {
  signin::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

inline bool closes_within(std::uint16_t port, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (port_open(port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace dovrane::signin_fixture
