#pragma once

// Hosts as on other machines: each in a network namespace of its own, joined by a veth pair to
// a bridge of this machine's namespace that has the server's address, so that a host reaches
// the server over a network path rather than over the loopback. Made with the ip command, which
// needs root. The names carry this process's id, so that runs at once never clash, and what a
// killed run left is removed by the next one.

#include <string>
#include <vector>

namespace tessary::test_support {

class HostNetwork {
 public:
  // Why this machine cannot make one (not root, no ip command, the kernel refuses network
  // namespaces or veth pairs); empty when it can. Tries it once per process.
  static std::string Unavailable();

  // Makes the bridge with the server's address and one namespace per host. Raises
  // std::runtime_error with the ip command's message when a step fails (what was made is
  // removed again).
  explicit HostNetwork(int hosts);
  HostNetwork(const HostNetwork&) = delete;
  HostNetwork& operator=(const HostNetwork&) = delete;
  // Removes the namespaces, the veth pairs and the bridge.
  ~HostNetwork();

  // The address on this machine that the hosts reach (a.b.c.1) and its network (a.b.c.0/24).
  const std::string& ServerAddress() const { return server_address_; }
  const std::string& Network() const { return network_; }
  // The host's address (a.b.c.2 for host 0) and the namespace it runs in.
  std::string HostAddress(int host) const;
  const std::string& Namespace(int host) const { return namespaces_.at(host); }
  // The command words that run a program in the host's namespace: put them before its own.
  std::vector<std::string> Launcher(int host) const;

 private:
  void Remove() noexcept;

  std::string bridge_, server_address_, network_, prefix_;
  std::vector<std::string> namespaces_, links_;
};

}  // namespace tessary::test_support
