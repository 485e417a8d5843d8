#include "core/smtp/smtp_args.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

#include "core/util/siphash.h"

namespace twk_core::smtp {
namespace {

bool is_hostname_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// Drawn once per thread from the operating system's random source. The
// default std::random_device may read a CPU instruction instead; name the
// system device where the library lets us (on Windows it is the system's).
HashKey draw_key() {
#if defined(_WIN32)
  std::random_device rd;
#else
  std::random_device rd("/dev/urandom");
#endif
  auto word = [&rd] {
    return (static_cast<std::uint64_t>(rd()) << 32) | static_cast<std::uint64_t>(rd());
  };
  return {word(), word()};
}

}  // namespace

std::string filter_hostname_chars(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_hostname_char(c)) out.push_back(c);
  }
  return out;
}

bool is_safe_smtp_arg(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || c == '<' || c == '>') return false;
  }
  return true;
}

void skip_unsafe_addresses(JobState& state) {
  const auto& addresses = state.job->addresses;
  while (state.next_address < addresses.size() && !is_safe_smtp_arg(addresses[state.next_address])) {
    if (state.next_address < state.answers.size()) {
      state.answers[state.next_address].kind = AnswerKind::Discarded;
    }
    ++state.next_address;
  }
}

std::string ehlo_name(const SmtpProbeConfig& config, const TcpStream& stream) {
  if (config.helo_name) {
    std::string name = filter_hostname_chars(*config.helo_name);
    if (name.find('.') != std::string::npos) return name;
  }
  boost::system::error_code ec;
  const auto local = stream.local_endpoint(ec);
  if (ec) return "[127.0.0.1]";
  const auto addr = local.address();
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "[" + text + "]" in optimised builds.
  std::string literal = "[";
  if (addr.is_v4()) {
    literal += addr.to_v4().to_string();
  } else {
    auto v6 = addr.to_v6();
    v6.scope_id(0);  // a zone index is not part of an address literal
    literal += "IPv6:";
    literal += v6.to_string();
  }
  literal += ']';
  return literal;
}

std::string catch_all_local_part() {
  thread_local HashKey key = draw_key();
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::array<char, 16> time_bytes{};
  std::string_view message;
  if (since_epoch >= 0) {
    auto ns = static_cast<std::uint64_t>(since_epoch);
    for (std::size_t i = 0; i < 8; ++i) time_bytes[i] = static_cast<char>((ns >> (8 * i)) & 0xFF);
    message = std::string_view(time_bytes.data(), time_bytes.size());  // high 8 bytes stay 0
  }
  const std::uint64_t h = util::siphash13(key.k0, key.k1, message);
  ++key.k0;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "tw-verify-";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(h >> shift) & 0xF]);
  return out;
}

}  // namespace twk_core::smtp
