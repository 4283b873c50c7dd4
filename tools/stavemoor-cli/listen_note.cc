/*
 * Builds the URL and the warning shown for a listening address. A loopback host gets a URL and an
 * empty warning; for other hosts the text also says how other machines get there, by this
 * machine's name when the address is a wildcard.
 */
#include "listen_note.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>

namespace stavemoor::tools::serve {
namespace {

std::string url_of(std::string_view host, int port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  return fmt::format("http://{}{}{}:{}/", v6 ? "[" : "", host, v6 ? "]" : "", port);
}

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// This machine's name, or nothing when it has none worth showing.
std::string host_name() {
  // The last byte is kept out of the call and stays zero, since gethostname may leave a truncated
  // name without a terminator.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return {};
  return name.data();
}

}  // namespace

ListenNote listen_note(std::string_view host, int port) {
  if (is_loopback(host)) return {url_of(host, port), {}};
  const bool wildcard = host == "0.0.0.0" || host == "::";
  ListenNote note;
  note.url = url_of(wildcard ? (host == "::" ? "::1" : "127.0.0.1") : host, port);
  std::string others = url_of(host, port);
  if (wildcard) {
    const std::string name = host_name();
    others =
        name.empty() ? fmt::format("this machine's address, port {}", port) : url_of(name, port);
  }
  note.warning = fmt::format(
      "stavemoor serve: warning: listening on {}, not on a loopback address: the map and the "
      "files it serves are now reachable from the network (from other machines: {}); "
      "use --listen 127.0.0.1:{} to keep them on this machine\n",
      wildcard ? fmt::format("every address ({})", host) : fmt::format("`{}`", host), others, port);
  return note;
}

}  // namespace stavemoor::tools::serve
