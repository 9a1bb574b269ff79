// A program run on a pty of its own with the syscount library preloaded:
// the parent side types keys on the master, drains what the program writes,
// and reads the program's system-call records as they come. Every wait is
// bounded by a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.hpp"

namespace test_support {

using Clock = std::chrono::steady_clock;

// One record of the syscount library.
struct Record {
  char kind = 0;
  int fd = -1;
  long long result = 0;
  long long arg = 0;
  std::string data;
};

class Traced {
 public:
  // Starts the program; ok() tells whether it runs.
  explicit Traced(const Launch& launch);
  ~Traced();
  Traced(const Traced&) = delete;
  Traced& operator=(const Traced&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Called for every record, in the order the program made the calls.
  std::function<void(const Record&)> on_record;

  // Types bytes on the keyboard side.
  void type(std::string_view bytes);
  // Sends one command byte on the command pipe.
  void command(char c);

  // Reads records until the program is blocked waiting for a key: its last
  // call is a read, or a wait without time limit, on the terminal, and the
  // kernel shows it asleep in that call. False at the deadline or when the
  // program has ended.
  bool wait_for_key_wait(std::chrono::milliseconds timeout = 5s);
  // Reads records until a mark with this code has come.
  bool wait_for_mark(char code, std::chrono::milliseconds timeout = 5s);
  // Reads records and output until the program has ended; its wait status.
  bool wait_for_exit(int& status, std::chrono::milliseconds timeout = 5s);

  // Everything the master side has received so far.
  const std::string& output() const { return output_; }

 private:
  // Reads what is there (waiting at most wait_ms), hands out whole records.
  void pump(int wait_ms);
  bool blocked_in_wait() const;

  pid_t pid_ = -1;
  int master_ = -1;
  int records_ = -1;
  int control_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string error_;
  std::string pending_;  // record bytes not yet parsed
  std::string output_;
  Record last_;  // the last record handed out
  long marks_ = 0;
  long records_seen_ = 0;
  long waits_from_ = 0;  // records_seen_ when the last key or command was sent
  char last_mark_ = 0;
};

}  // namespace test_support
