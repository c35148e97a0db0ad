#pragma once

// A small HTTP server for tests, on 127.0.0.1 and a free port, answering GET requests for a
// table of paths on a thread of its own until it is destroyed, one request at a time.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tessary::test_support {

class LocalHttpServer {
 public:
  enum class Answer {
    kWhole,     // 200 with the body
    kCutShort,  // 200 announcing the body's length, half of it sent, then the connection closed
    kDrip,      // 200 announcing the body's length, then one byte every 100 ms until the client
                // leaves (or the server stops)
    kStall,     // 200 announcing the body's length, then nothing until the client leaves
  };

  // Starts listening. Raises std::runtime_error when no socket can be opened.
  LocalHttpServer();
  // Stops the thread and closes the socket.
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Serves body at path ("/mods/a.zip"); any other path is answered 404.
  void Serve(const std::string& path, std::string body, Answer answer = Answer::kWhole);
  // Answers path 404 again.
  void Forget(const std::string& path);
  // "http://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path = "") const;
  // GET requests seen for path.
  int Requests(const std::string& path) const;

 private:
  struct Resource {
    std::string body;
    Answer answer = Answer::kWhole;
  };
  void Loop();
  void Handle(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, Resource> resources_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

// A port of 127.0.0.1 held bound but not listening while the object lives, so that connections
// to it are refused and no other server can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path = "") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tessary::test_support
