#include "distributed/RankGuard.hh"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::read_file;
using test_support::run_in_child;
using test_support::TempDir;

const std::string two_blocks = "clustering for residue: 1\n...\nclustering for residue: 2\n...\n";

// A rank under its guard that has written two blocks and half of a third.
RankState& rank_writing_a_third_block(const TempDir& dir) {
  RankState& state = guard_rank();
  state.set_rank(3);
  test_support::write_file(dir / "report.out", two_blocks + "clustering for residue: 3\ncluster  ");
  state.set_report((dir / "report.out").c_str());
  state.set_report_size(static_cast<long long>(two_blocks.size()));
  state.enter(RankState::Stage::writing, 3);
  return state;
}

TEST(RankGuard, ARankKilledFromOutsideIsReportedAndItsReportCutBackToCompleteBlocks) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [&] {
    RankState& state = rank_writing_a_third_block(dir);
    state.enter(RankState::Stage::clustering, 7);
    raise(SIGKILL);
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: rank 3 ended by signal 9 (Killed) while clustering position 7\n");
  EXPECT_EQ(read_file(dir / "report.out"), two_blocks);
}

TEST(RankGuard, TheGuardEndsAsTheRankEndsAndPassesOnWhatItIsSent) {
  TempDir dir;
  const auto exits = run_in_child(dir.path(), [&] {
    rank_writing_a_third_block(dir);
    std::_Exit(5);
  });
  EXPECT_EQ(exits.exit_status, 5);
  EXPECT_EQ(exits.err, "");
  EXPECT_NE(read_file(dir / "report.out"), two_blocks);

  // Ended through the launcher: the guard is sent the signal, passes it on,
  // says nothing and ends by it; the report is cut back all the same.
  const auto terminated = run_in_child(dir.path(), [&] {
    rank_writing_a_third_block(dir);
    kill(getppid(), SIGTERM);
    for (;;) pause();
  });
  EXPECT_EQ(terminated.exit_status, -1);
  EXPECT_EQ(terminated.err, "");
  EXPECT_EQ(read_file(dir / "report.out"), two_blocks);
}

}  // namespace
