// The server loop of `stavemoor serve` on GNU libmicrohttpd: a few threads,
// each polling many connections, so a slow or idle client holds a socket,
// not a thread; a watchdog closes connections that take too long to send a
// request's headers.
#include <fmt/format.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "listen_note.h"
#include "serve_http.h"

namespace stavemoor::tools::serve {
namespace {

using Clock = std::chrono::steady_clock;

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
  void wait() const {
    int signal = 0;
    while (sigwait(&set_, &signal) != 0) {
    }
  }

 private:
  sigset_t set_{}, old_{};
};

// The open connections, and for those still sending a request's headers
// when they must be done: the library only times out silence, so a client
// trickling a byte at a time is shut down here (the library then sees the
// end and closes it). Stopping shuts every one down the same way.
class Connections {
 public:
  explicit Connections(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Connections() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_one();
    thread_.join();
  }
  // A connection opened, or answered a request: the next one's headers are due.
  void expect(const void* connection, int fd) {
    const std::lock_guard lock(mutex_);
    open_[connection] = {fd, Clock::now() + limit_};
  }
  void got_headers(const void* connection) {
    const std::lock_guard lock(mutex_);
    if (const auto found = open_.find(connection); found != open_.end())
      found->second.due = Clock::time_point::max();
  }
  // Before the library closes the socket: its descriptor may be reused.
  void closed(const void* connection) {
    const std::lock_guard lock(mutex_);
    open_.erase(connection);
  }
  void shut_all() {
    const std::lock_guard lock(mutex_);
    for (const auto& [connection, open] : open_) ::shutdown(open.fd, SHUT_RDWR);
  }

 private:
  struct Open {
    int fd;
    Clock::time_point due;
  };
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      woken_.wait_for(lock, std::chrono::milliseconds(250));
      const auto now = Clock::now();
      for (auto& [connection, open] : open_) {
        if (open.due > now) continue;
        ::shutdown(open.fd, SHUT_RDWR);
        open.due = Clock::time_point::max();
      }
    }
  }
  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  std::unordered_map<const void*, Open> open_;
  std::thread thread_;
};

struct Served {
  World& world;
  AccessPolicy policy;
  const ServerLimits& limits;
  Connections connections;
};

int fd_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

void notify_connection(void* cls, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode code) {
  auto& served = *static_cast<Served*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED)
    served.connections.expect(connection, fd_of(connection));
  else
    served.connections.closed(connection);
}

void request_completed(void* cls, MHD_Connection* connection, void**,
                       MHD_RequestTerminationCode code) {
  auto& served = *static_cast<Served*>(cls);
  if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
    served.connections.expect(connection, fd_of(connection));
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& request = *static_cast<HttpRequest*>(cls);
  std::string name(key ? key : "");
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.headers.emplace_back(std::move(name), value ? value : "");
  return MHD_YES;
}

MHD_Result queue(MHD_Connection* connection, const HttpReply& reply) {
  // The body is sent from the answer itself (a cached tile, a bake file's
  // text), which the response keeps alive until it is sent.
  auto* kept = new std::shared_ptr<const std::string>(reply.body);
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*kept)->size(), const_cast<char*>((*kept)->data()),
      [](void* body) { delete static_cast<std::shared_ptr<const std::string>*>(body); }, kept);
  if (!response) {
    delete kept;
    return MHD_NO;
  }
  for (const auto& [name, value] : reply.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  if (reply.close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued;
}

HttpReply internal_error() {
  // Never the exception's text: it is no report a user can act on.
  HttpReply reply{500,
                  {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}},
                  json_error(500, Error("the server failed to answer this request")).body,
                  true};
  return reply;
}

HttpRequest request_of(MHD_Connection* connection, const char* url, const char* method) {
  HttpRequest request{
      .method = method ? method : "", .path = url ? url : "", .token = {}, .headers = {}};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request);
  if (const char* token = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token"))
    request.token = token;
  return request;
}

