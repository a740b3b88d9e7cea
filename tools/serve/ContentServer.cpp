#include "serve/ContentServer.h"

// libevent's evhttp: one event loop per thread, each accepting on a socket of
// its own on the same port, so a connection costs a few hundred bytes rather
// than a thread, and a slow or silent client holds nothing but its socket.
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "serve/ByteRange.h"
#include "serve/ServedPath.h"

namespace ovrenta {

namespace {

// Bodies up to this size are read into memory and go out with their headers in
// one write; larger ones are sent from the file by the kernel.
constexpr std::size_t kInlineBytes = 64 * 1024;
// What a stalled reply sends before it stops: enough for a client to see the reply begin.
constexpr std::size_t kBytesBeforeStall = 16;
// An endless reply goes out in parts of this size, the next once the last is out.
constexpr std::size_t kEndlessPart = 64 * 1024;
// A connection that neither reads nor writes for this long is closed.
constexpr int kIdleSeconds = 60;
// How often each loop looks for connections past their header deadline.
constexpr int kSweepMs = 100;

using Clock = std::chrono::steady_clock;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

const char* contentType(std::string_view file) {
  const auto slash = file.rfind('/');
  const auto dot = file.rfind('.');
  // As a path's extension: from the last dot of the file name, unless the name starts with it.
  const bool hasExtension = dot != std::string_view::npos &&
                            (slash == std::string_view::npos ? dot > 0 : dot > slash + 1);
  const std::string_view extension = hasExtension ? file.substr(dot) : std::string_view();
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".php" || extension == ".txt") return "text/plain";
  return "application/octet-stream";
}

// The Date header, as evhttp would write it, made once a second by each loop instead of once
// a reply.
class DateHeader {
 public:
  const char* now() {
    const std::time_t second = std::time(nullptr);
    if (second != second_) {
      second_ = second;
      std::tm utc{};
      gmtime_r(&second, &utc);
      // The names HTTP dates use whatever the locale (strftime's %a and %b follow it).
      static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
      std::snprintf(text_, sizeof text_, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                    kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12],
                    utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    return text_;
  }

 private:
  std::time_t second_ = -1;
  char text_[64] = {};
};

std::string describeFault(const FaultRule& rule) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (rule.status) add("status " + std::to_string(*rule.status));
  if (rule.body) add("body of " + std::to_string(rule.body->size()) + " bytes");
  if (rule.delayMs > 0) add("delay " + std::to_string(rule.delayMs) + " ms");
  if (rule.stallMs > 0) add("stall " + std::to_string(rule.stallMs) + " ms");
  if (rule.cutAfterBytes >= 0) add("cut after " + std::to_string(rule.cutAfterBytes) + " bytes");
  if (rule.endless) add("endless");
  return text.empty() ? "no change" : text;
}

const char* methodName(evhttp_cmd_type method) {
  switch (method) {
    case EVHTTP_REQ_GET: return "GET";
    case EVHTTP_REQ_POST: return "POST";
    case EVHTTP_REQ_HEAD: return "HEAD";
    case EVHTTP_REQ_PUT: return "PUT";
    case EVHTTP_REQ_DELETE: return "DELETE";
    case EVHTTP_REQ_OPTIONS: return "OPTIONS";
    case EVHTTP_REQ_TRACE: return "TRACE";
    case EVHTTP_REQ_CONNECT: return "CONNECT";
    case EVHTTP_REQ_PATCH: return "PATCH";
  }
  return "UNKNOWN";
}

timeval afterMs(int milliseconds) {
  return timeval{milliseconds / 1000, (milliseconds % 1000) * 1000};
}

// The bytes of one reply body: a text, a kept file's bytes (shared with the
// replies that still send them), or an open file (closed with the body).
struct Body {
  std::string text;
  std::shared_ptr<const std::string> kept;
  int fd = -1;
  std::uint64_t size = 0;
  struct stat info {};  // of the file

  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body() {
    if (fd >= 0) ::close(fd);
  }

  static std::unique_ptr<Body> ofText(std::string text) {
    auto body = std::make_unique<Body>();
    body->size = text.size();
    body->text = std::move(text);
    return body;
  }
  static std::unique_ptr<Body> ofKept(std::shared_ptr<const std::string> bytes) {
    auto body = std::make_unique<Body>();
    body->size = bytes->size();
    body->kept = std::move(bytes);
    return body;
  }
  // Nothing for a missing file, a folder or an unreadable file.
  static std::unique_ptr<Body> ofFile(const std::filesystem::path& file) {
    return ofOpened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  }
  // Opens `relative` under the root folder `rootFd` in one step, the kernel
  // refusing any way out of it: "..", an absolute link, a link that leaves.
  // Nothing when it refuses or cannot, and the caller looks the slow way.
  static std::unique_ptr<Body> beneath(int rootFd, const std::filesystem::path& relative) {
    if (rootFd < 0 || relative.empty()) return nullptr;
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    return ofOpened(static_cast<int>(fd));
  }
  static std::unique_ptr<Body> ofOpened(int fd) {
    if (fd < 0) return nullptr;
    auto body = std::make_unique<Body>();
    body->fd = fd;
    if (::fstat(fd, &body->info) != 0 || !S_ISREG(body->info.st_mode)) return nullptr;
    body->size = static_cast<std::uint64_t>(body->info.st_size);
    return body;
  }

