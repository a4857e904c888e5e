/*
 * Tests the section that silences standard output for as long as it lives, and the handle that
 * starts the modelling platform from command-line words. Both act on the whole process, so these
 * runs happen in children and are judged by their exit status and captured streams. The wrapper
 * starts the platform only when a "-r" is followed by another argument; otherwise it returns a
 * handle whose state is 0.
 */
#include "startup/Kelvora.hh"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::run_in_child;
using test_support::TempDir;

// Writes one line through each output facility of the process; the two
// buffered ones are left unflushed.
void write_everywhere(const std::string& tag) {
  const std::string raw = tag + " write\n";
  // Leaves at once without flushing any buffer, with a status of its own, so a failed write cannot
  // pass for a normal end.
  if (write(STDOUT_FILENO, raw.data(), raw.size()) < 0) std::_Exit(3);
  std::printf("%s printf\n", tag.c_str());
  std::cout << tag << " cout\n";
}

TEST(QuietSection, DiscardsEveryOutputAndRestoresRedirectedStdout) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    std::cout << "before" << std::endl;
    {
      QuietSection quiet;
      // The printf and cout lines may still sit in buffers when the section ends. They must be
      // flushed before the real output returns, or they would appear next to "after".
      write_everywhere("hidden");
      std::cerr << "error stays visible" << std::endl;
    }
    std::cout << "after" << std::endl;
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "before\nafter\n");
  EXPECT_EQ(result.err, "error stays visible\n");
}

TEST(QuietSection, NestedSectionsRestoreTheirOwnStdout) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    {
      QuietSection outer;
      {
        QuietSection inner;
        write_everywhere("inner");
      }
      // The end of the inner section must bring back the outer one's silence, not the real output.
      write_everywhere("outer, after inner");
    }
    write_everywhere("restored");
  });
  EXPECT_EQ(result.exit_status, 0);
  // The raw write comes first because it bypasses the buffers, where the other two lines wait
  // until they are flushed.
  EXPECT_EQ(result.out, "restored write\nrestored printf\nrestored cout\n");
}

TEST(QuietSection, ClosedStdoutStaysClosed) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    close(STDOUT_FILENO);
    { QuietSection quiet; }
    // The answer goes to standard error, since standard output is the closed stream. A section
    // that left the descriptor open would let this write succeed.
    std::cerr << (write(STDOUT_FILENO, "x", 1) < 0 ? "closed" : "open") << std::endl;
  });
  EXPECT_EQ(result.err, "closed\n");
}

// Starts the platform through the wrapper in a child (the platform start-up is
// process-wide) and reports on standard output whether the handle is started.
test_support::RunResult wrap(const std::vector<std::string>& arguments) {
  TempDir dir;
  return run_in_child(dir.path(), [&] {
    // argv needs writable characters, so the const arguments are copied. The copies must outlive
    // the call, because argv only points into them.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    // The closing null pointer follows the convention for main and is not counted in the size
    // passed below.
    argv.push_back(nullptr);
    const Kelvora handle = kelvora_option_wrapper(static_cast<int>(words.size()), argv.data());
    std::cout << "init " << handle.get_init() << std::endl;
  });
}

TEST(KelvoraOptionWrapper, FindsTheFirstFlagsArgument) {
  const std::string flags = "@" + (test_support::source_dir() / "examples/demo.flags").string();
  const std::string missing = "@/nonexistent/flags";
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string out;
  };
  // Where the status is 126 the process ends inside the wrapper, so the "init" line is never
  // printed and the output is empty.
  const std::vector<Case> cases = {
      {{"Vardelin"}, 0, "init 0\n"},
      {{"Vardelin", "--path_to_models", "list.txt"}, 0, "init 0\n"},
      {{"Vardelin", "--path_to_models", "list.txt", "-r", flags}, 0, "init 1\n"},
      // The first "-r" counts: a broken second one is never read, a broken first one is.
      {{"Vardelin", "-r", flags, "-r", missing}, 0, "init 1\n"},
      {{"Vardelin", "-r", missing, "-r", flags}, 126, ""},
      // "-r" as the last argument names nothing.
      {{"Vardelin", "--path_to_models", "-r"}, 0, "init 0\n"},
  };
  for (const Case& c : cases) {
    const auto result = wrap(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST(KelvoraOptionWrapper, UnreadableFlagsFileIsReportedByName) {
  const auto result = wrap({"Vardelin", "-r", "@/nonexistent/flags"});
  EXPECT_EQ(result.exit_status, 126);
  EXPECT_NE(result.err.find("/nonexistent/flags"), std::string::npos) << result.err;
}

TEST(Kelvora, CopiesShareTheScoreFunctions) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    const std::string flags = "@" + (test_support::source_dir() / "examples/demo.flags").string();
    std::vector<std::string> words = {"Vardelin", flags};
    std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
    const Kelvora started(2, argv.data());
    const Kelvora copy = started;
    // The pointer is tested before name() is called on it, so a missing score function gives
    // status 2 instead of a crash.
    const bool shared = started.get_init() == 1 && started.get_cen_score_fxn() &&
                        copy.get_cen_score_fxn() == started.get_cen_score_fxn() &&
                        copy.get_fullatom_score_fxn() == started.get_fullatom_score_fxn() &&
                        started.get_cen_score_fxn()->name() == "score5";
    std::exit(shared ? 0 : 2);
  });
  EXPECT_EQ(result.exit_status, 0);
  // Handles made without arguments start nothing, so they can be checked in the test process
  // itself.
  EXPECT_EQ(Kelvora().get_init(), 0);
  EXPECT_EQ(Kelvora(0).get_cen_score_fxn(), nullptr);
}

}  // namespace
