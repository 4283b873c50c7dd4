// `stavemoor serve` timed from outside, as a browser uses it: a tile at
// landblock zoom cold and cached, the whole world's first view (every tile of
// a 1280 x 800 window fitted to the world, six connections as a browser
// opens), zooms 0 to 2 whole, the throughput of 8 clients against 1 on tiles
// nobody fetched yet, and the wait of 128 keep-alive clients on cached tiles
// (the slowest request, not a mean: one client locked out is the fault to
// see). Each part starts a fresh server, so nothing is cached from before.
//
//   serve-load STAVEMOOR_BIN DAT_DIR [--renderers N]
//
// The figures go to stdout; nothing is checked.
#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "support/serve_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A fresh server for one part of the run; the benchmark cannot go on without it.
class Server {
 public:
  Server(const std::string& bin, const std::string& dats, const std::vector<std::string>& extra) {
    std::vector<std::string> args{dats};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<stavemoor::testing::ServeProcess>(bin, std::move(args));
    if (!process_->running()) {
      fmt::print(stderr, "the server did not start\n");
      std::exit(1);
    }
  }
  // The server's CPU time so far (user and system), in seconds.
  double cpu_seconds() const {
    std::FILE* f = std::fopen(fmt::format("/proc/{}/stat", process_->pid()).c_str(), "r");
    if (!f) return 0;
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string text(buf, n);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (const char ch : text.substr(close + 2)) {
      if (ch == ' ')
        fields.push_back(field), field.clear();
      else
        field += ch;
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", process_->port());
    c.set_read_timeout(600);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    return c;
  }

 private:
  std::unique_ptr<stavemoor::testing::ServeProcess> process_;
};

double fetch(httplib::Client& client, const std::string& path) {
  const auto t = Clock::now();
  const auto res = client.Get(path.c_str());
  if (!res || res->status != 200) {
    fmt::print(stderr, "{}: {}\n", path,
               res ? std::to_string(res->status) : httplib::to_string(res.error()));
    std::exit(1);
  }
  return ms_since(t);
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
}

// `paths` fetched by `clients` threads taking the next one in turn; wall ms.
double fetch_all(const Server& server, const std::vector<std::string>& paths, int clients) {
  std::atomic<std::size_t> next = 0;
  const auto t = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      auto client = server.client();
      for (std::size_t i; (i = next++) < paths.size();) fetch(client, paths[i]);
    });
  for (std::thread& th : threads) th.join();
  return ms_since(t);
}

