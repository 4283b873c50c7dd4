// Drives a headless Chromium over the DevTools protocol through a pipe
// (--remote-debugging-pipe: requests on its fd 3, answers on its fd 4, each a
// JSON message ended by a NUL byte), so a test opens a page, reads what the
// page logged and requested, runs a script in it and takes a screenshot,
// with no port, no network and nothing but the browser itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace stavemoor::testing {

// $CHROMIUM when set, else /usr/bin/chromium when it is there.
std::optional<std::string> find_chromium();

// Whether a missing browser fails the browser tests instead of skipping
// them: under CI=true and wherever STAVEMOOR_REQUIRE_BROWSER is set to
// anything but "" or "0" (scripts/test.sh sets it, having installed the
// browser), so that a skipped browser test is never a green run.
bool browser_required();

}  // namespace stavemoor::testing

// In a browser test's body: skips it without a browser, or fails it where
// browser_required() says a skip is not a pass.
#define SKIP_OR_FAIL_WITHOUT_CHROMIUM(chromium)                                  \
  if (!(chromium)) {                                                             \
    if (::stavemoor::testing::browser_required())                                \
      FAIL() << "no chromium at /usr/bin/chromium (scripts/install-deps.sh "     \
                "installs it), and CI=true or STAVEMOOR_REQUIRE_BROWSER says a " \
                "skip is not a pass";                                            \
    GTEST_SKIP() << "no chromium: set CHROMIUM or install it";                   \
  }

namespace stavemoor::testing {

class HeadlessChromium {
 public:
  using Json = nlohmann::json;

  // Starts the browser with a fresh profile in `profile_dir` (which must
  // exist); its own output goes to `profile_dir`/browser.log.
  static std::expected<HeadlessChromium, std::string> start(const std::string& binary,
                                                            const std::string& profile_dir);
  HeadlessChromium(HeadlessChromium&& other) noexcept;
  HeadlessChromium& operator=(HeadlessChromium&&) = delete;
  ~HeadlessChromium();

  // Opens a tab of this size (CSS pixels, one device pixel each) and attaches to it.
  std::expected<void, std::string> open_tab(int width, int height);
  // Navigates the tab and waits for its load event.
  std::expected<void, std::string> load(const std::string& url);
  // The value of a JavaScript expression in the page (returned by value; a
  // promise's once it settles).
  std::expected<Json, std::string> evaluate(const std::string& expression);
  // A mouse event at (x, y) CSS pixels of the viewport, as a user's: "mouseMoved",
  // "mousePressed" or "mouseReleased" (the last two with the left button).
  std::expected<void, std::string> mouse(const std::string& type, double x, double y);
  // A PNG of the tab's viewport, in base64 as the protocol carries it.
  std::expected<std::string, std::string> screenshot_png_base64();

  // What the page reported since it was opened: console errors and uncaught
  // exceptions, log entries of level error, and every URL it requested.
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& requested_urls() const { return requested_; }

 private:
  HeadlessChromium(pid_t pid, int to_browser, int from_browser)
      : pid_(pid), to_browser_(to_browser), from_browser_(from_browser) {}
  // Sends a command and waits for its answer; events that arrive meanwhile
  // are recorded.
  std::expected<Json, std::string> call(const std::string& method, Json params = Json::object(),
                                        bool in_tab = true);
  std::expected<Json, std::string> next_message(std::chrono::steady_clock::time_point deadline);
  void record_event(const Json& message);
  void stop();

  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string buffer_;
  int next_id_ = 1;
  std::string session_;
  bool loaded_ = false;
  std::vector<std::string> errors_;
  std::vector<std::string> requested_;
};

}  // namespace stavemoor::testing
