#pragma once
// How a SystemMxResolver is set up: which name servers it asks (none listed
// means the operating system's configuration), how long it waits for each
// request and how many times it tries.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace twk_core::resolver {

struct ResolverServer {
  std::string address;  // an IPv4 or IPv6 literal
  std::uint16_t port = 53;

  friend bool operator==(const ResolverServer&, const ResolverServer&) = default;
};

struct ResolverConfig {
  // Empty: the servers configured on the system.
  std::vector<ResolverServer> servers;
  // Time allowed for each attempt of each request, on each server.
  std::chrono::milliseconds timeout{5000};
  // Attempts per request (every attempt goes through the server list).
  int tries = 2;

  // The system's servers, 5 seconds per request, 2 attempts.
  static ResolverConfig system() { return {}; }

  friend bool operator==(const ResolverConfig&, const ResolverConfig&) = default;
};

}  // namespace twk_core::resolver
