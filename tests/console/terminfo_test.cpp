// The terminal's terminfo entry decides how the console talks to it: an
// entry that cannot both address the cursor and clear gets plain text, and
// the entry's key strings come as their keys, also those the console's own
// table does not know. The entries are compiled with tic into a directory of
// the test's own, named by TERMINFO.
#include "harness.hpp"
#include "probe.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tavrel/console.hpp>

#include <gtest/gtest.h>

namespace {

using console_test::Probe;
using harness::Session;

// Entries made from xterm-256color, with one thing changed each.
const char kEntries[] =
    "xterm-same|xterm-256color as it is,\n"
    "\tuse=xterm-256color,\n"
    "xterm-noclear|xterm-256color without clear,\n"
    "\tclear@, use=xterm-256color,\n"
    "xterm-nocup|xterm-256color without cursor addressing,\n"
    "\tcup@, use=xterm-256color,\n"
    "xterm-oddkeys|xterm-256color with key strings of its own,\n"
    "\tkcuu1=\\EOx, kf12=\\EOz, use=xterm-256color,\n";

class ConsoleTerminfo : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/console-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(dir_ + "/entries.src") << kEntries;
    const std::string tic = "tic -x -o " + dir_ + " " + dir_ + "/entries.src 2>/dev/null";
    ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> env(const std::string& term) const {
    return {"TERMINFO=" + dir_, "TERM=" + term};
  }

  std::string dir_;
};

TEST_F(ConsoleTerminfo, AnEntryThatCannotMoveAndClearGetsPlainText) {
  struct Case {
    const char* term;
    bool escapes;
  };
  for (const Case c :
       {Case{"xterm-same", true}, Case{"xterm-noclear", false}, Case{"xterm-nocup", false}}) {
    SCOPED_TRACE(c.term);
    Session s = Session::function(
        [] {
          tavrel::console::TEXTCOLOR(14);
          tavrel::console::CLRSCR();
          tavrel::console::write_text("one");
          tavrel::console::end_line();
          tavrel::console::write_text("two");
          tavrel::console::end_line();
          return 0;
        },
        {}, env(c.term));
    ASSERT_TRUE(s.wait_exit().exited);
    EXPECT_EQ(s.raw().find('\x1b') != std::string::npos, c.escapes) << s.raw();
    EXPECT_EQ(s.row(1), "one");
    EXPECT_EQ(s.row(2), "two");
  }
}

TEST_F(ConsoleTerminfo, KeyStringsOfTheEntryComeAsTheirKeys) {
  Probe probe;
  Session s = Session::function(
      [&] {
        tavrel::console::CLRSCR();
        tavrel::console::write_text("ready");
        for (int i = 0; i < 5; ++i) probe.send({tavrel::console::READKEY()});
        return 0;
      },
      {}, env("xterm-oddkeys"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  // Up and F12 as the entry spells them, then a letter.
  s.type_keys({"\x1bOx", "\x1bOz", "a"});
  EXPECT_EQ(probe.receive(5), (std::vector<std::uint8_t>{0, 72, 0, 134, 'a'}));
  EXPECT_TRUE(s.wait_exit().exited);
}

}  // namespace
