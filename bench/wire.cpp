// Wire accounting: the bytes, writes and reads that each operation of tavrel,
// the menu driven by keys and quorvane cost on a real pty, counted exactly by the preloaded
// syscount library, and the escape sequences among those bytes that change
// nothing. Writes a table in a stable text format and exits with status 1
// when a limit is missed:
//   - 1 read per key (keys are typed one at a time, each once the program
//     waits for it),
//   - at most 1 write per key or per operation,
//   - no read in an operation that takes no key (no terminal query),
//   - a digit echo of exactly 1 byte,
//   - no redundant escape sequence (see tests/support/waste_check.hpp),
//   - no clear of cells already blank in the same background.
//
// wire [--driver PATH] [--game PATH] [--shim PATH] [--out FILE] [--bytes FILE]
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/syscount.h"
#include "support/traced.hpp"
#include "support/waste_check.hpp"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// What one event (an operation, or one key) cost.
struct Cost {
  long bytes = 0;
  long writes = 0;
  long reads = 0;
  long polls = 0;
  std::string data;  // the bytes written
};

struct Event {
  std::string row;  // the table row it is counted in
  bool key = false;
  bool digit = false;
  int op = 0;
  Cost cost;
};

// One traced program, its terminal model and the events counted so far.
class Session {
 public:
  Session(test_support::Launch launch, std::vector<Event>& events, test_support::WasteCheck& model,
          int& next_op)
      : traced_(launch), events_(events), model_(model), next_op_(next_op) {
    traced_.on_record = [this](const test_support::Record& r) { take(r); };
  }

  test_support::Traced& traced() { return traced_; }

  // Starts a new event: everything recorded from now on is its cost.
  void begin(std::string row, bool key = false, bool digit = false) {
    current_ = Event{std::move(row), key, digit, next_op_++, {}};
  }
  // Closes the current event.
  void end() { events_.push_back(current_); }
  const Event& current() const { return current_; }

 private:
  void take(const test_support::Record& r) {
    Cost& c = current_.cost;
    switch (r.kind) {
      case SYSCOUNT_READ_END:
        ++c.reads;
        break;
      case SYSCOUNT_WAIT_START:
        ++c.polls;
        break;
      case SYSCOUNT_WRITE:
        ++c.writes;
        if (r.result > 0) c.bytes += r.result;
        c.data += r.data;
        model_.feed(r.data, current_.op);
        break;
      default:
        break;
    }
    // A terminal answers queries at once, so the model does too.
    const std::string replies = model_.take_replies();
    if (!replies.empty()) traced_.type(replies);
  }

  test_support::Traced traced_;
  std::vector<Event>& events_;
  test_support::WasteCheck& model_;
  int& next_op_;
  Event current_;
};

struct Paths {
  std::string driver = WIRE_DRIVER;
  std::string game = WIRE_GAME;
  std::string shim = WIRE_SHIM;
  std::string out;
  std::string bytes;
};

std::vector<std::string> problems;

void problem(const std::string& text) {
  problems.push_back(text);
  std::cerr << "wire: " << text << "\n";
}

// One step of an accounting run on the driver program; each step is one
// event.
struct Step {
  enum Kind : std::uint8_t {
    op,        // an operation that takes no key, by its command byte
    to_wait,   // an operation that goes on to wait for a key
    key,       // a key that leaves the operation waiting for the next one
    digit,     // such a key, a digit: its echo is judged
    last_key,  // the key that ends the operation under way
  } kind;
  std::string_view bytes;  // op, to_wait: the command byte; else the key's bytes
  std::string_view row;
};

// The driver program on a pty of its own, started and stopped around the
// steps of a run.
class Driver {
 public:
  // Rows of the start and the stop begin with prefix.
  Driver(const Paths& paths, std::vector<Event>& events, test_support::WasteCheck& model,
         int& next_op, std::string prefix = {})
      : s_(launch(paths), events, model, next_op), t_(s_.traced()), prefix_(std::move(prefix)) {
    if (!t_.ok()) {
      problem("driver: " + t_.error());
      alive_ = false;
      return;
    }
    s_.begin(prefix_ + "console start");
    answered(t_.wait_for_mark('0'), prefix_ + "console start");
  }

  void run(const Step& step) {
    if (!alive_) return;
    const std::string row(step.row);
    const bool key = step.kind != Step::op && step.kind != Step::to_wait;
    s_.begin(row, key, step.kind == Step::digit);
    if (key) {
      t_.type(step.bytes);
    } else {
      operation_ = step.bytes[0];
      t_.command(operation_);
    }
    // The key wait shows that a key was taken or that an operation waits;
    // the mark that the operation is over.
    const bool over = step.kind == Step::op || step.kind == Step::last_key;
    answered(over ? t_.wait_for_mark(operation_) : t_.wait_for_key_wait(), row);
  }

