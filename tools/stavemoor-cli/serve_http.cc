#include "serve_http.h"

#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <ctime>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "listen_note.h"
#include "serve_assets.h"

namespace stavemoor::tools::serve {
namespace {

Answer bad_request(std::string text) { return json_error(400, Error(std::move(text))); }

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0x" and 1 to `digits` hex digits.
std::optional<std::uint32_t> parse_hex_id(std::string_view text, std::size_t digits) {
  if (text.size() < 3 || text.size() > 2 + digits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  text.remove_prefix(2);
  if (!std::all_of(text.begin(), text.end(), is_hex)) return std::nullopt;
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

std::optional<std::uint16_t> parse_landblock(std::string_view text) {
  const auto id = parse_hex_id(text, 4);
  if (!id) return std::nullopt;
  return static_cast<std::uint16_t>(*id);
}

// Plain decimal digits, at most `max`.
std::optional<int> parse_small(std::string_view text, int max) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return value;
}

// A decimal number of metres: an optional minus, digits, an optional fraction.
std::optional<float> parse_metres(std::string_view text, float lo, float hi) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::size_t i = text[0] == '-' ? 1 : 0, digits = 0, point = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') ++digits;
    else if (text[i] == '.' && point == 0) point = 1;
    else return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < lo || value > hi)
    return std::nullopt;
  return value;
}

Answer route_tile(World& world, const std::vector<std::string_view>& p) {
  // tiles / z / x / y.png
  if (p.size() != 4 || !p[3].ends_with(".png")) return bad_request("a tile is /tiles/Z/X/Y.png");
  const auto z = parse_small(p[1], kMaxZoom);
  if (!z) return bad_request(fmt::format("the zoom must be 0 to {}", kMaxZoom));
  const int last = (1 << *z) - 1;
  const auto x = parse_small(p[2], last), y = parse_small(p[3].substr(0, p[3].size() - 4), last);
  if (!x || !y) return bad_request(fmt::format("at zoom {} a tile's X and Y are 0 to {}", *z, last));
  return world.tile(*z, *x, *y);
}

Answer route_api(World& world, const std::vector<std::string_view>& p) {
  const std::string_view what = p.size() > 1 ? p[1] : "";
  if (what == "info" && p.size() == 2) return world.info();
  if (what == "diff" && p.size() == 2) return world.diff_overview();
  if (what == "find") {
    // find / OBJ_ID / LO / HI
    if (p.size() != 5) return bad_request("a search is /api/find/OBJ_ID/LO/HI");
    const auto obj = parse_hex_id(p[2], 8);
    const auto lo = parse_landblock(p[3]), hi = parse_landblock(p[4]);
    if (!obj || !lo || !hi) return bad_request("OBJ_ID is 0x and up to 8 hex digits, LO and HI landblock ids");
    if ((*lo >> 8) > (*hi >> 8) || (*lo & 0xFF) > (*hi & 0xFF)) return bad_request("LO must be south-west of HI");
    const std::size_t count = static_cast<std::size_t>((*hi >> 8) - (*lo >> 8) + 1) * ((*hi & 0xFF) - (*lo & 0xFF) + 1);
    if (count > World::kMaxFindLandblocks)
      return bad_request(fmt::format("a search covers at most {} landblocks: zoom in", World::kMaxFindLandblocks));
    return world.find(*obj, *lo, *hi);
  }
  if (p.size() < 3) return json_error(404, Error("no such endpoint"));
  const auto lb = parse_landblock(p[2]);
  if (!lb) return bad_request(fmt::format("`{}` is not a landblock id (0x and 4 hex digits)", p[2]));
  if (what == "landblock" && p.size() == 3) return world.landblock(*lb);
  if (what == "landblock" && p.size() == 4 && p[3] == "compared") return world.landblock(*lb, true);
  if (what == "glb" && p.size() == 3) return world.glb(*lb);
  if (what == "diff" && p.size() == 3) return world.diff(*lb);
  if (what == "explain" && p.size() == 3) return world.explain(*lb, false);
  if (what == "explain" && p.size() == 4 && p[3] == "rejected") return world.explain(*lb, true);
  if (what == "near") {
    // near / LB / X / Y / RADIUS, landblock-local metres
    if (p.size() != 6) return bad_request("candidates near a spot are /api/near/LB/X/Y/RADIUS");
    const auto x = parse_metres(p[3], -192, 384), y = parse_metres(p[4], -192, 384);
    const auto r = parse_metres(p[5], 0, 64);
    if (!x || !y || !r) return bad_request("X and Y are metres from -192 to 384, RADIUS 0 to 64");
    return world.near(*lb, *x, *y, *r);
  }
  return json_error(404, Error("no such endpoint"));
}

Answer route_landblock_file(World& world, const std::vector<std::string_view>& p) {
  if (p.size() != 3) return json_error(404, Error("no such file"));
  const auto lb = parse_landblock(p[1]);
  if (!lb) return bad_request(fmt::format("`{}` is not a landblock id (0x and 4 hex digits)", p[1]));
  if (p[2] == "placements.jsonl") return world.file(*lb, LandblockFile::kPlacements);
  if (p[2] == "preview.png") return world.file(*lb, LandblockFile::kPreviewPng);
  if (p[2] == "preview.html") return world.file(*lb, LandblockFile::kPreviewHtml);
  if (p[2] == "records.json") return world.file(*lb, LandblockFile::kRecords);
  return json_error(404, Error("no such file"));
}

}  // namespace