  // Appends [offset, offset + length) to `out`; false when the file shrank.
  bool append(evbuffer* out, std::uint64_t offset, std::uint64_t length) const {
    if (length == 0) return true;
    if (kept) {
      // Sent from the kept bytes themselves, which the reply holds on to until they are out:
      // a file dropped from the small files meanwhile goes when its last reply does.
      auto* holder = new std::shared_ptr<const std::string>(kept);
      const auto release = [](const void*, std::size_t, void* held) {
        delete static_cast<std::shared_ptr<const std::string>*>(held);
      };
      if (evbuffer_add_reference(out, kept->data() + offset, length, release, holder) != 0) {
        delete holder;
        return false;
      }
      return true;
    }
    if (fd < 0) return evbuffer_add(out, text.data() + offset, length) == 0;
    if (length > kInlineBytes) {
      const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return false;
      if (evbuffer_add_file(out, copy, static_cast<ev_off_t>(offset),
                            static_cast<ev_off_t>(length)) != 0) {
        return false;  // evbuffer_add_file closes the copy on failure
      }
      return true;
    }
    evbuffer_iovec space{};
    if (evbuffer_reserve_space(out, static_cast<ev_ssize_t>(length), &space, 1) < 1) return false;
    std::uint64_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd, static_cast<char*>(space.iov_base) + got, length - got,
                                static_cast<off_t>(offset + got));
      if (n <= 0) return false;
      got += static_cast<std::uint64_t>(n);
    }
    space.iov_len = length;
    return evbuffer_commit_space(out, &space, 1) == 0;
  }
};

// Small files that have not changed for a while, kept by each event loop so
// that serving one again costs no system call where the system can tell us of
// changes (inotify), and a stat where it cannot, instead of an open, a read and
// a close. A file is taken in only once its last change is a second old: any
// later change gives it a new change time, which the stat sees.
//
// Told of changes, the loop watches each kept file and every folder from the
// root down to it, and drops everything it keeps at the first event: a write,
// a new name or a name gone, a rename, changed attributes. Those events are
// queued by the very call that makes the change, and the loop reads them
// before any request of the same pass (a higher priority), so a request sent
// after a change never gets the file as it was. What inotify does not see (a
// write through a shared mapping, a change made on another machine to a
// network file system) a stat of every kept file once a second does.
class SmallFiles {
 public:
  SmallFiles() = default;
  SmallFiles(const SmallFiles&) = delete;
  SmallFiles& operator=(const SmallFiles&) = delete;
  ~SmallFiles() { unwatch(); }

  // Keeps files of the root folder `rootFd` and watches for changes through `base`, whose events
  // of priority 0 run before the others. Without inotify every file kept is checked by a stat
  // when it is served.
  void watchWith(event_base* base, int rootFd) {
    base_ = base;
    rootFd_ = rootFd;
    rewatch();
  }
  // Before the loop's base is freed.
  void unwatch() {
    if (changed_ != nullptr) event_free(std::exchange(changed_, nullptr));
    if (notify_ >= 0) ::close(std::exchange(notify_, -1));
    watched_.clear();
  }

  // Called every sweep: once a second, drops the kept files a stat shows changed.
  void recheck() {
    if (++sweeps_ < kRecheckSweeps) return;
    sweeps_ = 0;
    std::erase_if(entries_, [&](const auto& entry) {
      if (unchanged(entry.first, entry.second.info)) return false;
      bytes_ -= entry.second.content->size();
      return true;
    });
  }

  std::unique_ptr<Body> find(const std::string& relative) {
    auto found = entries_.find(relative);
    if (found == entries_.end()) return nullptr;
    const struct stat& then = found->second.info;
    if (!found->second.watched && !unchanged(relative, then)) {
      bytes_ -= found->second.content->size();
      entries_.erase(found);
      return nullptr;
    }
    auto body = Body::ofKept(found->second.content);
    body->info = then;
    return body;
  }

