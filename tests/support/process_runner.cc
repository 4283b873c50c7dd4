/*
 * Starts a program with posix_spawn, collects its stdout and stderr until both end, then reaps it
 * and folds the way it ended into one exit code. The two public functions differ in what they make
 * stdout, a pipe or a pseudo-terminal, and hand both descriptors to run_with_stdout, which closes
 * them on every path. The order there matters: the parent drops its write ends after the spawn,
 * drains to end of file, and only then waits for the child.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace stavemoor::testing {
namespace {

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view var = *entry;
    if (var.starts_with("SCENERY_BAKE_")) continue;
    const bool overridden = [&] {
      for (const auto& [name, value] : overrides) {
        // The test for '=' keeps an override of `FOO` from also dropping an inherited `FOOBAR=1`.
        if (var.starts_with(name) && var.size() > name.size() && var[name.size()] == '=') {
          return true;
        }
      }
      return false;
    }();
    if (!overridden) env.emplace_back(var);
  }
  // The inherited entries of these names are gone by now, so the child does not see both an old
  // and a new value.
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn has
// returned. The null at the end is the terminator that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until both reach end of file, so a child that fills one
// pipe while we wait on the other cannot deadlock.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a pipe whose writer has closed may report
      // POLLHUP alone, and the read is what tells that it ended.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so the finished stream drops out while the other goes
        // on. A read error counts as the end too: on Linux the controller of a terminal gives EIO,
        // not 0, once the terminal side is closed.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Runs `bin` with stdout on `out_write` (read back through `out_read`) and
// stderr on a pipe; closes both ends of the stdout pair.
ProcessResult run_with_stdout(const std::string& bin, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              int out_read, int out_write) {
  // 127 stands until the child's status is known, so each early return reports it.
  ProcessResult result{127, {}, {}};
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_read);
    ::close(out_write);
    return result;
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_write, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  std::vector<std::string> argv_strings{bin};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(env);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  pid_t pid = -1;
  const int spawn_error =
      ::posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out_write);
  ::close(err_pipe[1]);
  // With a write end still open in this process, the reads would never reach end of file.
  if (spawn_error == 0) drain(out_read, err_pipe[0], result.out, result.err);
  ::close(out_read);
  ::close(err_pipe[0]);
  if (spawn_error != 0) {
    result.err = std::string("cannot start ") + bin + ": " + std::strerror(spawn_error);
    return result;
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult run_process(const std::string& bin, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env) {
  int out_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2 makes
  // there do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {127, {}, {}};
  return run_with_stdout(bin, args, env, out_pipe[0], out_pipe[1]);
}

ProcessResult run_process_on_terminal(const std::string& bin, const std::vector<std::string>& args,
                                      unsigned short columns) {
  int controller = -1, terminal = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = columns;
  if (::openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) return {127, {}, {}};
  ::fcntl(controller, F_SETFD, FD_CLOEXEC);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  ProcessResult result = run_with_stdout(bin, args, {}, controller, terminal);
  // The terminal turns each line feed into "\r\n".
  std::erase(result.out, '\r');
  return result;
}

}  // namespace stavemoor::testing
