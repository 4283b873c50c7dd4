/*
 * Decides whether a request may be served, turns its path into a call on the World and wraps the
 * Answer in HTTP headers. respond is the entry for a request: it checks Host, Origin and token,
 * then method and body, and only then calls route, which tries the embedded files before the tile,
 * API and landblock paths. parse_listen_address reads the address to bind, and access_policy
 * builds from a host, port and token what respond compares requests with. The parsers refuse odd
 * input with an empty optional, which the routes turn into a 400 answer.
 */
#include "serve_http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/shared_options.h"
#include "serve_assets.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools::serve {
namespace {

Answer bad_request(std::string text) { return json_error(400, Error(std::move(text))); }

// The parts are views into path and last only as long as it does. One trailing slash adds no part,
// so api/info/ splits like api/info, while a//b keeps an empty part in the middle. An empty path
// gives no parts.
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

// Ids in a path have their plain spelling, as the links the page makes.
std::optional<std::uint32_t> parse_hex_id(std::string_view text, std::size_t digits) {
  return parse_plain_hex(text, digits);
}
std::optional<std::uint16_t> parse_landblock(std::string_view text) {
  return parse_plain_landblock_id(text);
}

// Plain decimal digits, at most `max`.
std::optional<int> parse_small(std::string_view text, int max) {
  // Five digits are at most 99999, which fits an int, so the from_chars result below needs no
  // check. The digit test also keeps out signs and spaces; leading zeros pass, so 007 is 7.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return value;
}

// A decimal number of metres: an optional minus, digits, an optional fraction.
std::optional<float> parse_metres(std::string_view text, float lo, float hi) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  // The scan exists because from_chars would also take forms such as 1e5, inf or nan. Counting the
  // digits refuses a lone minus or point, and the point flag refuses a second point.
  std::size_t i = text[0] == '-' ? 1 : 0, digits = 0, point = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else if (text[i] == '.' && point == 0)
      point = 1;
    else
      return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both bounds are inclusive, and a value outside them is refused, not clamped.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < lo || value > hi)
    return std::nullopt;
  return value;
}

Answer route_tile(World& world, const std::vector<std::string_view>& p) {
  // tiles / z / x / y.png
  if (p.size() != 4 || !p[3].ends_with(".png")) return bad_request("a tile is /tiles/Z/X/Y.png");
  // The zoom is bounded first because the shift below depends on it.
  const auto z = parse_small(p[1], kMaxZoom);
  if (!z) return bad_request(fmt::format("the zoom must be 0 to {}", kMaxZoom));
  // At zoom z there are 2^z tiles along each axis, so zoom 3 allows 0 to 7.
  const int last = (1 << *z) - 1;
  // Cuts the four characters of .png, whose presence was tested above. A bare .png leaves an empty
  // text, which parse_small refuses.
  const auto x = parse_small(p[2], last), y = parse_small(p[3].substr(0, p[3].size() - 4), last);
  if (!x || !y)
    return bad_request(fmt::format("at zoom {} a tile's X and Y are 0 to {}", *z, last));
  return world.tile(*z, *x, *y);
}

