/*
 * Runs the ip command as a child process, through Ip with a 30-second limit, to build and tear
 * down a bridge plus one namespace and veth pair per host. The constructor first deletes what
 * ended runs left, picks a free /24, and records each namespace and link in namespaces_ and links_
 * only once it exists. Remove, called from a failing constructor or the destructor, therefore
 * deletes only what this object made. Each name carries the process id and a per-object letter,
 * which is how RemoveLeftovers tells dead runs' names from live ones.
 */
#include "host_network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tessary::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamespacePrefix = "tessary-";
constexpr const char* kBridgePrefix = "tsb";  // interface names have at most 15 characters
constexpr const char* kHostEndPrefix = "tsh";
// RemoveLeftovers matches only the bridge and host-end prefixes; namespace ends leave with their
// namespace.
constexpr const char* kNamespaceEndPrefix = "tsn";

// Only fixed locations are tried, not PATH, because execv below needs an exact path.
std::optional<fs::path> IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return fs::path(path);
  }
  return std::nullopt;
}

struct IpResult {
  // The exit code, 128 plus the signal number when ip was killed by a signal, or 124 after the
  // 30-second limit.
  int status;
  std::string output;  // standard output and error together
};

// Runs the ip command with args, for at most 30 seconds.
IpResult Ip(const std::vector<std::string>& args) {
  const std::optional<fs::path> ip = IpCommand();
  if (!ip) throw std::runtime_error("the ip command (Debian package iproute2) is not installed");
  std::vector<std::string> words = {ip->string()};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into words, so words must stay alive until execv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  // The copies that dup2 makes in the child are not close-on-exec, so ip still writes into the
  // pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for ip");
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error("cannot start ip");
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once ip has closed its output.
  close(fds[1]);
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A zero from poll means it timed out; the next pass finds the deadline passed and kills ip.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  // Reaping also after SIGKILL leaves no zombie; an interrupted wait is retried.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return {124, output + "(ip did not end within 30 seconds)"};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

// Runs ip with args; raises with its message when it fails.
void MustIp(const std::vector<std::string>& args) {
  const IpResult r = Ip(args);
  if (r.status == 0) return;
  std::string command = "ip";
  for (const std::string& a : args) command += " " + a;
  throw std::runtime_error(command + " failed (status " + std::to_string(r.status) +
                           "): " + r.output);
}

// The process id in a name made by a run (prefix, the id's digits, the rest); 0 when the name is
// not one of ours.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return 0;
  size_t end = prefix.size();
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  // No digits, or more than 9, gives 0, which keeps stol within pid_t; OwnerOf("tsh4711a0", "tsh")
  // gives 4711.
  if (end == prefix.size() || end > prefix.size() + 9) return 0;
  return static_cast<pid_t>(std::stol(name.substr(prefix.size(), end - prefix.size())));
}

// Only ESRCH counts as ended, so a process of another user (EPERM) stays alive; pid 0 never calls
// kill.
bool Ended(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the namespaces and links of runs that ended without removing them (killed).
void RemoveLeftovers() {
  // Each netns list line may add " (id: n)" after the name. A failed delete is ignored.
  std::istringstream namespaces(Ip({"netns", "list"}).output);
  for (std::string line; std::getline(namespaces, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (Ended(OwnerOf(name, kNamespacePrefix))) Ip({"netns", "del", name});
  }
  std::istringstream links(Ip({"-o", "link", "show"}).output);
  for (std::string line; std::getline(links, line);) {
    // "7: tsb123a: <...>" or "8: tsh123a0@if9: <...>"
    const size_t start = line.find(": ");
    if (start == std::string::npos) continue;
    std::string name = line.substr(start + 2);
    // A veth end shows as "tsh123a0@if9"; cutting at '@' leaves the name that link del takes.
    name = name.substr(0, name.find_first_of(":@"));
    if (Ended(OwnerOf(name, kBridgePrefix)) || Ended(OwnerOf(name, kHostEndPrefix))) {
      Ip({"link", "del", name});
    }
  }
}

// A /24 of 10.192.0.0/10 that no address of this machine lies in (nor its network in it),
// starting at one that the process id picks.
std::string FreeNetwork(uint32_t start) {
  std::vector<std::pair<uint32_t, uint32_t>> used;  // address and mask, host order
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) == 0) {
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
      const uint32_t address =
          ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
      const uint32_t mask =
          a->ifa_netmask != nullptr
              ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr)
              : 0xffffffffu;
      used.emplace_back(address, mask);
    }
    freeifaddrs(all);
  }
  // The /10 leaves 14 bits above the last octet: index 7798 gives 10.222.118.0.
  constexpr uint32_t kNetworks = 1u << 14;  // the /24s of 10.192.0.0/10
  for (uint32_t i = 0; i < kNetworks; ++i) {
    // Starting from the pid spreads runs apart, and wrapping tries all 16384 before giving up.
    const uint32_t index = (start + i) % kNetworks;
    const uint32_t network = (10u << 24) | (192u << 16) | (index << 8);
    bool clash = false;
    for (const auto& [address, mask] : used) {
      const uint32_t wider = mask & 0xffffff00u;
      clash = clash || (address & wider) == (network & wider);
    }
    if (!clash) {
      return std::to_string(network >> 24) + "." + std::to_string((network >> 16) & 255) + "." +
             std::to_string((network >> 8) & 255) + ".0";
    }
  }
  throw std::runtime_error("no free network in 10.192.0.0/10 for the hosts' namespaces");
}

}  // namespace

