/*
 * Hands web addresses and files to external commands and remembers the requests that were
 * accepted. openUrl() and share() first reap finished children, then in Spawn mode call start(),
 * and record the request only once that has succeeded. start() adds the child to running_, from
 * which reapFinished() and waitForHandlers() take it again.
 */
#include "platform/system/ExternalHandlers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace ovrenta {

namespace {

// The prefix has to be lower case, since only the text is folded, and only A to Z.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

bool isDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ExternalHandlers::ExternalHandlers(HandlerMode mode, std::vector<std::string> browserCommand,
                                   std::vector<std::string> shareCommand)
    : mode_(mode),
      browserCommand_(std::move(browserCommand)),
      shareCommand_(std::move(shareCommand)) {}

ExternalHandlers::~ExternalHandlers() {
  // A browser the user is still reading stays open; we only collect the
  // ones that are already gone.
  reapFinished();
}

bool ExternalHandlers::isWebAddress(std::string_view url) {
  for (const char c : url) {
    // Where char is signed, the bytes of non-ASCII UTF-8 would be negative and count as blanks
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  std::string_view rest;
  if (startsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else if (startsWithNoCase(url, "https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  // An IPv6 address has colons of its own, so the port is looked for after the bracket: "[::1]:80"
  // gives close 4, host "::1" and port "80".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return false;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  return !host.empty() && isDigits(port);
}

Result<void> ExternalHandlers::openUrl(std::string_view url) {
  reapFinished();
  if (!isWebAddress(url)) return fail("refused to open non-web address: " + std::string(url));
  std::string address(url);
  if (mode_ == HandlerMode::Spawn) {
    if (auto started = start(browserCommand_, address, {}); !started) return started;
  }
  // Moved only now, since start() still needed the address; a failed start has already returned
  // and leaves no record.
  openedUrls_.push_back(std::move(address));
  return {};
}

Result<void> ExternalHandlers::share(const std::filesystem::path& file, std::string mime,
                                     std::string text, std::string subject, std::string title) {
  reapFinished();
  ShareRequest request{file, std::move(mime), std::move(text), std::move(subject),
                       std::move(title)};
  if (mode_ == HandlerMode::Spawn) {
    // Built from the request because the parameters have been moved from; an empty field still
    // sets its variable, to an empty value.
    const std::vector<std::string> environment = {
        "OVRENTA_SHARE_MIME=" + request.mime,
        "OVRENTA_SHARE_TEXT=" + request.text,
        "OVRENTA_SHARE_SUBJECT=" + request.subject,
        "OVRENTA_SHARE_TITLE=" + request.title,
    };
    if (auto started = start(shareCommand_, file.string(), environment); !started) return started;
  }
  shares_.push_back(std::move(request));
  return {};
}

Result<void> ExternalHandlers::start(const std::vector<std::string>& command,
                                     const std::string& argument,
                                     const std::vector<std::string>& extraEnvironment) {
  if (command.empty()) return fail("no handler command is configured");

  std::vector<char*> argv;
  // Two more than the command: the argument and the null that ends the list. The pointers borrow
  // from command and argument, which outlive the spawn call.
  argv.reserve(command.size() + 2);
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view existing(*entry);
    // An inherited variable of the same name is dropped, as a child given both could read the old
    // value. Names are compared whole, up to the '='.
    const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                      [&](const std::string& added) {
                                        const std::size_t equals = added.find('=');
                                        return existing.substr(0, existing.find('=')) ==
                                               std::string_view(added).substr(0, equals);
                                      });
    if (!replaced) envp.push_back(*entry);
  }
  for (const auto& added : extraEnvironment) envp.push_back(const_cast<char*>(added.c_str()));
  envp.push_back(nullptr);

  // A handler must not read the terminal the viewer was started from.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  // Searches PATH when the command has no slash. The error number is returned, not put in errno,
  // so strerror gets status.
  const int status = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    return fail("could not start " + command.front() + ": " + std::strerror(status));
  }
  running_.push_back(child);
  return {};
}

void ExternalHandlers::reapFinished() {
  std::erase_if(running_, [](pid_t child) {
    int status = 0;
    // WNOHANG gives 0 for a child still running, which stays in the list. Waiting by pid leaves
    // other children of the process alone.
    const pid_t result = waitpid(child, &status, WNOHANG);
    // Gone, or no longer ours to wait for (someone else reaped it).
    return result == child || (result < 0 && errno == ECHILD);
  });
}

void ExternalHandlers::waitForHandlers() {
  for (const pid_t child : running_) {
    int status = 0;
    // A signal can break off the wait, so EINTR tries again; another failure moves on to the next
    // child.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  running_.clear();
}

}  // namespace ovrenta
