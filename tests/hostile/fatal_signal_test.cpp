// Every signal whose default action ends a process, sent to the game and to
// tavrel-menu while they wait for a key: the terminal gets its settings
// back, tavrel-menu leaves the alternate screen, the text attributes are
// reset, and the program dies of that same signal, as the wait status shows.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

using test_support::no_core_files;
using test_support::Session;
using namespace std::chrono_literals;

// The signals whose default action is to end the process (some with a core
// dump), SIGKILL aside, and the real-time ones.
std::vector<int> ending_signals() {
  std::vector<int> all = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                          SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                          SIGSTKFLT,
#endif
                          SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) all.push_back(sig);
  return all;
}

struct Program {
  const char* name;
  std::vector<std::string> args;
  std::string waiting;  // on the screen once it waits for a key
  bool alternate_screen;
};

const Program kPrograms[] = {
    {"quorvane", {}, test_support::kWelcomeEnd, false},
    {"tavrel-menu", {"Titre", "Un", "Deux"}, test_support::kMenuPrompt, true},
};

struct Case {
  const Program* program;
  int sig;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Program& p : kPrograms) {
    for (const int sig : ending_signals()) all.push_back({&p, sig});
  }
  return all;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.program->name;
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  const int sig = info.param.sig;
  if (sig >= SIGRTMIN) return name + "_RTMIN" + std::to_string(sig - SIGRTMIN);
  const char* abbreviation = sigabbrev_np(sig);
  return name + "_" + (abbreviation != nullptr ? abbreviation : std::to_string(sig));
}

// xterm-256color's rmcup (the sessions' TERM) begins with this.
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
constexpr std::string_view kEnterAlternate = "\x1b[?1049h";

// True when sig, sent to a process that left it at the default, ends it:
// an emulator (qemu-user keeps the last real-time signals for itself) may
// not carry every signal.
bool delivered(int sig) {
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (;;) pause();
  }
  kill(pid, sig);
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFSIGNALED(status) && WTERMSIG(status) == sig;
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

class EndingSignal : public testing::TestWithParam<Case> {};

TEST_P(EndingSignal, GivesTheTerminalBackAndDiesOfIt) {
  const Program& program = *GetParam().program;
  const int sig = GetParam().sig;
  const std::string path = test_support::built_program(program.name);
  if (access(path.c_str(), X_OK) != 0) GTEST_SKIP() << program.name << " is not built";
  no_core_files();
  if (!delivered(sig)) GTEST_SKIP() << "this system does not deliver signal " << sig;
  // Under AddressSanitizer its own handlers would take the faults; the
  // console's are the ones under test.
  Session s = Session::program(path, program.args, {80, 25},
                               {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0"});
  ASSERT_TRUE(s.wait_for_text(program.waiting));
  s.settle();
  s.signal(sig);
  const test_support::Exit exit = s.wait_exit(10s);
  EXPECT_TRUE(exit.signalled) << "exit status " << exit.status;
  EXPECT_EQ(exit.signal, sig) << strsignal(exit.signal);
  EXPECT_TRUE(test_support::same_settings(s.settings(), s.initial_settings()));
  const std::string& raw = s.raw();
  if (program.alternate_screen) {
    const std::size_t entered = raw.rfind(kEnterAlternate);
    ASSERT_NE(entered, std::string::npos);
    const std::size_t left = raw.rfind(kLeaveAlternate);
    EXPECT_TRUE(left != std::string::npos && left > entered) << "the alternate screen is not left";
  } else {
    // The shell's text in its own colours, its prompt on a line of its own.
    EXPECT_TRUE(raw.ends_with("\x1b[0m") || raw.ends_with("\x1b[0m\r\n"))
        << raw.substr(raw.size() - std::min<std::size_t>(raw.size(), 20));
    EXPECT_EQ(s.cursor().column, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, EndingSignal, testing::ValuesIn(cases()), case_name);

}  // namespace