  void finish() {
    if (alive_) {
      s_.begin(prefix_ + "console stop");
      t_.command('Q');
      answered(t_.wait_for_mark('Q'), prefix_ + "console stop");
    }
    int status = 0;
    if (!t_.wait_for_exit(status)) problem("driver: did not exit");
  }

 private:
  static test_support::Launch launch(const Paths& paths) {
    test_support::Launch l;
    l.path = paths.driver;
    l.preload = paths.shim;
    l.control = true;
    l.columns = kColumns;
    l.rows = kRows;
    return l;
  }
  void answered(bool ok, const std::string& what) {
    if (!ok && alive_) {
      problem("driver: no answer after " + what);
      alive_ = false;
    }
    s_.end();
  }

  Session s_;
  test_support::Traced& t_;
  std::string prefix_;
  char operation_ = 0;  // the command of the operation under way
  bool alive_ = true;
};

// The tavrel operations one after the other on one screen.
const Step kOperations[] = {
    {Step::op, "I", "INITIALISER"},
    {Step::op, "T", "ECRIRE_TIT, 40 characters"},
    {Step::op, "M", "ECRIRE_MEN, 40 characters"},
    {Step::op, "P", "ECRIRE_PERSO, 40 characters, 14 on 1"},
    {Step::to_wait, "E", "ECRIRE_ERR, 40 characters, to its Enter wait"},
    {Step::key, "x", "ECRIRE_ERR, other key (clears the rest)"},
    {Step::last_key, "\r", "ECRIRE_ERR, its Enter"},
    {Step::to_wait, "G", "ECRIRE_MSG, 40 characters, to its Enter wait"},
    {Step::last_key, "\r", "ECRIRE_MSG, its Enter"},
    {Step::to_wait, "S", "SAISIR_NOMBRE start"},
    {Step::key, "\r", "SAISIR_NOMBRE, Enter refused (no digit)"},
    {Step::digit, "4", "digit echo"},
    {Step::digit, "2", "digit echo"},
    {Step::key, "\x7f", "Backspace"},
    {Step::digit, "3", "digit echo"},
    {Step::key, "a", "SAISIR_NOMBRE, ignored key"},
    {Step::last_key, "\r", "SAISIR_NOMBRE, Enter accepted"},
    {Step::to_wait, "U", "GERE_MENU draw, 20 entries"},
    {Step::key, "+", "GERE_MENU, first + (nothing chosen)"},
    {Step::key, "+", "GERE_MENU highlight move (+ and -)"},
    {Step::key, "+", "GERE_MENU highlight move (+ and -)"},
    {Step::key, "-", "GERE_MENU highlight move (+ and -)"},
    {Step::key, "1", "GERE_MENU digit choice"},
    {Step::key, "7", "GERE_MENU digit choice"},
    {Step::key, "x", "GERE_MENU, ignored key"},
    {Step::last_key, "\r", "GERE_MENU, Enter"},
    {Step::op, "R", "RESTAURER"},
};

// The menu as a program such as tavrel-menu uses it, on a fresh screen:
// INITIALISER, then GERE_MENU driven by keys to its end, then RESTAURER.
// Every key is an event of its own, so that a sequence that changes
// nothing is pinned to the key that sent it.
const Step kMenu[] = {
    {Step::op, "I", "menu: INITIALISER"},
    {Step::to_wait, "U", "menu: GERE_MENU draw after INITIALISER"},
    {Step::key, "+", "menu: first +"},
    {Step::key, "+", "menu: + after +"},
    {Step::key, "-", "menu: -"},
    {Step::key, "1", "menu: digit 1"},
    {Step::key, "2", "menu: digit 2 (12)"},
    {Step::key, "+", "menu: + after 12 (13)"},
    {Step::key, "x", "menu: ignored key"},
    {Step::last_key, "\r", "menu: Enter"},
    {Step::op, "R", "menu: RESTAURER"},
};

// A run of steps on a fresh start of the driver; prefix begins the rows of
// its start and stop.
template <std::size_t N>
void run_driver(const Step (&steps)[N], const std::string& prefix, const Paths& paths,
                std::vector<Event>& events, test_support::WasteCheck& model, int& next_op) {
  Driver d(paths, events, model, next_op, prefix);
  for (const Step& step : steps) d.run(step);
  d.finish();
}

