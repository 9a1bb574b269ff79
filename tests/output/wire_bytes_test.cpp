// The wire accounting run as the benchmarks run it, compared byte for byte
// with the record kept in docs/: every byte that the console sends for
// tavrel's operations, the menu driven key by key and a whole game of
// quorvane, with the writes and reads of each. A change of the console's
// output that changes a single byte on the wire fails here; when the change
// is meant, scripts/bench.sh writes the record anew.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The first line that differs. In the bytes record an event's name and
// counts are on one line and its bytes indented on the next: a difference in
// the bytes is shown with the event they belong to.
std::string first_difference(const std::string& expected, const std::string& actual) {
  const auto want = lines_of(expected);
  const auto got = lines_of(actual);
  std::string event;
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string w = i < want.size() ? want[i] : "(nothing: the record ends here)";
    const std::string g = i < got.size() ? got[i] : "(nothing: the run wrote no more)";
    if (w != g) {
      std::string where = "line " + std::to_string(i + 1);
      if (!w.empty() && w[0] == ' ' && !event.empty()) where += ", the bytes of " + event;
      return where + "\n  recorded: " + w + "\n  now:      " + g;
    }
    if (!w.empty() && w[0] != ' ') event = w;
  }
  return "the same lines, other line ends";
}

class TempDir {
 public:
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "quorvane-wire-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(Wire, EveryByteAsRecorded) {
#ifdef WIRE_NOT_COUNTED
  GTEST_SKIP() << WIRE_NOT_COUNTED;
#endif
  // The accounting starts its programs itself, as a user's shell would, and
  // the preloaded counter must be of the machine's own kind: a build for
  // another architecture, run under an emulator, cannot take part.
  if (const char* emulator = std::getenv("QUORVANE_TEST_EMULATOR");
      emulator != nullptr && *emulator != '\0') {
    GTEST_SKIP() << "programs for another architecture run under " << emulator;
  }
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto figures = dir.path() / "wire.txt";
  const auto bytes = dir.path() / "wire-bytes.txt";
  test_support::PipedOptions options;
  options.timeout = std::chrono::seconds(60);
  const test_support::PipedRun run = test_support::run_program_piped(
      WIRE_PROGRAM, {"--out", figures.string(), "--bytes", bytes.string()}, options);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_TRUE(run.exited && run.status == 0) << "limits missed:\n" << run.output;

  const std::filesystem::path docs = QUORVANE_DOCS_DIR;
  const std::string recorded_bytes = read_file(docs / "wire-bytes.txt");
  const std::string now_bytes = read_file(bytes);
  ASSERT_FALSE(recorded_bytes.empty());
  EXPECT_TRUE(now_bytes == recorded_bytes)
      << "the bytes on the wire differ from docs/wire-bytes.txt at "
      << first_difference(recorded_bytes, now_bytes);

  const std::string recorded_figures = read_file(docs / "wire.txt");
  const std::string now_figures = read_file(figures);
  EXPECT_TRUE(now_figures == recorded_figures) << "the wire figures differ from docs/wire.txt at "
                                               << first_difference(recorded_figures, now_figures);
}

}  // namespace