// The mutex makes concurrent first callers build only one trial network, which its destructor
// removes at once.
std::string HostNetwork::Unavailable() {
  static std::mutex mutex;
  static std::optional<std::string> why;
  const std::lock_guard<std::mutex> lock(mutex);
  if (why) return *why;
  if (geteuid() != 0) {
    why = "network namespaces (ip netns) need root, and this runs as user " +
          std::to_string(geteuid());
  } else if (!IpCommand()) {
    why = "the ip command (Debian package iproute2) is not installed";
  } else {
    try {
      HostNetwork trial(1);
      why = "";
    } catch (const std::exception& e) {
      why = std::string("this machine does not allow network namespaces joined by veth pairs: ") +
            e.what();
    }
  }
  return *why;
}

HostNetwork::HostNetwork(int hosts) {
  static std::atomic<int> made = 0;
  // made counts objects per process, so each gets its own letter (cycling a to z) and start index.
  const int serial = made++;
  RemoveLeftovers();
  prefix_ = std::to_string(getpid()) + static_cast<char>('a' + serial % 26);
  bridge_ = kBridgePrefix + prefix_;
  const std::string base =
      FreeNetwork(static_cast<uint32_t>(getpid()) * 26 + static_cast<uint32_t>(serial));
  network_ = base + "/24";
  // The base ends in ".0", so swapping its last character gives 10.222.118.1.
  server_address_ = base.substr(0, base.size() - 1) + "1";
  try {
    MustIp({"link", "add", bridge_, "type", "bridge"});
    // Each name is recorded only after its add succeeds, so Remove never deletes a link it did not
    // make.
    links_.push_back(bridge_);
    MustIp({"addr", "add", server_address_ + "/24", "dev", bridge_});
    MustIp({"link", "set", bridge_, "up"});
    for (int h = 0; h < hosts; ++h) {
      const std::string name = kNamespacePrefix + prefix_ + "-" + std::to_string(h);
      const std::string host_end = kHostEndPrefix + prefix_ + std::to_string(h);
      const std::string namespace_end = kNamespaceEndPrefix + prefix_ + std::to_string(h);
      MustIp({"netns", "add", name});
      namespaces_.push_back(name);
      MustIp({"link", "add", host_end, "type", "veth", "peer", "name", namespace_end});
      links_.push_back(host_end);
      MustIp({"link", "set", host_end, "master", bridge_});
      MustIp({"link", "set", host_end, "up"});
      // Once moved, the namespace end is reached only through -n name.
      MustIp({"link", "set", namespace_end, "netns", name});
      MustIp({"-n", name, "addr", "add", HostAddress(h) + "/24", "dev", namespace_end});
      MustIp({"-n", name, "link", "set", namespace_end, "up"});
      MustIp({"-n", name, "link", "set", "lo", "up"});
    }
  } catch (...) {
    Remove();
    throw;
  }
}

HostNetwork::~HostNetwork() { Remove(); }

void HostNetwork::Remove() noexcept {
  try {
    // A namespace takes its end of the veth pair, and with it the other end, along.
    for (const std::string& name : namespaces_) Ip({"netns", "del", name});
    const std::string links = Ip({"-o", "link", "show"}).output;
    for (auto link = links_.rbegin(); link != links_.rend(); ++link) {
      // Matching " name:" or " name@" skips links already gone with their namespace.
      if (links.find(" " + *link + ":") != std::string::npos ||
          links.find(" " + *link + "@") != std::string::npos) {
        Ip({"link", "del", *link});
      }
    }
  } catch (const std::exception&) {
    // The next run removes what is left (its names carry this process's id).
  }
  // Clearing makes a second call do nothing.
  namespaces_.clear();
  links_.clear();
}

std::string HostNetwork::HostAddress(int host) const {
  // Host 0 gets .2 and host 3 gets .5 of the server's /24.
  return server_address_.substr(0, server_address_.size() - 1) + std::to_string(host + 2);
}

std::vector<std::string> HostNetwork::Launcher(int host) const {
  // Without a found ip the bare word "ip" is used; Namespace throws std::out_of_range for an
  // unknown host.
  return {IpCommand().value_or("ip").string(), "netns", "exec", Namespace(host)};
}

}  // namespace tessary::test_support