HttpReply reply_to(Served& served, const HttpRequest& request) {
  if (request.headers.size() > served.limits.max_headers)
    return HttpReply{
        431,
        {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}},
        json_error(431, Error(fmt::format("more than {} header lines", served.limits.max_headers)))
            .body,
        true};
  try {
    return respond(served.world, served.policy, request);
  } catch (...) {
    return internal_error();
  }
}

// The library calls this once the headers are in, then for each piece of a
// body, then once more at its end. A request that declares a body is refused
// at once (the library then closes the connection unread); any other is
// answered on the last call, so the connection may be kept.
MHD_Result answer_request(Served& served, MHD_Connection* connection, const char* url,
                          const char* method, std::size_t* upload_size, void** request_state) {
  if (*request_state == nullptr) {
    served.connections.got_headers(connection);
    *request_state = connection;
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) ||
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
      return queue(connection, reply_to(served, request_of(connection, url, method)));
    return MHD_YES;
  }
  if (*upload_size != 0) {
    *upload_size = 0;
    return MHD_YES;
  }
  return queue(connection, reply_to(served, request_of(connection, url, method)));
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t* upload_size, void** request_state) {
  // Nothing may unwind into the library's C frames: out of memory closes the connection.
  try {
    return answer_request(*static_cast<Served*>(cls), connection, url, method, upload_size,
                          request_state);
  } catch (...) {
    return MHD_NO;
  }
}

void log_nothing(void*, const char*, va_list) {}

// A socket listening on `address` with the system's largest backlog, made
// here so that its port is known before the first request is answered.
Result<int> listen_on(const ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
      rc != 0 || !found)
    return std::unexpected(
        Error(fmt::format("cannot listen on {}: {}", address.host, ::gai_strerror(rc))));
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int yes = 1;
  const bool bound = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                     ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                     ::listen(fd, SOMAXCONN) == 0;
  const int error = errno;
  ::freeaddrinfo(found);
  if (!bound) {
    if (fd >= 0) ::close(fd);
    return std::unexpected(Error(fmt::format("cannot listen on {} port {}: {}", address.host,
                                             address.port, std::strerror(error))));
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_storage at{};
  socklen_t length = sizeof at;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) return 0;
  return ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&at)->sin6_port
                                        : reinterpret_cast<const sockaddr_in*>(&at)->sin_port);
}

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

}  // namespace

Result<void> run_server(World& world, const ListenAddress& address, const ServerLimits& limits,
                        std::ostream& out) {
  StopSignals signals;
  STAVEMOOR_ASSIGN_OR_RETURN(const int listening, listen_on(address));
  const int port = port_of(listening);
  const bool loopback = listen_note(address.host, port).warning.empty();
  Served served{world, access_policy(address.host, port, loopback ? "" : random_token()), limits,
                Connections(std::chrono::seconds(limits.header_seconds))};
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr,
      nullptr, &answer, &served, MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_THREAD_POOL_SIZE,
      std::max(1u, limits.threads), MHD_OPTION_CONNECTION_LIMIT, limits.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_client, MHD_OPTION_CONNECTION_TIMEOUT,
      limits.header_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.request_bytes,
      MHD_OPTION_NOTIFY_CONNECTION, &notify_connection, &served, MHD_OPTION_NOTIFY_COMPLETED,
      &request_completed, &served, MHD_OPTION_EXTERNAL_LOGGER, &log_nothing, nullptr,
      MHD_OPTION_END);
  if (!daemon) {
    ::close(listening);
    return std::unexpected(Error(fmt::format("cannot serve on {} port {}", address.host, port)));
  }
  ListenNote note = listen_note(address.host, port);
  if (!served.policy.token.empty()) note.url += "?token=" + served.policy.token;
  if (!note.warning.empty()) std::cerr << note.warning << std::flush;
  out << note.url << std::endl;
  signals.wait();
  // No new connections, the open ones ended (a drawing under way is finished first).
  const MHD_socket released = MHD_quiesce_daemon(daemon);
  served.connections.shut_all();
  MHD_stop_daemon(daemon);
  if (released != MHD_INVALID_SOCKET) ::close(released);
  return {};
}

}  // namespace stavemoor::tools::serve
