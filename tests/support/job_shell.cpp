// The tests' job-control shell; see job_shell.hpp.
//
// A step goes from the test to the shell as one byte, the length of what
// comes with it (4 bytes) and that; the shell answers with 1 (done) or 0.
// The first thing the shell sends is the job's pid, the last, once the job
// has ended, 2: the answer "not done" to a step the test asked while the
// shell was ending or asks after it ended, which it would otherwise wait
// for in vain (wait_stopped() asked as the job ends: false, it ended).
#include "support/job_shell.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/session.hpp"

namespace test_support {

namespace {

constexpr char kFront = 'f';
constexpr char kBack = 'b';
constexpr char kSignal = 's';
constexpr char kStopped = 'w';
constexpr char kSettings = 't';
constexpr char kWrite = 'o';
constexpr std::uint8_t kEnded = 2;

int status_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int JobShell::run(const std::function<int()>& job, bool in_front) const {
  int release[2];
  if (::pipe(release) != 0) return 98;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(release[1]);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    // Until the shell has put the group where it belongs: a job that began
    // at once could read or set the terminal from the wrong side.
    char go = 0;
    while (::read(release[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::close(release[0]);
    std::fflush(nullptr);
    ::_exit(job());
  }
  ::close(release[0]);
  if (pid < 0) return 98;
  ::setpgid(pid, pid);
  if (in_front) ::tcsetpgrp(0, pid);
  // Moving the foreground from the background would stop the shell.
  ::signal(SIGTTOU, SIG_IGN);
  to_test_.send_value(pid);
  write_all(release[1], "g");
  ::close(release[1]);

  const auto ended = [this](int status) {
    to_test_.send({kEnded});
    return status_of(status);
  };
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return ended(status);
    const std::vector<std::uint8_t> header = to_shell_.receive(1, 10);
    if (header.empty()) continue;
    const auto size = to_shell_.receive_value<std::uint32_t>(kAnswerMs);
    const std::vector<std::uint8_t> bytes = to_shell_.receive(size.value_or(0), kAnswerMs);
    const std::string payload(bytes.begin(), bytes.end());
    bool done = false;
    switch (static_cast<char>(header[0])) {
      case kFront:
        done = ::tcsetpgrp(0, pid) == 0;
        break;
      case kBack:
        done = ::tcsetpgrp(0, ::getpgrp()) == 0;
        break;
      case kSignal: {
        int sig = 0;
        if (payload.size() == sizeof sig) std::memcpy(&sig, payload.data(), sizeof sig);
        done = ::kill(-pid, sig) == 0;
        break;
      }
      case kStopped: {
        // The stop, or the end; no bound here: the test's wait for the
        // answer is bounded, and the session ends the shell with the test.
        pid_t got = -1;
        while ((got = ::waitpid(pid, &status, WUNTRACED)) < 0 && errno == EINTR) {
        }
        done = got == pid && WIFSTOPPED(status);
        to_test_.send({static_cast<std::uint8_t>(done ? 1 : 0)});
        if (got == pid && !WIFSTOPPED(status)) return ended(status);
        continue;
      }
      case kSettings: {
        termios t{};
        if (payload.size() == sizeof t) {
          std::memcpy(&t, payload.data(), sizeof t);
          done = ::tcsetattr(0, TCSANOW, &t) == 0;
        }
        break;
      }
      case kWrite:
        done = write_all(1, payload);
        break;
      default:
        break;
    }
    to_test_.send({static_cast<std::uint8_t>(done ? 1 : 0)});
  }
}

int JobShell::run_program(const std::string& path, bool in_front) const {
  return run(
      [&path]() -> int {
        exec_program(path);
        return 127;
      },
      in_front);
}

pid_t JobShell::job() const {
  if (!job_) {
    const auto pid = to_test_.receive_value<pid_t>(kAnswerMs);
    if (!pid) {
      Failure() << "job shell: no job started";
      return -1;
    }
    job_ = *pid;
  }
  return *job_;
}

bool JobShell::ask(char step, std::string_view payload) const {
  if (job() < 0) return false;
  std::string message(1, step);
  const auto size = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&size), sizeof size);
  message.append(payload);
  ReportPipe::send(to_shell_.writer(), message);
  const std::vector<std::uint8_t> answer = to_test_.receive(1, kAnswerMs);
  if (answer.empty()) {
    Failure() << "job shell: no answer to step '" << step << "'";
    return false;
  }
  return answer[0] == 1;
}

bool JobShell::front() const {
  return ask(kFront);
}

bool JobShell::back() const {
  return ask(kBack);
}

bool JobShell::signal(int sig) const {
  return ask(kSignal, std::string_view(reinterpret_cast<const char*>(&sig), sizeof sig));
}

bool JobShell::wait_stopped() const {
  return ask(kStopped);
}

bool JobShell::set_settings(const termios& settings) const {
  return ask(kSettings,
             std::string_view(reinterpret_cast<const char*>(&settings), sizeof settings));
}

bool JobShell::write(std::string_view text) const {
  return ask(kWrite, text);
}

}  // namespace test_support