  void keep(const std::string& relative, const Body& file) {
    if (file.fd < 0 || file.size > kInlineBytes) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - file.info.st_ctim.tv_sec < 2) return;  // changed within the last second
    std::string content(file.size, '\0');
    if (::pread(file.fd, content.data(), content.size(), 0) != static_cast<ssize_t>(file.size)) {
      return;
    }
    if (bytes_ + content.size() > kBudget) {
      entries_.clear();
      bytes_ = 0;
    }
    // A change between the open and the watches is one inotify did not see: the name must
    // still give the file as it was opened once they are in place.
    const bool watched = watch(relative);
    if (watched && !unchanged(relative, file.info)) return;
    bytes_ += content.size();
    entries_[relative] =
        Entry{file.info, std::make_shared<const std::string>(std::move(content)), watched};
  }

 private:
  static constexpr std::size_t kBudget = 8 * 1024 * 1024;
  static constexpr int kRecheckSweeps = 1000 / kSweepMs;
  // Everything that changes what a name serves; not the reads (our own among them).
  static constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                            IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                            IN_MOVE_SELF;
  struct Entry {
    struct stat info;
    std::shared_ptr<const std::string> content;
    bool watched = false;
  };

  // Whether `relative` still names the file `then` describes, as it was then.
  bool unchanged(const std::string& relative, const struct stat& then) const {
    struct stat now {};
    return ::fstatat(rootFd_, relative.c_str(), &now, 0) == 0 && now.st_ino == then.st_ino &&
           now.st_dev == then.st_dev && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
  }

  void rewatch() {
    unwatch();
    if (base_ == nullptr || rootFd_ < 0) return;
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) return;
    changed_ = event_new(base_, notify_, EV_READ | EV_PERSIST, onChanged, this);
    if (changed_ == nullptr || event_priority_set(changed_, 0) != 0 ||
        event_add(changed_, nullptr) != 0) {
      unwatch();
    }
  }

  // Watches the file and each folder above it up to the root; false if any cannot be.
  bool watch(const std::string& relative) {
    if (notify_ < 0) return false;
    // The root as this process opened it, whatever its path names now.
    std::string path = "/proc/self/fd/" + std::to_string(rootFd_);
    if (!watchOne(path)) return false;
    std::size_t from = 0;
    while (from < relative.size()) {
      std::size_t slash = relative.find('/', from);
      if (slash == std::string::npos) slash = relative.size();
      if (slash > from) {
        path += "/";
        path.append(relative, from, slash - from);
        if (!watchOne(path)) return false;
      }
      from = slash + 1;
    }
    return true;
  }

  bool watchOne(const std::string& path) {
    if (watched_.contains(path)) return true;
    if (::inotify_add_watch(notify_, path.c_str(), kChanges) < 0) return false;
    watched_.insert(path);
    return true;
  }

  static void onChanged(evutil_socket_t, short, void* argument) {
    auto* files = static_cast<SmallFiles*>(argument);
    // Whatever changed, and however many events say so (the queue may even have overflowed):
    // nothing kept is served again, and the watches start afresh with the files kept next.
    files->entries_.clear();
    files->bytes_ = 0;
    files->rewatch();
  }

  std::unordered_map<std::string, Entry> entries_;
  std::size_t bytes_ = 0;
  event_base* base_ = nullptr;
  int rootFd_ = -1;
  int notify_ = -1;
  event* changed_ = nullptr;
  std::unordered_set<std::string> watched_;
  int sweeps_ = 0;
};

struct Worker;
struct Connection;

// A reply that waits (a delay or a stall fault) or goes out in parts (a cut,
// an endless reply).
struct Pending {
  Worker* worker = nullptr;
  Connection* connection = nullptr;
  evhttp_request* request = nullptr;
  event* timer = nullptr;
  std::unique_ptr<Body> body;
  int status = 200;
  std::uint64_t first = 0;   // where the body's bytes start
  std::uint64_t length = 0;  // bytes announced
  std::uint64_t limit = 0;   // bytes sent before the cut (length when not cut)
  std::uint64_t sent = 0;
  int stallMs = 0;
  bool started = false;
  // For an endless reply: the part sent over and over.
  std::string endlessPart;
};

// One accepted socket, known from the moment evhttp makes its buffer.
struct Connection {
  bufferevent* buffer = nullptr;
  evhttp_connection* link = nullptr;  // evhttp's side, once adopted
  std::string client;                 // the peer's address
  bool counted = false;               // holds one of the client's connection slots
  bool replying = false;              // between a request head and the end of its reply
  Clock::time_point deadline;         // for the next request head
  int headerTimeoutMs = 0;
  std::unordered_set<Pending*> pending;
};

}  // namespace

struct ContentServer::State {
  std::filesystem::path root;
  std::filesystem::path canonicalRoot;
  int rootFd = -1;
  std::string host;
  ServeLimits limits;
  int port = 0;
  std::vector<std::unique_ptr<Worker>> workers;
  bool started = false;

  mutable std::mutex mutex;  // guards the rules
  // Whether any rule or faults file is set at all; without, requests skip the mutex.
  std::atomic<bool> faultsInUse{false};
  std::vector<FaultRule> rules;
  std::optional<std::filesystem::path> faultsFile;
  std::optional<std::filesystem::file_time_type> faultsTime;
  std::uintmax_t faultsSize = 0;

  mutable std::mutex logMutex;  // guards the log file
  std::unique_ptr<std::FILE, FileCloser> log;
  std::atomic<bool> logging{false};
  std::atomic<std::uint64_t> recorded{0};
  // The request lines kept in memory, a share for each event loop so that the
  // loops do not wait on one another; numbered to be put back in order.
  struct Lines {
    std::mutex mutex;
    std::deque<std::pair<std::uint64_t, std::string>> kept;
  };
  std::vector<std::unique_ptr<Lines>> lineShares;

  std::mutex clientsMutex;  // guards the connection counts
  std::unordered_map<std::string, int> clients;

  // Notices go out on their own thread.
  std::mutex noticeMutex;
  std::condition_variable noticeSignal;
  std::deque<std::string> notices;
  std::size_t droppedNotices = 0;
  std::function<void(std::string_view)> notice;
  std::thread noticeThread;
  bool noticesEnd = false;

  ~State() { endNotices(); }

  void report(std::string text) {
    {
      std::lock_guard lock(noticeMutex);
      if (!notice) return;
      if (notices.size() >= limits.queuedNotices) {
        ++droppedNotices;
        return;
      }
      notices.push_back(std::move(text));
    }
    noticeSignal.notify_one();
  }