// A whole game of the real quorvane, guesses found by halving the range.
void run_game(const Paths& paths, std::vector<Event>& events, test_support::WasteCheck& model,
              int& next_op, long& game_keys) {
  test_support::Launch launch;
  launch.path = paths.game;
  launch.preload = paths.shim;
  // A fixed clock: the same secret number on every run.
  launch.env = {"SYSCOUNT_TIME=1700000000"};
  launch.columns = kColumns;
  launch.rows = kRows;
  Session s(launch, events, model, next_op);
  auto& t = s.traced();
  if (!t.ok()) {
    problem("quorvane: " + t.error());
    return;
  }
  bool alive = true;
  s.begin("quorvane welcome screen");
  if (!t.wait_for_key_wait()) {
    problem("quorvane: no key wait after the welcome screen");
    alive = false;
  }
  s.end();

  // Types one key; false once the game no longer waits for keys.
  auto key = [&](const std::string& bytes, bool ends = false) {
    if (!alive) return false;
    const char c = bytes[0];
    const bool digit = c >= '0' && c <= '9';
    std::string row = digit         ? "quorvane, digit key"
                      : c == '\x7f' ? "quorvane, Backspace"
                      : c == '\r'   ? "quorvane, Enter"
                                    : "quorvane, other key";
    s.begin(row, true, digit);
    t.type(bytes);
    ++game_keys;
    bool ok = true;
    if (ends) {
      int status = 0;
      ok = t.wait_for_exit(status);
      if (ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        problem("quorvane: exit status not 0");
    } else {
      ok = t.wait_for_key_wait();
    }
    s.end();
    if (!ok) {
      problem("quorvane: no answer after key " + test_support::escaped(bytes));
      alive = false;
    }
    return ok;
  };
  auto number = [&](int n) {
    for (char c : std::to_string(n)) key(std::string(1, c));
  };

  key("x");   // not Enter: the welcome stays
  key("\r");  // the welcome's Enter
  // A refused guess, then its error line's Enter.
  number(1001);
  key("\r");
  key("\r");
  // The first guess, 500, typed with a slip taken back.
  key("5");
  key("0");
  key("9");
  key("\x7f");
  key("0");
  int low = 0;
  int high = 999;
  int guess = 500;
  bool over = false;
  for (int round = 0; round < 12 && alive && !over; ++round) {
    if (round > 0) number(guess);
    key("\r");
    const std::string& said = events.back().cost.data;
    if (said.find("Bravo") != std::string::npos || said.find("Dommage") != std::string::npos) {
      over = true;
    } else if (said.find("AU DESSUS") != std::string::npos) {
      high = guess - 1;
    } else if (said.find("EN DESSOUS") != std::string::npos) {
      low = guess + 1;
    } else {
      problem("quorvane: no hint after a guess");
      alive = false;
    }
    guess = (low + high) / 2;
  }
  if (!over && alive) problem("quorvane: the game did not end");
  // The replay question: a refused answer, its error line, then 0.
  key("2");
  key("\r");
  key("\r");
  key("0");
  key("\r", true);
}

struct Row {
  std::string name;
  long events = 0;
  Cost cost;
  int redundant = 0;
  int clears = 0;
  std::vector<std::string> misses;
};

void add_miss(Row& row, const std::string& miss) {
  for (const auto& m : row.misses) {
    if (m == miss) return;
  }
  row.misses.push_back(miss);
}

std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string right(long v, std::size_t width) {
  return right(std::to_string(v), width);
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::string val = argv[i + 1];
    if (opt == "--driver") {
      paths.driver = val;
    } else if (opt == "--game") {
      paths.game = val;
    } else if (opt == "--shim") {
      paths.shim = val;
    } else if (opt == "--out") {
      paths.out = val;
    } else if (opt == "--bytes") {
      paths.bytes = val;
    } else {
      std::cerr << "usage: wire [--driver PATH] [--game PATH] [--shim PATH] [--out FILE]"
                   " [--bytes FILE]\n";
      return 2;
    }
  }

  std::vector<Event> events;
  int next_op = 1;
  long game_keys = 0;
  // Each program gets a fresh terminal.
  test_support::WasteCheck driver_model(kColumns, kRows);
  run_driver(kOperations, "", paths, events, driver_model, next_op);
  test_support::WasteCheck menu_model(kColumns, kRows);
  run_driver(kMenu, "menu: ", paths, events, menu_model, next_op);
  test_support::WasteCheck game_model(kColumns, kRows);
  run_game(paths, events, game_model, next_op, game_keys);

  std::vector<test_support::Finding> findings = driver_model.findings();
  for (const auto& f : menu_model.findings()) findings.push_back(f);
  for (const auto& f : game_model.findings()) findings.push_back(f);
  std::map<int, int> redundant_by_op;
  std::map<int, int> clears_by_op;
  for (const auto& f : findings) ++(f.colour_or_cursor ? redundant_by_op : clears_by_op)[f.op];
  std::map<int, const Event*> event_by_op;
  for (const auto& e : events) event_by_op[e.op] = &e;

  // Rows in order of first appearance; the whole game gets a row of its own.
  std::vector<Row> rows;
  std::map<std::string, std::size_t> row_index;
  Row game{"quorvane, whole game, per key", 0, {}, 0, 0, {}};
  for (const auto& e : events) {
    auto [it, fresh] = row_index.try_emplace(e.row, rows.size());
    if (fresh) rows.push_back(Row{e.row, 0, {}, 0, 0, {}});
    const int redundant = redundant_by_op[e.op];
    const int clears = clears_by_op[e.op];
    std::vector<Row*> targets = {&rows[it->second]};
    if (e.key && e.row.rfind("quorvane", 0) == 0) targets.push_back(&game);
    for (Row* r : targets) {
      ++r->events;
      r->cost.bytes += e.cost.bytes;
      r->cost.writes += e.cost.writes;
      r->cost.reads += e.cost.reads;
      r->cost.polls += e.cost.polls;
      r->redundant += redundant;
      r->clears += clears;
      if (e.key && e.cost.reads != 1) add_miss(*r, "reads!=1");
      if (!e.key && e.cost.reads != 0) add_miss(*r, "reads>0");
      if (e.cost.writes > 1) add_miss(*r, "writes>1");
      if (e.digit && e.cost.bytes != 1) add_miss(*r, "echo!=1");
      if (redundant > 0) add_miss(*r, "redundant");
      if (clears > 0) add_miss(*r, "clears");
    }
  }
  rows.push_back(game);

  std::ostringstream out;
  out << "# Wire accounting: what each operation costs on a pty of " << kColumns << "x" << kRows
      << ", LANG=C.UTF-8.\n"
         "# Made by build/bench/bin/wire (scripts/bench.sh); reads and writes are counted\n"
         "# by the preloaded syscount library. Keys are typed one at a time, each once the\n"
         "# program waits for it, and a key costs what happens until the program waits for\n"
         "# the next. Operations that take no key end with the console's flush. Rows with\n"
         "# several events give totals; the verdict judges each event on its own.\n"
         "# events: operations or keys counted; polls: poll/select calls on the terminal;\n"
         "# redundant: colour or cursor sequences that change nothing; clears: clears of\n"
         "# cells already blank in that background; both listed below.\n";
  out << pad("operation", 48) << right("events", 6) << right("bytes", 8) << right("writes", 8)
      << right("reads", 7) << right("polls", 7) << right("redundant", 11) << right("clears", 8)
      << "  verdict\n";
  for (const auto& r : rows) {
    std::string verdict = "ok";
    if (!r.misses.empty()) {
      verdict.clear();
      for (const auto& m : r.misses) verdict += (verdict.empty() ? "MISS " : ",") + m;
    }
    out << pad(r.name, 48) << right(r.events, 6) << right(r.cost.bytes, 8)
        << right(r.cost.writes, 8) << right(r.cost.reads, 7) << right(r.cost.polls, 7)
        << right(r.redundant, 11) << right(r.clears, 8) << "  " << verdict << "\n";
  }
  int misses = 0;
  for (const auto& r : rows) misses += r.misses.empty() ? 0 : 1;
  out << "\n# Limits: 1 read per key, at most 1 write per key or operation, no read\n"
         "# without a key, 1 byte per digit echo, no redundant escape sequence, no clear\n"
         "# of cells already blank.\n";
  out << "result: " << (misses == 0 && problems.empty() ? "all limits met" : "limits missed")
      << " (" << misses << " rows missed, " << game_keys << " keys in the game)\n";
  out << "\n# Escape sequences that change nothing: operation | sequence | why\n";
  if (findings.empty()) out << "none\n";
  for (const auto& f : findings) {
    const auto it = event_by_op.find(f.op);
    const std::string where = it != event_by_op.end() ? it->second->row : "?";
    out << where << " | " << f.sequence << " | " << f.reason << "\n";
  }
  std::vector<std::string> unknown = driver_model.unknown();
  for (const auto& u : menu_model.unknown()) unknown.push_back(u);
  for (const auto& u : game_model.unknown()) unknown.push_back(u);
  if (!unknown.empty()) {
    out << "\n# Sequences the model does not follow (not judged)\n";
    for (const auto& u : unknown) out << u << "\n";
  }
  if (!problems.empty()) {
    out << "\n# Runs that went wrong\n";
    for (const auto& p : problems) out << p << "\n";
  }

  std::cout << out.str();
  if (!paths.out.empty()) std::ofstream(paths.out) << out.str();
  if (!paths.bytes.empty()) {
    std::ofstream b(paths.bytes);
    b << "# The bytes each event wrote, escaped (\\e is ESC); from bench/wire.cpp.\n";
    for (const auto& e : events) {
      b << e.row << " (" << e.cost.bytes << " bytes, " << e.cost.writes << " writes, "
        << e.cost.reads << " reads)\n  " << test_support::escaped(e.cost.data) << "\n";
    }
  }
  return misses == 0 && problems.empty() ? 0 : 1;
}