Answer route_api(World& world, const std::vector<std::string_view>& p) {
  // An empty name stands in when the path is just /api; it matches nothing and ends in the 404
  // below.
  const std::string_view what = p.size() > 1 ? p[1] : "";
  // These two take no landblock, so they are matched before the landblock is parsed. diff has a
  // second form with a landblock further down.
  if (what == "info" && p.size() == 2) return world.info();
  if (what == "diff" && p.size() == 2) return world.diff_overview();
  if (what == "find") {
    // find / OBJ_ID / LO / HI
    if (p.size() != 5) return bad_request("a search is /api/find/OBJ_ID/LO/HI");
    const auto obj = parse_hex_id(p[2], 8);
    const auto lo = parse_landblock(p[3]), hi = parse_landblock(p[4]);
    if (!obj || !lo || !hi)
      return bad_request("OBJ_ID is 0x and up to 8 hex digits, LO and HI landblock ids");
    // The high byte of an id is x and the low byte y, and each is compared by itself. As whole
    // numbers 0xA905 is below 0xAA01, yet y would run from 5 down to 1, so that pair is refused.
    if ((*lo >> 8) > (*hi >> 8) || (*lo & 0xFF) > (*hi & 0xFF))
      return bad_request("LO must be south-west of HI");
    // Both ends count: 0xA9B0 to 0xAAB4 is 2 columns by 5 rows, 10 landblocks. The test above
    // ensures that each factor is at least 1.
    const std::size_t count =
        static_cast<std::size_t>((*hi >> 8) - (*lo >> 8) + 1) * ((*hi & 0xFF) - (*lo & 0xFF) + 1);
    if (count > World::kMaxFindLandblocks)
      return bad_request(
          fmt::format("a search covers at most {} landblocks: zoom in", World::kMaxFindLandblocks));
    return world.find(*obj, *lo, *hi);
  }
  if (p.size() < 3) return json_error(404, Error("no such endpoint"));
  const auto lb = parse_landblock(p[2]);
  if (!lb)
    return bad_request(fmt::format("`{}` is not a landblock id (0x and 4 hex digits)", p[2]));
  // The part count is tested along with the name, so a path with extra parts falls through to the
  // 404 at the end.
  if (what == "landblock" && p.size() == 3) return world.landblock(*lb);
  if (what == "landblock" && p.size() == 4 && p[3] == "compared") return world.landblock(*lb, true);
  if (what == "glb" && p.size() == 3) return world.glb(*lb);
  if (what == "diff" && p.size() == 3) return world.diff(*lb);
  if (what == "explain" && p.size() == 3) return world.explain(*lb, false);
  if (what == "explain" && p.size() == 4 && p[3] == "rejected") return world.explain(*lb, true);
  if (what == "near") {
    // near / LB / X / Y / RADIUS, landblock-local metres
    if (p.size() != 6) return bad_request("candidates near a spot are /api/near/LB/X/Y/RADIUS");
    // The page may ask about spots outside the landblock itself, hence the negative lower bound.
    // All three numbers must parse before the World is asked.
    const auto x = parse_metres(p[3], -192, 384), y = parse_metres(p[4], -192, 384);
    const auto r = parse_metres(p[5], 0, 64);
    if (!x || !y || !r) return bad_request("X and Y are metres from -192 to 384, RADIUS 0 to 64");
    return world.near(*lb, *x, *y, *r);
  }
  return json_error(404, Error("no such endpoint"));
}

// Takes exactly landblock / LB / NAME. The name is compared with a fixed set and mapped to an enum
// value, so no text from the request is used as a file path.
Answer route_landblock_file(World& world, const std::vector<std::string_view>& p) {
  if (p.size() != 3) return json_error(404, Error("no such file"));
  const auto lb = parse_landblock(p[1]);
  if (!lb)
    return bad_request(fmt::format("`{}` is not a landblock id (0x and 4 hex digits)", p[1]));
  if (p[2] == "placements.jsonl") return world.file(*lb, LandblockFile::kPlacements);
  if (p[2] == "preview.png") return world.file(*lb, LandblockFile::kPreviewPng);
  if (p[2] == "preview.html") return world.file(*lb, LandblockFile::kPreviewHtml);
  if (p[2] == "records.json") return world.file(*lb, LandblockFile::kRecords);
  return json_error(404, Error("no such file"));
}

}  // namespace

Answer route(World& world, std::string_view path) {
  // Error texts quote the path: JSON holds UTF-8 only.
  if (!is_valid_utf8(path)) return bad_request("the path is not UTF-8");
  // Embedded routes are compared whole and come first, so one such as / is answered here; further
  // down, / splits into no parts and gives a 404.
  for (const EmbeddedFile& f : embedded_files())
    if (f.route == path)
      return {200, std::string(f.content_type), std::make_shared<const std::string>(f.bytes())};
  if (!path.starts_with('/')) return bad_request("a path starts with /");
  const std::vector<std::string_view> p = split_path(path.substr(1));
  // Guards the p[0] accesses below.
  if (p.empty()) return json_error(404, Error("not found"));
  if (p[0] == "tiles") return route_tile(world, p);
  if (p[0] == "api") return route_api(world, p);
  if (p[0] == "landblock") return route_landblock_file(world, p);
  return json_error(404, Error("not found"));
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon separates the port, as an IPv6 host has colons of its own: [::1]:0 splits into
  // [::1] and 0.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const auto port = parse_small(text.substr(colon + 1), 65535);
  if (!port) return std::nullopt;
  if (host.starts_with('[')) {
    // Fewer than three characters would leave nothing between the brackets. They are stripped from
    // the stored host, and access_policy puts them back where a Host header has them.
    if (!host.ends_with(']') || host.size() < 3) return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  // Limits the host to characters of names and addresses; the percent sign allows an IPv6 zone
  // such as fe80::1%eth0.
  for (const char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '%'))
      return std::nullopt;
  return ListenAddress{std::string(host), *port};
}

}  // namespace stavemoor::tools::serve