  void deliverNotices() {
    std::unique_lock lock(noticeMutex);
    while (true) {
      noticeSignal.wait(lock, [this] { return noticesEnd || !notices.empty(); });
      if (notices.empty()) return;
      std::string text = std::move(notices.front());
      notices.pop_front();
      const std::size_t dropped = std::exchange(droppedNotices, 0);
      auto handler = notice;
      lock.unlock();
      if (dropped > 0) handler(std::to_string(dropped) + " notices dropped: nobody read them");
      handler(text);
      lock.lock();
    }
  }

  void endNotices() {
    {
      std::lock_guard lock(noticeMutex);
      noticesEnd = true;
    }
    noticeSignal.notify_all();
    if (noticeThread.joinable()) noticeThread.join();
  }

  // With the mutex held; notices go to `said`, sent once the mutex is released.
  void refreshFaultsFile(std::vector<std::string>& said) {
    if (!faultsFile) return;
    std::error_code error;
    const auto time = std::filesystem::last_write_time(*faultsFile, error);
    const auto size = error ? 0 : std::filesystem::file_size(*faultsFile, error);
    if (error) {
      if (faultsTime) {  // the file went away: no faults any more
        rules.clear();
        faultsTime.reset();
      }
      return;
    }
    if (faultsTime && *faultsTime == time && faultsSize == size) return;
    faultsTime = time;
    faultsSize = size;
    auto parsed = readFaultRules(*faultsFile);
    if (!parsed) {
      said.push_back("faults not changed: " + parsed.error().message);
      return;
    }
    rules = std::move(*parsed);
  }

  // The first rule that matches and has uses left.
  std::optional<FaultRule> takeFault(std::string_view path) {
    if (!faultsInUse.load(std::memory_order_acquire)) return std::nullopt;
    std::vector<std::string> said;
    std::optional<FaultRule> taken;
    {
      std::lock_guard lock(mutex);
      refreshFaultsFile(said);
      for (auto& rule : rules) {
        if (rule.times == 0 || !rule.matches(path)) continue;
        if (rule.times > 0) --rule.times;
        taken = rule;
        break;
      }
    }
    for (auto& text : said) report(std::move(text));
    return taken;
  }

  // Whether a request line goes anywhere: the log file, or the lines kept for requests().
  bool recording() const {
    return limits.keptRequests > 0 || logging.load(std::memory_order_acquire);
  }

  void record(std::size_t share, std::string line) {
    std::uint64_t number = 0;
    if (logging.load(std::memory_order_acquire)) {
      std::lock_guard lock(logMutex);  // the file and the numbers in the same order
      number = recorded++;
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), log.get());
      std::fflush(log.get());
      line.pop_back();
    } else {
      number = recorded++;
    }
    if (limits.keptRequests == 0) return;
    Lines& mine = *lineShares[share];
    std::lock_guard lock(mine.mutex);
    if (mine.kept.size() >= limits.keptRequests) mine.kept.pop_front();
    mine.kept.emplace_back(number, std::move(line));
  }

  // False when the client is over its share; the caller closes the connection.
  bool admit(const std::string& client) {
    std::lock_guard lock(clientsMutex);
    int& open = clients[client];
    if (open >= limits.connectionsPerClient) {
      if (open == 0) clients.erase(client);
      return false;
    }
    ++open;
    return true;
  }

  void release(const std::string& client) {
    std::lock_guard lock(clientsMutex);
    auto found = clients.find(client);
    if (found != clients.end() && --found->second <= 0) clients.erase(found);
  }

  void handle(Worker& worker, evhttp_request* request);
};

namespace {

struct Worker {
  ContentServer::State* state = nullptr;
  std::size_t index = 0;  // of the loop, and of its share of the request lines
  DateHeader date;
  event_base* base = nullptr;
  evhttp* http = nullptr;
  event* sweep = nullptr;
  event* adopt = nullptr;
  // stop() writes here; the loop, which shares nothing else with other
  // threads, ends itself (libevent's own locking would cost every request).
  int wake[2] = {-1, -1};
  event* woken = nullptr;
  std::thread thread;
  std::unordered_map<bufferevent*, std::unique_ptr<Connection>> connections;
  std::vector<Connection*> fresh;  // accepted, not yet adopted
  SmallFiles smallFiles;

  Connection* connectionOf(evhttp_request* request) {
    evhttp_connection* link = evhttp_request_get_connection(request);
    if (!link) return nullptr;
    auto found = connections.find(evhttp_connection_get_bufferevent(link));
    return found == connections.end() ? nullptr : found->second.get();
  }

  void finish(Pending* pending) {
    if (pending->connection) pending->connection->pending.erase(pending);
    event_free(pending->timer);
    delete pending;
  }

  // Before evhttp frees a connection on our word: the requests still on it go
  // with it, so the replies waiting for them are dropped first.
  void dropPending(Connection* connection) {
    for (Pending* pending : connection->pending) {
      event_free(pending->timer);
      delete pending;
    }
    connection->pending.clear();
  }

  // Once evhttp has let the connection go. A request it let go of when its
  // client left is ours to free; those still on the connection went with it,
  // their replies dropped beforehand.
  void forget(Connection* connection) {
    for (Pending* pending : connection->pending) {
      event_free(pending->timer);
      if (!evhttp_request_get_connection(pending->request)) evhttp_request_free(pending->request);
      delete pending;
    }
    connection->pending.clear();
    if (connection->counted) state->release(connection->client);
    std::erase(fresh, connection);
    bufferevent* buffer = connection->buffer;
    connections.erase(buffer);
    bufferevent_decref(buffer);
  }