Answer route(World& world, std::string_view path) {
  for (const EmbeddedFile& f : embedded_files())
    if (f.route == path)
      return {200, std::string(f.content_type), std::make_shared<const std::string>(f.bytes())};
  if (!path.starts_with('/')) return bad_request("a path starts with /");
  const std::vector<std::string_view> p = split_path(path.substr(1));
  if (p.empty()) return json_error(404, Error("not found"));
  if (p[0] == "tiles") return route_tile(world, p);
  if (p[0] == "api") return route_api(world, p);
  if (p[0] == "landblock") return route_landblock_file(world, p);
  return json_error(404, Error("not found"));
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const auto port = parse_small(text.substr(colon + 1), 65535);
  if (!port) return std::nullopt;
  if (host.starts_with('[')) {
    if (!host.ends_with(']') || host.size() < 3) return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (const char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '%'))
      return std::nullopt;
  return ListenAddress{std::string(host), *port};
}

namespace {

void send(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(answer.body->data(), answer.body->size(), answer.content_type.c_str());
}

// Blocks SIGINT and SIGTERM in this thread and those it starts, so that a
// waiting thread takes them and stops the server in order.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  // Waits for one of the signals until `done`; true when one came.
  bool wait(const std::atomic<bool>& done) const {
    const timespec tick{0, 100'000'000};
    while (!done.load()) {
      if (sigtimedwait(&set_, nullptr, &tick) > 0) return true;
    }
    return false;
  }

 private:
  sigset_t set_{}, old_{};
};

}  // namespace

Result<void> run_server(World& world, const ListenAddress& address, const ServerLimits& limits,
                        std::ostream& out) {
  StopSignals signals;
  httplib::Server server;
  const unsigned connections = std::max(1u, limits.connections);
  server.new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
  server.set_payload_max_length(1024);
  server.set_read_timeout(5);
  server.set_write_timeout(30);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);  // no 40 ms wait for a delayed ACK between a header and its body
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    send(res, json_error(405, Error(fmt::format("{} is not served: only GET and HEAD", req.method))));
    res.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get(".*", [&world](const httplib::Request& req, httplib::Response& res) {
    send(res, route(world, req.path));
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library's own refusals (a request too long, a header too large...).
    if (!res.body.empty()) return;
    const int status = res.status;
    send(res, json_error(status, Error(status == 404 ? "not found" : "the request was refused")));
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    send(res, json_error(500, Error(what)));
  });

  int port = address.port;
  if (port == 0) {
    port = server.bind_to_any_port(address.host);
    if (port < 0) return std::unexpected(Error(fmt::format("cannot listen on {}: no free port", address.host)));
  } else if (!server.bind_to_port(address.host, port)) {
    return std::unexpected(Error(fmt::format("cannot listen on {} port {}", address.host, port)));
  }
  const ListenNote note = listen_note(address.host, port);
  if (!note.warning.empty()) std::cerr << note.warning << std::flush;
  out << note.url << std::endl;

  std::atomic<bool> done = false, stopped = false;
  std::thread stopper([&] {
    if (signals.wait(done)) {
      stopped = true;
      server.stop();
    }
  });
  const bool served = server.listen_after_bind();
  done = true;
  stopper.join();
  // Ending on a signal is the way a server is meant to stop; ending on its
  // own is a failure to serve, and the exit status says so.
  if (!served && !stopped)
    return std::unexpected(Error(fmt::format("stopped serving on {} port {}: it could not accept connections",
                                             address.host, port)));
  return {};
}

}  // namespace stavemoor::tools::serve
