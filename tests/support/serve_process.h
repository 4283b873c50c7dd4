// A `stavemoor serve` started as a child process for the tests and the load
// benchmark, its URL read from its first line on stdout, and stopped with
// SIGTERM (which must end it cleanly, exit status 0).
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stavemoor::testing {

class ServeProcess {
 public:
  // Starts `STAVEMOOR serve ARGS...` (with `env` set in its environment)
  // and waits (up to a minute) for its URL.
  ServeProcess(const std::string& stavemoor, std::vector<std::string> args,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
    args.insert(args.begin(), {stavemoor, "serve"});
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c[256];
      const ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    // "http://127.0.0.1:PORT/"
    if (line.starts_with("http://") && line.find('\n') != std::string::npos) {
      url_ = line.substr(0, line.find('\n'));
      const auto colon = url_.rfind(':');
      port_ = std::atoi(url_.c_str() + colon + 1);
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() { (void)stop(); }

  [[nodiscard]] bool running() const { return port_ > 0; }
  [[nodiscard]] const std::string& url() const { return url_; }  // ends with '/'
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120);
    return c;
  }

  // SIGTERM (or `signal`), then the exit status (or -1 when it did not end within 10 s).
  int stop(int signal = SIGTERM) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    int status = 0;
    for (int waited = 0; waited < 2000; ++waited) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (out_ >= 0) ::close(out_);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    status_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
  int port_ = 0;
  int status_ = -1;
};

}  // namespace stavemoor::testing