  // Ends a connection from our side: a late request head, a client over its share, a stop.
  void close(Connection* connection) {
    if (!connection->link) {
      forget(connection);
      return;
    }
    dropPending(connection);
    evhttp_connection_free(connection->link);  // reports to onClosed, which forgets it
  }
};

void onClosed(evhttp_connection* link, void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  auto found = worker->connections.find(evhttp_connection_get_bufferevent(link));
  if (found != worker->connections.end()) worker->forget(found->second.get());
}

// The peer's address, as evhttp took it on accepting.
std::string peerOf(evhttp_connection* link) {
  char* address = nullptr;
  ev_uint16_t port = 0;
  evhttp_connection_get_peer(link, &address, &port);
  return address && *address ? address : "unknown";
}

bufferevent* onNewConnection(event_base* base, void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  bufferevent* buffer = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (!buffer) return nullptr;
  // Kept alive past evhttp's own free, so a connection that ends before it is
  // adopted is still recognised.
  bufferevent_incref(buffer);
  auto connection = std::make_unique<Connection>();
  connection->buffer = buffer;
  connection->headerTimeoutMs = worker->state->limits.headerTimeoutMs;
  connection->deadline = Clock::now() + std::chrono::milliseconds(connection->headerTimeoutMs);
  worker->fresh.push_back(connection.get());
  worker->connections.emplace(buffer, std::move(connection));
  event_active(worker->adopt, EV_WRITE, 0);
  return buffer;
}

// Runs right after the accepts that made the fresh connections, before any of
// their own events. evhttp hands a new connection's buffer its callbacks with
// the connection as their argument (its only way to reach it before a request
// arrives); with that the connection reports its end, and the client is
// counted against its share.
void onAdopt(evutil_socket_t, short, void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  for (Connection* connection : std::exchange(worker->fresh, {})) {
    bufferevent_event_cb events = nullptr;
    void* link = nullptr;
    bufferevent_getcb(connection->buffer, nullptr, nullptr, &events, &link);
    auto* candidate = static_cast<evhttp_connection*>(link);
    if (!events || !candidate || evhttp_connection_get_bufferevent(candidate) != connection->buffer) {
      worker->forget(connection);  // evhttp has already let it go
      continue;
    }
    connection->link = candidate;
    evhttp_connection_set_closecb(candidate, onClosed, worker);
    const int fd = bufferevent_getfd(connection->buffer);
    const int yes = 1;
    // Headers and a large body go out in separate writes.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connection->client = peerOf(candidate);
    if (worker->state->admit(connection->client)) {
      connection->counted = true;
    } else {
      worker->close(connection);
    }
  }
}

void onSweep(evutil_socket_t, short, void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  worker->smallFiles.recheck();
  const auto now = Clock::now();
  std::vector<Connection*> late;
  for (auto& [buffer, connection] : worker->connections) {
    if (connection->link && !connection->replying && now > connection->deadline) {
      late.push_back(connection.get());
    }
  }
  for (Connection* connection : late) worker->close(connection);
}

void onReplyDone(evhttp_request*, void* argument) {
  auto* connection = static_cast<Connection*>(argument);
  connection->replying = false;
  connection->deadline = Clock::now() + std::chrono::milliseconds(connection->headerTimeoutMs);
}

void sendFrom(Pending* pending);

void onPendingTimer(evutil_socket_t, short, void* argument) {
  sendFrom(static_cast<Pending*>(argument));
}

// The next part goes out from the loop, not from within evhttp's write
// callback, and only once the last has left: what the server holds for a slow
// reader stays one part. When the client goes, the connection's end frees the reply.
void onEndlessFlushed(evhttp_connection*, void* argument) {
  auto* pending = static_cast<Pending*>(argument);
  const timeval now{0, 0};
  evtimer_add(pending->timer, &now);
}

// The part goes out by reference, not copied: the reply outlives any write of
// it, since a connection's buffer is written no more once the connection ends.
void sendEndlessPart(Pending* pending) {
  evbuffer* out = evbuffer_new();
  evbuffer_add_reference(out, pending->endlessPart.data(), pending->endlessPart.size(), nullptr,
                         nullptr);
  evhttp_send_reply_chunk_with_cb(pending->request, out, onEndlessFlushed, pending);
  evbuffer_free(out);
}

void onFlushed(evhttp_connection*, void* argument) {
  auto* pending = static_cast<Pending*>(argument);
  const timeval wait = afterMs(pending->stallMs);
  pending->stallMs = 0;
  evtimer_add(pending->timer, &wait);
}

// An absent length (an endless reply) leaves evhttp to send the body chunked,
// or, to an HTTP/1.0 client, until the connection ends.
void addHeaders(evhttp_request* request, const char* type, std::optional<std::uint64_t> length,
                const std::string& range) {
  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  evhttp_add_header(headers, "Content-Type", type);
  if (!length) return;
  evhttp_add_header(headers, "Content-Length", std::to_string(*length).c_str());
  evhttp_add_header(headers, "Accept-Ranges", "bytes");
  if (!range.empty()) evhttp_add_header(headers, "Content-Range", range.c_str());
}

// Sends the rest of a waiting reply: after a delay the headers (and, for a
// stall, the first bytes), after a stall everything up to the cut.
void sendFrom(Pending* pending) {
  evhttp_request* request = pending->request;
  if (!pending->endlessPart.empty()) {
    if (!std::exchange(pending->started, true)) {
      evhttp_send_reply_start(request, pending->status, nullptr);
    }
    sendEndlessPart(pending);
    return;
  }
  if (!pending->started) {
    pending->started = true;
    if (pending->stallMs == 0 && pending->limit == pending->length) {
      evbuffer* out = evbuffer_new();
      pending->body->append(out, pending->first, pending->length);
      const int status = pending->status;
      // Sending may end the connection at once, and with it everything pending on it.
      pending->worker->finish(pending);
      evhttp_send_reply(request, status, nullptr, out);
      evbuffer_free(out);
      return;
    }
    evhttp_send_reply_start(request, pending->status, nullptr);
    if (pending->stallMs > 0) {
      const std::uint64_t head = std::min<std::uint64_t>(kBytesBeforeStall, pending->limit);
      evbuffer* out = evbuffer_new();
      pending->body->append(out, pending->first, head);
      pending->sent = head;
      evhttp_send_reply_chunk_with_cb(request, out, onFlushed, pending);
      evbuffer_free(out);
      return;
    }
  }
  evbuffer* out = evbuffer_new();
  pending->body->append(out, pending->first + pending->sent, pending->limit - pending->sent);
  evhttp_send_reply_chunk(request, out);
  evbuffer_free(out);
  pending->worker->finish(pending);
  // With "Connection: close" set for a cut, the end closes the connection
  // once the bytes are out, short of the length announced.
  evhttp_send_reply_end(request);
}

}  // namespace

