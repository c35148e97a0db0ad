/*
 * Runs a one-thread HTTP responder on a loopback port for tests. The constructor binds and
 * listens, then a background thread polls the listener and handles each accepted connection to its
 * end before accepting the next. Serve and Forget edit the path table and Requests reads the
 * per-path counts, all under mu_, which the serving thread also takes while looking a path up. The
 * destructor sets stop_ and joins the thread, so no handler is still running once it returns.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tessary::test_support {
namespace {

// A socket bound to 127.0.0.1 on a free port; the port is returned in port.
int BoundSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot open a socket");
  // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port, which
  // getsockname then reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A failed or zero-byte send ends the write silently; MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  listener_ = BoundSocket(port_);
  if (::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // Started last, once listener_ and port_ are set, since Loop reads listener_ at once.
  thread_ = std::thread([this] { Loop(); });
}

LocalHttpServer::~LocalHttpServer() {
  // Loop notices stop_ within its 50 ms poll, but a handler still waiting for a request header can
  // hold join back for up to 5 s.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void LocalHttpServer::Serve(const std::string& path, std::string body, Answer answer) {
  std::lock_guard lock(mu_);
  resources_[path] = {std::move(body), answer};
}

void LocalHttpServer::Forget(const std::string& path) {
  std::lock_guard lock(mu_);
  resources_.erase(path);
}

std::string LocalHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LocalHttpServer::Requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  const auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void LocalHttpServer::Loop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // A timeout or error just goes back to check stop_.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Handled inline, so a kDrip or kStall client keeps every later connection waiting until it
    // leaves.
    Handle(client);
    ::close(client);
  }
}

void LocalHttpServer::Handle(int client) {
  std::string request;
  char buffer[4096];
  // Only the header is read; anything after the blank line is ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ') + 1;
  // For "GET /mods/a.zip HTTP/1.1" the path is "/mods/a.zip"; a query string stays part of it and
  // must match a table key exactly.
  const std::string path = request.substr(start, request.find(' ', start) - start);
  Resource resource;
  bool found = false;
  {
    std::lock_guard lock(mu_);
    // Counted before the lookup, so requests answered 404 show up in Requests too.
    ++requests_[path];
    if (const auto it = resources_.find(path); it != resources_.end()) {
      // Copied under the lock, so a concurrent Serve or Forget cannot change the body while it is
      // being sent.
      resource = it->second;
      found = true;
    }
  }
  if (!found) {
    SendAll(client,
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    return;
  }
  SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                      std::to_string(resource.body.size()) + "\r\nConnection: close\r\n\r\n");
  const std::string_view body(resource.body);
  if (resource.answer == Answer::kWhole || resource.answer == Answer::kCutShort) {
    // kCutShort sends size/2 bytes (5 of 11) against the full Content-Length, and the connection
    // closes on return.
    SendAll(client, resource.answer == Answer::kWhole ? body : body.substr(0, body.size() / 2));
    return;
  }
  size_t sent = 0;
  while (!stop_) {
    pollfd p{client, POLLIN, 0};
    // Readable with recv returning 0 or an error means the client closed; any data it sends is
    // discarded. Each round waits up to 100 ms, which paces kDrip at one byte per round; kStall
    // only waits.
    if (::poll(&p, 1, 100) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) return;  // left
    if (resource.answer == Answer::kDrip && sent < body.size()) {
      if (::send(client, body.data() + sent, 1, MSG_NOSIGNAL) <= 0) return;
      ++sent;
    }
  }
}

// Never listens, so connections to this port are refused while the socket holds it.
RefusingPort::RefusingPort() : fd_(BoundSocket(port_)) {}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace tessary::test_support
