// Runs of the MPI build through the MPI launcher with ranks on this machine,
// against runs of the same program in one process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::vector<std::string> run_arguments(const fs::path& list, const std::string& proportion,
                                       const std::string& templates, const std::string& mode = "2") {
  return {"-r",
          "@" + (test_support::source_dir() / "examples/demo.flags").string(),
          "--path_to_models",
          list.string(),
          "--cluster_selection_mode",
          mode,
          "--proportion",
          proportion,
          "--number_of_fragment",
          templates,
          "--threads",
          "2"};
}

// The launcher's command line for ranks processes of the program.
std::vector<std::string> launch(int ranks, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& exported = {}) {
  std::vector<std::string> words{VARDELIN_MPIEXEC, "-q",  "--oversubscribe",    "--bind-to",
                                 "none",           "-np", std::to_string(ranks)};
  if (geteuid() == 0) words.insert(words.begin() + 1, "--allow-run-as-root");
  for (const std::string& name : exported) words.insert(words.end(), {"-x", name});
  words.push_back(test_support::executable().string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

struct Outputs {
  test_support::RunResult result;
  std::map<std::string, std::string> files;
};

Outputs run_in(const fs::path& dir, const std::vector<std::string>& words) {
  fs::create_directories(dir);
  Outputs outputs;
  outputs.result = test_support::run(words.front(), {words.begin() + 1, words.end()}, dir);
  outputs.files = test_support::files_in(dir);
  return outputs;
}

void expect_same(const Outputs& one_process, const Outputs& ranks) {
  EXPECT_EQ(ranks.result.exit_status, one_process.result.exit_status);
  EXPECT_EQ(ranks.result.out, one_process.result.out);
  EXPECT_EQ(ranks.result.err, one_process.result.err);
  EXPECT_EQ(ranks.files.size(), one_process.files.size());
  EXPECT_TRUE(ranks.files == one_process.files);
}

TEST(Mpi, RanksWriteWhatOneProcessWritesUnderBothDivisions) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set("ubq_nmr_398") / "models");
  for (const std::string proportion : {"1", "2"}) {
    SCOPED_TRACE("proportion " + proportion);
    const auto arguments = run_arguments(dir / "models.txt", proportion, "200");
    std::vector<std::string> one_process{test_support::executable().string()};
    one_process.insert(one_process.end(), arguments.begin(), arguments.end());
    const Outputs expected = run_in(dir / ("one" + proportion), one_process);
    ASSERT_EQ(expected.result.exit_status, 0) << expected.result.err;
    ASSERT_GT(expected.files.size(), 53u * 200u);
    for (const int ranks : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks");
      expect_same(expected, run_in(dir / (std::to_string(ranks) + "_" + proportion), launch(ranks, arguments)));
    }
  }
}

// A run of the ubiquitin ensemble with the given mode, templates and further
// options writes on three ranks what it writes in one process.
void expect_three_ranks_as_one_process(const std::string& mode, const std::string& templates,
                                       const std::vector<std::string>& options) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set("ubq_nmr_398") / "models");
  auto arguments = run_arguments(dir / "models.txt", "1", templates, mode);
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::vector<std::string> one_process{test_support::executable().string()};
  one_process.insert(one_process.end(), arguments.begin(), arguments.end());
  const Outputs expected = run_in(dir / "one", one_process);
  ASSERT_EQ(expected.result.exit_status, 0) << expected.result.err;
  expect_same(expected, run_in(dir / "three", launch(3, arguments)));
}

// Random picks under a seed are the same whichever process clusters a
// position: rank 0 picks them from the clusters it is sent.
TEST(Mpi, SeededRandomPicksAreThoseOfOneProcess) { expect_three_ranks_as_one_process("1", "200", {"--seed", "17"}); }

// The consensus selection, which reads every window of a position, picks on
// rank 0 what one process picks from the windows it clustered itself.
TEST(Mpi, ConsensusPicksAreThoseOfOneProcess) {
  expect_three_ranks_as_one_process("2", "50", {"--selection", "consensus"});
}

