#pragma once
// A loopback HTTPS server (tls_server.py) with a certificate made at start for
// a given host name. Tests reach it through a connect-to override while their
// URL keeps its real host; the certificate doubles as the CA file to trust.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace twk_test {

class TlsServer {
 public:
  // Throws std::runtime_error when the certificate or the server cannot start.
  explicit TlsServer(std::string host);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Replaces the answers: {"/path": {"status", "body", "headers", "stall"}}.
  void set_routes(const nlohmann::json& routes);

  std::uint16_t port() const { return port_; }
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
  // "host:443:127.0.0.1:port", for CURLOPT_CONNECT_TO.
  std::string connect_to() const;
  // The requests served so far: {"method", "path", "headers": [names]}.
  std::vector<nlohmann::json> requests() const;

 private:
  std::string host_;
  TempDir dir_{"twk-tls"};
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace twk_test