namespace stavemoor::tools::serve {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes the host as an authority spells it, with IPv6 in brackets. inet_pton wants a terminated
// string without them, hence the copy.
bool is_ip_literal(const std::string& host) {
  in6_addr v6{};
  in_addr v4{};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1;
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// "name:port" or "[v6]:port" as a Host header or an origin's authority
// names this server.
bool names_us(const AccessPolicy& policy, std::string_view authority) {
  // For [::1] without a port the last colon lies inside the brackets, so the test for a closing
  // bracket is needed to refuse it.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.ends_with(']'))
    return false;  // browsers always send the port here
  // The port is compared as text, so 08080 does not match 8080.
  if (authority.substr(colon + 1) != std::to_string(policy.port)) return false;
  const std::string host = lower(authority.substr(0, colon));
  if (std::find(policy.hosts.begin(), policy.hosts.end(), host) != policy.hosts.end()) return true;
  // With a wildcard address any IP literal is accepted, but a name still has to be in
  // policy.hosts.
  return policy.any_address && is_ip_literal(host);
}

// The value of `name` in a Cookie header ("a=1; b=2").
std::optional<std::string_view> cookie(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    // The length test keeps the index in range, and the equals sign must follow directly: looking
    // for ab does not match abc=1. The first match wins, and the result is a view into the header.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

// If-None-Match holds `etag` ("*", a list, weak or strong).
bool matches(std::string_view if_none_match, std::string_view etag) {
  while (!if_none_match.empty()) {
    const auto comma = if_none_match.find(',');
    std::string_view tag = if_none_match.substr(0, comma);
    while (tag.starts_with(' ')) tag.remove_prefix(1);
    while (tag.ends_with(' ')) tag.remove_suffix(1);
    // Dropping the weak mark gives the weak comparison that HTTP uses for If-None-Match: W/"a"
    // matches "a". The quotes are part of the tag, so etag must come with them.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    if (comma == std::string_view::npos) break;
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

// What every answer carries: only the page's own files may run, be framed
// by nothing, and leak no URL to other sites.
void add_common_headers(HttpReply& reply) {
  // Appends to the end and leaves earlier headers in place. Vary names Origin and Cookie because
  // the verdict in respond depends on both.
  reply.headers.insert(
      reply.headers.end(),
      {{"Content-Security-Policy",
        "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"Referrer-Policy", "no-referrer"},
       {"Vary", "Origin, Cookie"},
       {"Accept-Ranges", "none"}});
}

// Builds a refusal with the same common headers as a normal answer. It is marked no-cache, so a
// browser checks again after, say, the token has been supplied.
HttpReply refusal(int status, std::string text, bool close = false) {
  const Answer answer = json_error(status, Error(std::move(text)));
  HttpReply reply{answer.status,
                  {{"Content-Type", answer.content_type}, {"Cache-Control", "no-cache"}},
                  answer.body,
                  close};
  add_common_headers(reply);
  return reply;
}

}  // namespace

// Names are compared exactly and the callers here pass lower case, so the stored keys must be
// lower case. Of repeated headers the first counts.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

AccessPolicy access_policy(std::string_view listen_host, int port, std::string token) {
  // The loopback names are accepted whatever address is listened on. Hosts are kept in lower case
  // and IPv6 in brackets, the form names_us compares with.
  AccessPolicy policy{.hosts = {"localhost", "127.0.0.1", "[::1]"},
                      .port = port,
                      .any_address = false,
                      .token = std::move(token)};
  const std::string host = lower(listen_host);
  if (host == "0.0.0.0" || host == "::") {
    // Any of its addresses, and the machine's name the warning suggests.
    policy.any_address = true;
    // One byte is held back from gethostname so that the name always ends in a zero, even when cut
    // short. If the call fails, the name is simply left out.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) == 0 && name[0] != '\0')
      policy.hosts.push_back(lower(name.data()));
  } else
    policy.hosts.push_back(host.find(':') != std::string::npos ? "[" + host + "]" : host);
  return policy;
}

// The order matters: a request that fails the Host, Origin or token check gets its 403 before its
// method, body or path is looked at, and the World is not reached.
HttpReply respond(World& world, const AccessPolicy& policy, const HttpRequest& request) {
  const auto host = request.header("host");
  if (!host || !names_us(policy, *host))
    return refusal(403,
                   "this server answers to its own address only (the Host header names another)");
  if (const auto origin = request.header("origin")) {
    if (!origin->starts_with("http://") || !names_us(policy, origin->substr(7)))
      return refusal(403, "requests from pages of other sites are refused");
  }
  bool set_cookie = false;
  if (!policy.token.empty()) {
    const auto cookies = request.header("cookie");
    const auto given = cookies ? cookie(*cookies, kTokenCookie) : std::nullopt;
    // A matching token in the request is enough, and the cookie is set unless the browser already
    // sends the right one. Otherwise the cookie must match, so a wrong token in the request is
    // overlooked when the cookie is right.
    if (request.token == policy.token)
      set_cookie = !given || *given != policy.token;
    else if (!given || *given != policy.token)
      return refusal(403,
                     "open the URL the server printed: it holds the token this server asks for");
  }
  if (request.method != "GET" && request.method != "HEAD") {
    HttpReply reply = refusal(
        405, fmt::format("{} is not served: only GET and HEAD", lossy_utf8(request.method)));
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  // A Content-Length of 0 is let through. The refusal sets the close flag, because body bytes left
  // unread could otherwise be taken for the next request.
  const auto length = request.header("content-length");
  if (request.header("transfer-encoding") || (length && *length != "0"))
    return refusal(400, "a GET or HEAD request carries no body", true);

  const Answer answer = route(world, request.path);
  // Content-Type has to stay the first header, as the 304 branch below erases the first one.
  HttpReply reply{answer.status, {{"Content-Type", answer.content_type}}, answer.body, false};
  if (!answer.etag.empty()) {
    // HTTP wants the tag quoted, so abc becomes "abc"; a tag that already starts with a quote is
    // kept. The quoted form is also what matches compares.
    const std::string etag =
        answer.etag.starts_with('"') ? answer.etag : fmt::format("\"{}\"", answer.etag);
    reply.headers.emplace_back("ETag", etag);
    // With a token the answer is marked private, so shared caches do not store it. Either way a
    // browser may reuse it for 3600 seconds without asking.
    reply.headers.emplace_back(
        "Cache-Control", policy.token.empty() ? "public, max-age=3600" : "private, max-age=3600");
    // Only a 200 answer can turn into a 304; another status keeps its body even if the tag
    // matches.
    if (const auto inm = request.header("if-none-match");
        inm && answer.status == 200 && matches(*inm, etag)) {
      reply.status = 304;
      // The reply gets a new empty body, since the old one is a shared constant that others may
      // hold.
      reply.body = std::make_shared<const std::string>();
      reply.headers.erase(reply.headers.begin());  // no Content-Type without a body
    }
  } else {
    // Without a tag there is nothing to revalidate by, so the browser is told to ask again each
    // time.
    reply.headers.emplace_back("Cache-Control", "no-cache");
  }
  // Added whatever status the answer has. Later requests can then pass the token check by cookie,
  // without the token in their URL.
  if (set_cookie)
    reply.headers.emplace_back("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                                         kTokenCookie, policy.token));
  add_common_headers(reply);
  return reply;
}

}  // namespace stavemoor::tools::serve