// A folder stands where the template of one model at position 24 would be
// written: that position cannot be written, so the job ends there as a run
// in one process ends, with the blocks before it complete.
TEST(Mpi, AFailedPositionEndsTheJobAsItEndsARunInOneProcess) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set("a3y_nmr_32") / "models");
  const auto arguments = run_arguments(dir / "models.txt", "2", "32");
  const auto run_blocked = [&](const std::string& name, const std::vector<std::string>& words) {
    fs::create_directories(dir / name / "2MI7_m0005_024_090.pdb");
    Outputs outputs = run_in(dir / name, words);
    // The templates of the failing position are written side by side, so
    // which of them exist when it fails is a matter of timing.
    std::erase_if(outputs.files, [](const auto& file) { return file.first.find("_024_") != std::string::npos; });
    return outputs;
  };
  std::vector<std::string> one_process{test_support::executable().string()};
  one_process.insert(one_process.end(), arguments.begin(), arguments.end());
  const Outputs expected = run_blocked("one", one_process);
  ASSERT_EQ(expected.result.exit_status, 1) << expected.result.err;
  ASSERT_NE(expected.result.out.find("  clustering fragments for residue    24\n"), std::string::npos);
  ASSERT_EQ(expected.result.out.find("  clustering fragments for residue    25\n"), std::string::npos);
  for (const int ranks : {2, 4}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    expect_same(expected, run_blocked(std::to_string(ranks), launch(ranks, arguments)));
  }
}

std::string environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  char state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The process of the given rank of the job whose processes carry mark in
// their environment: the one whose parent, its guard, is of that rank too
// (the launcher, the guard's parent, is of none).
pid_t rank_process(const std::string& mark, int rank) {
  const std::string rank_entry = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank) + '\0';
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::string environment = environment_of(pid);
    if (environment.find(mark) == std::string::npos || environment.find(rank_entry) == std::string::npos) continue;
    if (environment_of(parent_of(pid)).find(rank_entry) != std::string::npos) return pid;
  }
  return 0;
}

std::size_t complete_blocks(const fs::path& report) {
  std::ifstream in(report);
  std::size_t blocks = 0;
  for (std::string line; std::getline(in, line);) blocks += line.rfind("cluster density for residue : ", 0) == 0;
  return blocks;
}

// Rank 1 dies while clustering (or waiting for) a position, rank 0 while it
// clusters or writes one.
TEST(Mpi, ARankKilledMidRunEndsTheJobWithOneFatalLine) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set("dsbe_af2_1136") / "models");
  for (const int killed : {1, 0}) {
    SCOPED_TRACE("rank " + std::to_string(killed) + " killed");
    const std::string job = dir.path().filename().string() + "_" + std::to_string(killed);
    const fs::path run_dir = dir / ("run" + std::to_string(killed));
    fs::create_directories(run_dir);
    const auto words = launch(3, run_arguments(dir / "models.txt", "2", "200"), {"VARDELIN_TEST_JOB"});
    const auto result = test_support::run_captured(run_dir, [&] {
      setenv("VARDELIN_TEST_JOB", job.c_str(), 1);
      const pid_t launcher = fork();
      if (launcher == 0) {
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      }
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      while (complete_blocks("rsd_scores.out") < 3 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const pid_t rank = rank_process("VARDELIN_TEST_JOB=" + job, killed);
      if (rank > 0) kill(rank, SIGKILL);
      int status = 0;
      waitpid(launcher, &status, 0);
      _exit(rank > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    });
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_TRUE(std::regex_match(result.err, std::regex("fatal: rank " + std::to_string(killed) +
                                                        " ended by signal 9 \\(Killed\\) while (clustering position "
                                                        "[0-9]+|writing position [0-9]+|waiting for positions)\n")))
        << result.err;

    // Only complete blocks, of the first positions in order.
    const auto lines = test_support::split_lines(test_support::read_file(run_dir / "rsd_scores.out"));
    std::size_t blocks = 0;
    bool inside = false;
    for (const std::string& line : lines) {
      if (line.rfind("clustering for residue: ", 0) == 0) {
        EXPECT_FALSE(inside);
        EXPECT_EQ(line, "clustering for residue: " + std::to_string(blocks + 1));
        inside = true;
      } else if (line.rfind("cluster density for residue : ", 0) == 0) {
        inside = false;
        ++blocks;
      }
    }
    EXPECT_FALSE(inside);
    // Three blocks were seen; a rank 0 killed while it wrote the templates
    // of the third has that block taken back.
    EXPECT_GE(blocks, killed == 0 ? 2u : 3u);
    EXPECT_LT(blocks, 120u);
  }
}

}  // namespace