void ContentServer::State::handle(Worker& worker, evhttp_request* request) {
  Connection* connection = worker.connectionOf(request);
  if (connection) {
    connection->replying = true;
    evhttp_request_set_on_complete_cb(request, onReplyDone, connection);
  }
  const auto method = evhttp_request_get_command(request);
  const bool head = method == EVHTTP_REQ_HEAD;
  const std::string target = evhttp_request_get_uri(request);
  const auto encodedPath = std::string_view(target).substr(0, target.find('?'));
  auto served = parseServedPath(encodedPath);
  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  evhttp_add_header(headers, "Date", worker.date.now());

  std::optional<FaultRule> fault;
  std::unique_ptr<Body> body;
  int status = 200;
  const char* type = "text/plain";
  // The common case, a file that is there, takes one system call.
  if (served && (method == EVHTTP_REQ_GET || head)) {
    body = worker.smallFiles.find(served->file.native());
    if (!body && (body = Body::beneath(rootFd, served->file))) {
      worker.smallFiles.keep(served->file.native(), *body);
    }
  }
  if (method != EVHTTP_REQ_GET && !head) {
    status = 405;
    body = Body::ofText("method not allowed\n");
    evhttp_add_header(headers, "Allow", "GET, HEAD");
  } else if (!served || (!body && !staysInside(canonicalRoot, served->file))) {
    const bool malformed = !served && served.error() == PathRefusal::Malformed;
    status = malformed ? 400 : 403;
    body = Body::ofText(malformed ? "bad request\n" : "forbidden\n");
  } else {
    if (!body) body = Body::ofFile(canonicalRoot / served->file);
    fault = takeFault(served->urlPath);
    if (fault && fault->body) {
      body = Body::ofText(*fault->body);
    } else if (body) {
      type = contentType(served->file.native());
    } else {
      status = 404;
      body = Body::ofText(fault && fault->status ? "" : "not found\n");
    }
    if (fault && fault->status) status = *fault->status;
  }

  // A HEAD request has no body to go on for ever, and gets the plain headers.
  const bool endless = fault && fault->endless && !head;
  std::uint64_t first = 0;
  std::uint64_t length = body->size;
  std::string contentRange;
  if (status == 200 && served && !endless) {
    const char* asked = evhttp_find_header(evhttp_request_get_input_headers(request), "Range");
    const auto range = parseByteRange(asked ? std::optional<std::string_view>(asked)
                                            : std::nullopt,
                                      body->size);
    if (range.kind == ByteRange::Kind::Part) {
      status = 206;
      first = range.first;
      length = range.last - range.first + 1;
      contentRange = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                     "/" + std::to_string(body->size);
    } else if (range.kind == ByteRange::Kind::Unsatisfiable) {
      status = 416;
      contentRange = "bytes */" + std::to_string(body->size);
      body = Body::ofText("range not satisfiable\n");
      length = body->size;
      type = "text/plain";
    }
  }
  std::uint64_t limit = length;
  if (fault && fault->cutAfterBytes >= 0) {
    limit = std::min(length, static_cast<std::uint64_t>(fault->cutAfterBytes));
  }
  if (recording()) {
    record(worker.index, std::string(methodName(method)) + " " + target + " " +
                             std::to_string(status) + " " +
                             (endless ? std::string("endless") : std::to_string(head ? 0 : limit)));
  }
  if (fault) {
    report("fault: " + std::string(methodName(method)) + " " + target + ": " +
           describeFault(*fault));
  }

  int delayMs = fault ? fault->delayMs : 0;
  if (endless) {
    addHeaders(request, type, std::nullopt, "");
    auto* pending = new Pending;
    pending->worker = &worker;
    pending->connection = connection;
    pending->request = request;
    pending->status = status;
    // The body's first bytes (a filler for an empty one), repeated to fill a part.
    evbuffer* start = evbuffer_new();
    const auto taken = std::min<std::uint64_t>(body->size, kEndlessPart);
    std::string seed;
    if (taken > 0 && body->append(start, 0, taken)) {
      seed.resize(evbuffer_get_length(start));
      evbuffer_remove(start, seed.data(), seed.size());
    }
    evbuffer_free(start);
    if (seed.empty()) seed = "endless\n";
    while (pending->endlessPart.size() < kEndlessPart) pending->endlessPart += seed;
    pending->timer = evtimer_new(worker.base, onPendingTimer, pending);
    if (connection) connection->pending.insert(pending);
    const timeval wait = afterMs(delayMs);
    evtimer_add(pending->timer, &wait);
    return;
  }
  int stallMs = fault ? fault->stallMs : 0;
  if (length == 0 || head) {
    // Nothing to stall in; hold the reply back instead.
    delayMs += stallMs;
    stallMs = 0;
    limit = length;
  }
  addHeaders(request, type, length, contentRange);
  if (limit < length) evhttp_add_header(headers, "Connection", "close");
  if (head) length = limit = 0;  // announced, not sent

  if (delayMs == 0 && stallMs == 0 && limit == length) {
    evbuffer* out = evbuffer_new();
    body->append(out, first, length);
    evhttp_send_reply(request, status, nullptr, out);
    evbuffer_free(out);
    return;
  }
  auto* pending = new Pending;
  pending->worker = &worker;
  pending->connection = connection;
  pending->request = request;
  pending->body = std::move(body);
  pending->status = status;
  pending->first = first;
  pending->length = length;
  pending->limit = limit;
  pending->stallMs = stallMs;
  pending->timer = evtimer_new(worker.base, onPendingTimer, pending);
  if (connection) connection->pending.insert(pending);
  if (delayMs > 0) {
    const timeval wait = afterMs(delayMs);
    evtimer_add(pending->timer, &wait);
    return;
  }
  sendFrom(pending);
}

