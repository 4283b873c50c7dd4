/*
 * Starts a browser as a child process and exchanges NUL-terminated JSON with it over two pipes.
 * Commands go through call(), which reads messages until the answer with its own id arrives and
 * hands the others to record_event(), where console errors, requested URLs and the load event are
 * noted. Events are therefore read only while a call or load() is waiting. open_tab() must succeed
 * before load(), evaluate(), mouse() or a screenshot, because it stores the session id those
 * commands carry. The object owns the process and both pipe ends, and its destructor ends them.
 */
#include "support/headless_chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>

namespace stavemoor::testing {
namespace {

using namespace std::chrono_literals;
// Applies to each wait separately: load() may spend it once on the navigate answer and again on
// the load event.
constexpr auto kCallTimeout = 60s;

// std::unexpected converts to an std::expected of any value type, so functions with different
// results can all return this.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

// An empty CHROMIUM counts as unset. A non-empty one is returned as given, without the executable
// check made on the default path.
std::optional<std::string> find_chromium() {
  if (const char* given = std::getenv("CHROMIUM"); given && *given) return std::string(given);
  if (::access("/usr/bin/chromium", X_OK) == 0) return std::string("/usr/bin/chromium");
  return std::nullopt;
}

// CI must be exactly "true"; CI=1 does not count.
bool browser_required() {
  const char* ci = std::getenv("CI");
  const char* required = std::getenv("STAVEMOOR_REQUIRE_BROWSER");
  return (ci && std::string_view(ci) == "true") ||
         (required && *required && std::string_view(required) != "0");
}

// Success means the process was forked, not that the browser is ready: a failed exec ends the
// child with status 127 and is not reported here.
std::expected<HeadlessChromium, std::string> HeadlessChromium::start(
    const std::string& binary, const std::string& profile_dir) {
  int requests[2], answers[2];
  // Close-on-exec keeps the parent's ends out of the browser. If it inherited the write end of its
  // own request pipe, it would not see end of file when the parent closes.
  if (::pipe2(requests, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(requests[0]), ::close(requests[1]);
    return fail(std::strerror(errno));
  }
  const std::string log = (std::filesystem::path(profile_dir) / "browser.log").string();
  std::vector<std::string> args{binary,
                                "--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--force-color-profile=srgb",
                                "--hide-scrollbars",
                                "--user-data-dir=" + profile_dir,
                                "--remote-debugging-pipe",
                                "about:blank"};
  // Built before the fork, so the child only makes system calls and allocates nothing. The
  // pointers refer into args, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::strerror(errno));
  if (pid == 0) {
    // Its own process group, so everything the browser starts can be ended with it.
    ::setpgid(0, 0);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // Out of the way of 3 and 4 first: a pipe end already at 3 would keep
    // its close-on-exec through a dup2 onto itself.
    const int request_end = ::fcntl(requests[0], F_DUPFD_CLOEXEC, 10);
    const int answer_end = ::fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
    // dup2 clears close-on-exec on the copy, so 3 and 4 survive the exec while the duplicates at
    // 10 and above close.
    if (out < 0 || in < 0 || request_end < 0 || answer_end < 0 || ::dup2(in, 0) < 0 ||
        ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::dup2(request_end, 3) < 0 ||
        ::dup2(answer_end, 4) < 0)
      ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(requests[0]);
  ::close(answers[1]);
  // With the parent's copy of the answer pipe's write end closed, a read reports end of file once
  // the browser is gone.
  return HeadlessChromium(pid, requests[1], answers[0]);
}

// The source's pid becomes -1, so its destructor returns early instead of ending the browser that
// now belongs to this object.
HeadlessChromium::HeadlessChromium(HeadlessChromium&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_browser_(std::exchange(other.to_browser_, -1)),
      from_browser_(std::exchange(other.from_browser_, -1)),
      buffer_(std::move(other.buffer_)),
      next_id_(other.next_id_),
      session_(std::move(other.session_)),
      loaded_(other.loaded_),
      errors_(std::move(other.errors_)),
      requested_(std::move(other.requested_)) {}

HeadlessChromium::~HeadlessChromium() { stop(); }

// Asks the browser to close, then polls for its exit 100 times at 50 ms, about 5 seconds, before
// killing the whole process group. Each path reaps the child and resets pid_, so a second call
// does nothing.
void HeadlessChromium::stop() {
  if (pid_ <= 0) return;
  // The outcome is ignored, since the browser may close its pipe before answering.
  if (to_browser_ >= 0) (void)call("Browser.close", Json::object(), false);
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  to_browser_ = from_browser_ = -1;
  for (int waited = 0; waited < 100; ++waited) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// A read may bring part of a message or several, so bytes collect in buffer_ until a NUL appears.
// If it holds {"id":1}, a NUL and {"me, the first 8 bytes are parsed, 9 are erased and {"me stays
// for the next call.
std::expected<HeadlessChromium::Json, std::string> HeadlessChromium::next_message(
    std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (const auto end = buffer_.find('\0'); end != std::string::npos) {
      // The false turns parse exceptions off; bad input gives a discarded value instead.
      Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      if (message.is_discarded()) return fail("the browser sent a message that is not JSON");
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would take it as waiting forever.
    if (left.count() <= 0) return fail("the browser did not answer in time");
    pollfd p{from_browser_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // On a timeout, the next pass reports it through the deadline check.
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(from_browser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("the browser closed its pipe (see browser.log in its profile)");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Messages with no method, such as a late answer to a call that timed out, match no branch and are
// dropped.
void HeadlessChromium::record_event(const Json& m) {
  const std::string method = m.value("method", "");
  const Json& params = m.contains("params") ? m["params"] : Json::object();
  if (method == "Runtime.consoleAPICalled") {
    const std::string type = params.value("type", "");
    if (type == "error" || type == "assert")
      errors_.push_back("console." + type + ": " + params["args"].dump());
  } else if (method == "Runtime.exceptionThrown") {
    errors_.push_back("exception: " + params["exceptionDetails"].dump());
  } else if (method == "Log.entryAdded") {
    if (params["entry"].value("level", "") == "error")
      errors_.push_back("log: " + params["entry"].value("text", ""));
  } else if (method == "Network.requestWillBeSent") {
    requested_.push_back(params["request"].value("url", ""));
  } else if (method == "Page.loadEventFired") {
    loaded_ = true;
  }
}

std::expected<HeadlessChromium::Json, std::string> HeadlessChromium::call(const std::string& method,
                                                                          Json params,
                                                                          bool in_tab) {
  const int id = next_id_++;
  Json request{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (in_tab) request["sessionId"] = session_;
  // Appends a single NUL char as the terminator; the literal "\0" would append nothing.
  const std::string text = request.dump() + '\0';
  // A pipe may accept only part of a long request, so the rest is sent from where it stopped.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::write(to_browser_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write to the browser: " + std::string(std::strerror(errno)));
    sent += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
  for (;;) {
    auto message = next_message(deadline);
    if (!message) return fail(method + ": " + message.error());
    // Events have no id and read as -1, which cannot match because ids start at 1.
    if (message->value("id", -1) != id) {
      record_event(*message);
      continue;
    }
    if (message->contains("error")) return fail(method + ": " + (*message)["error"].dump());
    return (*message)["result"];
  }
}

std::expected<void, std::string> HeadlessChromium::open_tab(int width, int height) {
  auto target = call("Target.createTarget", {{"url", "about:blank"}}, false);
  if (!target) return fail(target.error());
  // Flattened sessions use ordinary top-level messages tagged with sessionId, the form call()
  // writes.
  auto attached = call("Target.attachToTarget",
                       {{"targetId", (*target)["targetId"]}, {"flatten", true}}, false);
  if (!attached) return fail(attached.error());
  session_ = (*attached)["sessionId"].get<std::string>();
  // These domains send events only once enabled, so this comes before any page is loaded.
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"})
    if (auto enabled = call(domain); !enabled) return fail(enabled.error());
  auto metrics =
      call("Emulation.setDeviceMetricsOverride",
           {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  if (!metrics) return fail(metrics.error());
  return {};
}

std::expected<void, std::string> HeadlessChromium::load(const std::string& url) {
  // Cleared before navigating: the load event can arrive while call() still waits for its answer,
  // and clearing afterwards would lose it.
  loaded_ = false;
  auto navigated = call("Page.navigate", {{"url", url}});
  if (!navigated) return fail(navigated.error());
  // A navigation that fails, say on a refused connection, is still a successful protocol answer,
  // so call() does not catch it.
  if (navigated->contains("errorText"))
    return fail("navigate: " + (*navigated)["errorText"].dump());
  const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
  while (!loaded_) {
    auto message = next_message(deadline);
    if (!message) return fail("waiting for the load event: " + message.error());
    record_event(*message);
  }
  return {};
}

std::expected<HeadlessChromium::Json, std::string> HeadlessChromium::evaluate(
    const std::string& expression) {
  auto result = call("Runtime.evaluate",
                     {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!result) return fail(result.error());
  // An exception thrown by the script also arrives inside a successful answer.
  if (result->contains("exceptionDetails"))
    return fail("evaluate: " + (*result)["exceptionDetails"].dump());
  // An expression that yields undefined has no value member and comes back as JSON null.
  return (*result)["result"].value("value", Json());
}

std::expected<void, std::string> HeadlessChromium::mouse(const std::string& type, double x,
                                                         double y) {
  Json params{{"type", type}, {"x", x}, {"y", y}};
  // A click takes two calls at the same point, mousePressed then mouseReleased, both with a click
  // count of 1.
  if (type != "mouseMoved") params["button"] = "left", params["clickCount"] = 1;
  auto sent = call("Input.dispatchMouseEvent", std::move(params));
  if (!sent) return fail(sent.error());
  return {};
}

std::expected<std::string, std::string> HeadlessChromium::screenshot_png_base64() {
  auto shot = call("Page.captureScreenshot", {{"format", "png"}});
  if (!shot) return fail(shot.error());
  return (*shot)["data"].get<std::string>();
}

}  // namespace stavemoor::testing
