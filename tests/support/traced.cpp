// Runs a program on a pty with the syscount library preloaded and reads its
// records; see traced.hpp.
#include "support/traced.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/syscount.h"

namespace test_support {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Traced::Traced(const Launch& launch) {
  int control[2] = {-1, -1};
  int records[2] = {-1, -1};
  if (launch.control && ::pipe2(control, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  if (::pipe2(records, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_ = spawn_on_pty(launch, master_, control[0], records[1], error_);
  if (control[0] >= 0) ::close(control[0]);
  ::close(records[1]);
  control_ = control[1];
  records_ = records[0];
  // A command pipe or pty that the child has left must not kill us.
  ::signal(SIGPIPE, SIG_IGN);
}

Traced::~Traced() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {master_, records_, control_}) {
    if (fd >= 0) ::close(fd);
  }
}

void Traced::type(std::string_view bytes) {
  // A key wait counts only once it started after this.
  waits_from_ = records_seen_;
  if (master_ >= 0) write_all(master_, bytes);
}

void Traced::command(char c) {
  waits_from_ = records_seen_;
  if (control_ >= 0) write_all(control_, std::string_view(&c, 1));
}

void Traced::pump(int wait_ms) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {records_, POLLIN, 0}};
  const int n = ::poll(fds, 2, wait_ms);
  if (!exited_ && pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
  }
  if (n <= 0) return;
  char buf[65536];
  // Appends what the descriptor holds to `into`; one whose other side is
  // closed for good (the pty's slave side, the records' pipe) is closed and
  // no longer watched.
  auto take = [&buf](int& fd, short revents, std::string& into) {
    if (fd < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(fd);
      fd = -1;
    }
  };
  take(master_, fds[0].revents, output_);
  take(records_, fds[1].revents, pending_);
  // Hand out every whole record.
  std::size_t at = 0;
  while (pending_.size() - at >= sizeof(syscount_record)) {
    syscount_record raw{};
    std::memcpy(&raw, pending_.data() + at, sizeof raw);
    if (pending_.size() - at - sizeof raw < raw.size) break;
    Record r;
    r.kind = static_cast<char>(raw.kind);
    r.fd = raw.fd;
    r.result = raw.result;
    r.arg = raw.arg;
    r.data.assign(pending_, at + sizeof raw, raw.size);
    at += sizeof raw + raw.size;
    if (r.kind == SYSCOUNT_MARK) {
      ++marks_;
      last_mark_ = static_cast<char>(r.arg);
    }
    if (on_record) on_record(r);
    last_ = std::move(r);
    ++records_seen_;
  }
  pending_.erase(0, at);
}

bool Traced::blocked_in_wait() const {
  // The last call made is a key wait ...
  const bool read_wait = last_.kind == SYSCOUNT_READ_START;
  const bool poll_wait = last_.kind == SYSCOUNT_WAIT_START && last_.arg < 0;
  if (!read_wait && !poll_wait) return false;
  // The wait the program was in when the last key was typed is over, even
  // if it has not woken up yet.
  if (records_seen_ <= waits_from_) return false;
  if (!pending_.empty()) return false;
  // ... and the kernel shows the program asleep in such a call.
  const std::string dir = "/proc/" + std::to_string(pid_);
  std::ifstream stat(dir + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= line.size()) return false;
  if (line[close_paren + 2] != 'S') return false;
  std::ifstream sys(dir + "/syscall");
  long nr = -1;
  if (!(sys >> nr)) return false;
  if (read_wait) return nr == SYS_read || nr == SYS_readv;
  if (nr == SYS_ppoll || nr == SYS_pselect6) return true;
    // arm64 and the newer architectures have only the p- forms.
#ifdef SYS_poll
  if (nr == SYS_poll) return true;
#endif
#ifdef SYS_select
  if (nr == SYS_select) return true;
#endif
  return false;
}

bool Traced::wait_for_key_wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + scaled(timeout);
  while (Clock::now() < deadline) {
    pump(0);
    if (blocked_in_wait()) {
      // Nothing can come after a call the program is asleep in; a last
      // look makes sure no record slipped in before it fell asleep.
      pump(0);
      if (blocked_in_wait()) return true;
    }
    if (exited_) return false;
    pump(1);
  }
  return false;
}

bool Traced::wait_for_mark(char code, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + scaled(timeout);
  const long before = marks_;
  while (Clock::now() < deadline) {
    pump(1);
    if (marks_ > before && last_mark_ == code) return true;
    if (exited_ && records_ < 0) return false;
  }
  return false;
}

bool Traced::wait_for_exit(int& status, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + scaled(timeout);
  while (Clock::now() < deadline) {
    pump(1);
    if (exited_ && records_ < 0) {
      // Records and output still buffered are read out before returning.
      while (master_ >= 0 && Clock::now() < deadline) pump(1);
      status = status_;
      return true;
    }
  }
  return false;
}

}  // namespace test_support