namespace {

void onWoken(evutil_socket_t, short, void* base) {
  event_base_loopexit(static_cast<event_base*>(base), nullptr);
}

void onRequest(evhttp_request* request, void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  worker->state->handle(*worker, request);
}

int boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}


// One listening socket for each event loop, all on the same port, so that the
// kernel spreads new connections evenly over the loops (a shared socket lets
// one loop take most of them). A first socket without SO_REUSEPORT claims the
// address: it fails on a port that anyone holds, also a server like this one,
// and it picks the port when 0 is asked for.
Result<std::vector<int>> listenOn(const std::string& host, int port, int count) {
  auto refused = [&] {
    return fail("cannot listen on " + host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)");
  };
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    return refused();
  }
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  const socklen_t size = found->ai_addrlen;
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  auto bindOne = [&](bool shared) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const bool bound =
        fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
        (!shared || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) == 0) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        (!shared || ::listen(fd, SOMAXCONN) == 0);
    if (!bound && fd >= 0) ::close(fd);
    return bound ? fd : -1;
  };
  const int claim = bindOne(false);
  if (claim < 0) return refused();
  const int chosen = boundPort(claim);
  ::close(claim);
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(chosen));
  } else {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(chosen));
  }
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    const int fd = bindOne(true);
    if (fd < 0) {
      for (int open : sockets) ::close(open);
      return refused();
    }
    sockets.push_back(fd);
  }
  return sockets;
}

}  // namespace

ContentServer::ContentServer(std::filesystem::path root, std::string host, ServeLimits limits)
    : state_(std::make_unique<State>()) {
  state_->root = std::move(root);
  state_->host = std::move(host);
  state_->limits = limits;
  if (state_->limits.threads <= 0) {
    state_->limits.threads =
        static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  }
  for (int i = 0; i < state_->limits.threads; ++i) {
    state_->lineShares.push_back(std::make_unique<State::Lines>());
  }
}

ContentServer::~ContentServer() {
  stop();
}