std::string tile(int z, int col, int row) {
  const int side = 1 << z;
  return fmt::format("/tiles/{}/{}/{}.png", z, col * side / 256, row * side / 256);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: serve-load STAVEMOOR_BIN DAT_DIR [--renderers N]\n");
    return 2;
  }
  const std::string bin = argv[1], dats = argv[2];
  std::vector<std::string> extra(argv + 3, argv + argc);

  // The landblocks with terrain, from the server's own answer.
  std::vector<std::uint16_t> landblocks;
  int x_lo = 0, y_lo = 0, x_hi = 0, y_hi = 0;
  {
    Server server(bin, dats, extra);
    auto client = server.client();
    const auto res = client.Get("/api/info");
    const auto info = nlohmann::json::parse(res->body);
    x_lo = info["bounds"][0], y_lo = info["bounds"][1], x_hi = info["bounds"][2],
    y_hi = info["bounds"][3];
    std::string bits;
    const std::string b64 = info["terrain"];
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t acc = 0;
    int have = 0;
    for (const char ch : b64) {
      if (ch == '=') break;
      acc = acc << 6 | static_cast<std::uint32_t>(kAlphabet.find(ch));
      have += 6;
      if (have >= 8) bits += static_cast<char>((acc >> (have - 8)) & 0xFF), have -= 8;
    }
    for (std::size_t lb = 0; lb < 0x10000 && lb / 8 < bits.size(); ++lb)
      if ((static_cast<unsigned char>(bits[lb / 8]) >> (lb % 8)) & 1)
        landblocks.push_back(static_cast<std::uint16_t>(lb));
  }
  fmt::print(
      "world: {} landblocks with terrain, 0x{:02X}..0x{:02X} east, 0x{:02X}..0x{:02X} north\n",
      landblocks.size(), x_lo, x_hi, y_lo, y_hi);
  if (landblocks.empty()) return 1;

  // 1. Landblock-zoom tiles (zoom 10, 1024 pixels a landblock: 16 tiles each), cold then cached.
  std::vector<std::string> cold_paths;
  for (std::size_t i = 0; i < landblocks.size() && cold_paths.size() < 40;
       i += std::max<std::size_t>(1, landblocks.size() / 40)) {
    const std::uint16_t lb = landblocks[i];
    cold_paths.push_back(
        fmt::format("/tiles/10/{}/{}.png", (lb >> 8) * 4 + 1, (255 - (lb & 0xFF)) * 4 + 1));
  }
  {
    Server server(bin, dats, extra);
    auto client = server.client();
    std::vector<double> cold, cached;
    for (const auto& p : cold_paths) cold.push_back(fetch(client, p));
    for (int round = 0; round < 5; ++round)
      for (const auto& p : cold_paths) cached.push_back(fetch(client, p));
    fmt::print(
        "landblock-zoom tile (z10), {} tiles: cold median {:.1f} ms, p90 {:.1f} ms; cached median "
        "{:.2f} ms, p90 {:.2f} ms\n",
        cold.size(), percentile(cold, 0.5), percentile(cold, 0.9), percentile(cached, 0.5),
        percentile(cached, 0.9));
  }

  // 2. The first view of the whole world: the zoom that fits the world into 1280 x 800.
  {
    const double width = (x_hi - x_lo + 1), height = (y_hi - y_lo + 1);
    const int z = std::clamp(
        static_cast<int>(std::floor(std::log2(std::min(1280 / width, 800 / height)))), 0, 11);
    const int side = 1 << z;
    const double cx = (x_lo + x_hi + 1) / 2.0 * side,
                 cy = (255 - (y_lo + y_hi + 1) / 2.0 + 1) * side;
    std::vector<std::string> paths;
    const int tiles = (1 << z);
    for (int tx = 0; tx < tiles; ++tx)
      for (int ty = 0; ty < tiles; ++ty)
        if ((tx + 1) * 256 > cx - 640 && tx * 256 < cx + 640 && (ty + 1) * 256 > cy - 400 &&
            ty * 256 < cy + 400)
          paths.push_back(fmt::format("/tiles/{}/{}/{}.png", z, tx, ty));
    Server server(bin, dats, extra);
    const double before = server.cpu_seconds();
    const double ms = fetch_all(server, paths, 6);
    fmt::print(
        "whole-world first view: zoom {}, {} tiles, {:.0f} ms cold over 6 connections (server CPU "
        "{:.2f} s)\n",
        z, paths.size(), ms, server.cpu_seconds() - before);
  }

  // 2b. The low zooms a user passes through first (0 to 2: the pyramid over
  // the world's tiles drawn once), each zoom fetched whole, on a fresh server.
  {
    Server server(bin, dats, extra);
    const double before = server.cpu_seconds();
    std::vector<double> ms;
    for (const int z : {1, 0, 2}) {
      std::vector<std::string> paths;
      for (int tx = 0; tx < (1 << z); ++tx)
        for (int ty = 0; ty < (1 << z); ++ty)
          paths.push_back(fmt::format("/tiles/{}/{}/{}.png", z, tx, ty));
      ms.push_back(fetch_all(server, paths, 6));
    }
    fmt::print(
        "zooms 0-2 cold (zoom 1, then 0, then 2, each over 6 connections): {:.0f} ms "
        "(zoom 1 {:.0f} ms, zoom 0 {:.0f} ms, zoom 2 {:.0f} ms; server CPU {:.2f} s)\n",
        ms[0] + ms[1] + ms[2], ms[0], ms[1], ms[2], server.cpu_seconds() - before);
  }

  // 3. Throughput: distinct zoom-9 tiles (a quarter landblock each), 1 client then 8, each on a
  // fresh, warmed server.
  {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < landblocks.size() && paths.size() < 96;
         i += std::max<std::size_t>(1, landblocks.size() / 96))
      paths.push_back(tile(9, landblocks[i] >> 8, 255 - (landblocks[i] & 0xFF)));
    // Each renderer has its own Scene and mesh caches: a fresh server warms
    // them on its first tiles, twice as much with two renderers. The zoom-1
    // tiles (the whole world, four at once) warm every renderer first, so the
    // two runs compare drawing, not warming.
    const std::vector<std::string> warm{"/tiles/1/0/0.png", "/tiles/1/1/0.png", "/tiles/1/0/1.png",
                                        "/tiles/1/1/1.png"};
    double one = 0, eight = 0, cpu_one = 0, cpu_eight = 0;
    {
      Server server(bin, dats, extra);
      fetch_all(server, warm, 4);
      const double before = server.cpu_seconds();
      one = fetch_all(server, paths, 1);
      cpu_one = server.cpu_seconds() - before;
    }
    {
      Server server(bin, dats, extra);
      fetch_all(server, warm, 4);
      const double before = server.cpu_seconds();
      eight = fetch_all(server, paths, 8);
      cpu_eight = server.cpu_seconds() - before;
    }
    // The CPU the server got per wall second tells a busy machine from a serial server.
    fmt::print(
        "throughput, {} cold z9 tiles: 1 client {:.0f} ms ({:.1f} tiles/s, server CPU {:.2f} s), "
        "8 clients {:.0f} ms ({:.1f} tiles/s, server CPU {:.2f} s): {:.2f} x\n",
        paths.size(), one, paths.size() * 1000 / one, cpu_one, eight, paths.size() * 1000 / eight,
        cpu_eight, one / eight);
  }

  // 4. 128 clients at once, each on its own keep-alive connection, asking for cached tiles.
  {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < landblocks.size() && paths.size() < 64;
         i += std::max<std::size_t>(1, landblocks.size() / 64))
      paths.push_back(tile(8, landblocks[i] >> 8, 255 - (landblocks[i] & 0xFF)));
    Server server(bin, dats, extra);
    fetch_all(server, paths, 4);
    constexpr int kClients = 128, kEach = 40;
    std::vector<std::vector<double>> waits(kClients);
    const auto t = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        auto client = server.client();
        for (int i = 0; i < kEach; ++i)
          waits[c].push_back(fetch(client, paths[(c * 7 + i) % paths.size()]));
      });
    for (std::thread& th : threads) th.join();
    const double wall = ms_since(t);
    std::vector<double> all;
    for (const auto& w : waits) all.insert(all.end(), w.begin(), w.end());
    fmt::print(
        "128 keep-alive clients, {} cached z8 tiles each: {:.0f} requests/s, median {:.2f} ms, p99 "
        "{:.1f} ms, "
        "slowest {:.1f} ms\n",
        kEach, all.size() * 1000 / wall, percentile(all, 0.5), percentile(all, 0.99),
        percentile(all, 1.0));
  }
  return 0;
}