Result<int> ContentServer::start(int port) {
  if (state_->started) {
    return fail("content server already started");
  }
  std::error_code error;
  state_->canonicalRoot = std::filesystem::canonical(state_->root, error);
  if (error || !std::filesystem::is_directory(state_->canonicalRoot, error)) {
    return fail(state_->root.string() + ": not a folder");
  }
  state_->rootFd = ::open(state_->canonicalRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const auto& limits = state_->limits;
  auto listeners = listenOn(state_->host, port, limits.threads);
  if (!listeners) return std::unexpected(listeners.error());
  state_->port = boundPort(listeners->front());
  state_->started = true;

  for (int i = 0; i < limits.threads; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->state = state_.get();
    worker->index = static_cast<std::size_t>(i);
    // Changes to a socket's events within one pass go to the kernel as one.
    event_config* config = event_config_new();
    event_config_set_flag(config, EVENT_BASE_FLAG_EPOLL_USE_CHANGELIST);
    worker->base = event_base_new_with_config(config);
    event_config_free(config);
    // Two priorities: news of changed files (0) before requests (1, libevent's default).
    if (worker->base) event_base_priority_init(worker->base, 2);
    worker->http = worker->base ? evhttp_new(worker->base) : nullptr;
    // The loop's socket is evhttp's from here on, closed with it.
    const int socket = std::exchange((*listeners)[static_cast<std::size_t>(i)], -1);
    if (!worker->http || !evhttp_accept_socket_with_handle(worker->http, socket)) {
      ::close(socket);
      for (int open : *listeners) {
        if (open >= 0) ::close(open);
      }
      if (worker->http) evhttp_free(worker->http);
      if (worker->base) event_base_free(worker->base);
      stop();
      return fail("content server did not start");
    }
    evhttp_set_allowed_methods(worker->http, EVHTTP_REQ_GET | EVHTTP_REQ_HEAD | EVHTTP_REQ_POST |
                                                 EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE |
                                                 EVHTTP_REQ_OPTIONS | EVHTTP_REQ_PATCH);
    evhttp_set_max_body_size(worker->http, static_cast<ev_ssize_t>(limits.maxBodyBytes));
    evhttp_set_max_headers_size(worker->http, static_cast<ev_ssize_t>(limits.maxHeaderBytes));
    evhttp_set_timeout(worker->http, kIdleSeconds);
    evhttp_set_gencb(worker->http, onRequest, worker.get());
    evhttp_set_bevcb(worker->http, onNewConnection, worker.get());
    worker->adopt = event_new(worker->base, -1, 0, onAdopt, worker.get());
    if (::pipe2(worker->wake, O_CLOEXEC | O_NONBLOCK) == 0) {
      worker->woken = event_new(worker->base, worker->wake[0], EV_READ, onWoken, worker->base);
      event_add(worker->woken, nullptr);
    }
    worker->sweep = event_new(worker->base, -1, EV_PERSIST, onSweep, worker.get());
    const timeval every = afterMs(kSweepMs);
    event_add(worker->sweep, &every);
    worker->smallFiles.watchWith(worker->base, state_->rootFd);
    state_->workers.push_back(std::move(worker));
  }
  {
    std::lock_guard lock(state_->noticeMutex);
    state_->noticesEnd = false;
  }
  state_->noticeThread = std::thread([state = state_.get()] { state->deliverNotices(); });
  for (auto& worker : state_->workers) {
    worker->thread = std::thread([raw = worker.get()] { event_base_dispatch(raw->base); });
  }
  return state_->port;
}

void ContentServer::stop() {
  for (auto& worker : state_->workers) {
    if (worker->wake[1] >= 0) {
      const char stop = 's';
      [[maybe_unused]] const auto written = ::write(worker->wake[1], &stop, 1);
    }
  }
  for (auto& worker : state_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
    // Frees every connection, each reporting its end to onClosed; the replies
    // still waiting go first, since evhttp frees their requests.
    for (auto& [buffer, connection] : worker->connections) worker->dropPending(connection.get());
    if (worker->http) evhttp_free(worker->http);
    while (!worker->connections.empty()) {
      worker->forget(worker->connections.begin()->second.get());
    }
    if (worker->adopt) event_free(worker->adopt);
    if (worker->woken) event_free(worker->woken);
    for (int& end : worker->wake) {
      if (end >= 0) ::close(std::exchange(end, -1));
    }
    if (worker->sweep) event_free(worker->sweep);
    worker->smallFiles.unwatch();
    if (worker->base) event_base_free(worker->base);
  }
  state_->workers.clear();
  if (state_->rootFd >= 0) {
    ::close(state_->rootFd);
    state_->rootFd = -1;
  }
  state_->endNotices();
}

int ContentServer::port() const {
  return state_->port;
}

std::string ContentServer::rootUrl() const {
  const bool ipv6 = state_->host.find(':') != std::string::npos;
  const auto host = ipv6 ? "[" + state_->host + "]" : state_->host;
  return "http://" + host + ":" + std::to_string(state_->port) + "/";
}

void ContentServer::setFaults(std::vector<FaultRule> rules) {
  std::lock_guard lock(state_->mutex);
  state_->faultsFile.reset();
  state_->rules = std::move(rules);
  state_->faultsInUse = !state_->rules.empty();
}

void ContentServer::watchFaultsFile(std::filesystem::path file) {
  std::vector<std::string> said;
  {
    std::lock_guard lock(state_->mutex);
    state_->faultsFile = std::move(file);
    state_->faultsInUse = true;
    state_->faultsTime.reset();
    state_->rules.clear();
    state_->refreshFaultsFile(said);
  }
  for (auto& text : said) state_->report(std::move(text));
}

Result<void> ContentServer::openRequestLog(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> log(std::fopen(file.c_str(), "a"));
  if (!log) {
    return fail(file.string() + ": cannot open for writing");
  }
  std::lock_guard lock(state_->logMutex);
  state_->log = std::move(log);
  state_->logging = true;
  return {};
}

void ContentServer::setNoticeHandler(std::function<void(std::string_view)> handler) {
  std::lock_guard lock(state_->noticeMutex);
  state_->notice = std::move(handler);
}

std::vector<std::string> ContentServer::requests() const {
  std::vector<std::pair<std::uint64_t, std::string>> all;
  for (const auto& share : state_->lineShares) {
    std::lock_guard lock(share->mutex);
    all.insert(all.end(), share->kept.begin(), share->kept.end());
  }
  std::sort(all.begin(), all.end());
  const std::size_t skipped = all.size() - std::min(all.size(), state_->limits.keptRequests);
  std::vector<std::string> lines;
  for (std::size_t i = skipped; i < all.size(); ++i) lines.push_back(std::move(all[i].second));
  return lines;
}

}  // namespace ovrenta
