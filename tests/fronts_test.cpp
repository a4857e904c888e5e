// What every front that reads models and writes files shares, run through the
// built programs: the main program and the subcommands fragments, segments
// and extend, each on the same small fixture. Nothing a run reads is
// overwritten, the model list is read once, nothing is written through a
// link, one run writes into a folder at a time, and an earlier run is
// replaced only when the run can start and only as far as its files are
// recognisably this program's.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/OutputFolder.hh"
#include "output/Tsv.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::split_lines;
using test_support::TempDir;
using test_support::write_file;

const std::vector<std::string> model_names = {"xray_f000", "xray_f001", "xray_f002"};

// A front and what it writes into its output folder.
struct Front {
  std::string name;
  fs::path program;
  // The words before the options: the subcommand's name.
  std::vector<std::string> command;
  // The report's name; empty for none.
  std::string report;
  // Whether it writes summary.tsv, templates.tsv and summary.svg.
  bool tables;
  // A file it writes whole; empty for none.
  std::string whole_file;
  // Whether it takes --path_to_native.
  bool takes_native;

  // Every name the front writes besides its templates.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (!report.empty()) names.push_back(report);
    if (tables) names.insert(names.end(), {"summary.tsv", "templates.tsv", "summary.svg"});
    if (!whole_file.empty()) names.push_back(whole_file);
    return names;
  }
};

const std::vector<Front>& fronts() {
  static const std::vector<Front> all = {
      {"Vardelin", test_support::executable(), {}, "rsd_scores.out", true, "", true},
      {"fragments", test_support::tools_executable(), {"fragments"}, "", false, "fragments.frag60", false},
      {"segments", test_support::tools_executable(), {"segments"}, "domb_cluster.out", true, "", true},
      {"extend", test_support::tools_executable(), {"extend"}, "rsd_scores.out", true, "", true},
  };
  return all;
}

// A run folder: three models in m/, their list, a copy of the flags file and
// a fourth model as the native structure.
struct Fixture {
  TempDir dir;

  Fixture() {
    const fs::path models = test_support::data_set("ubq_xray_46") / "models";
    fs::create_directory(dir / "m");
    std::string list;
    for (const std::string& name : model_names) {
      fs::copy_file(models / (name + ".pdb"), dir / "m" / (name + ".pdb"));
      list += (dir / "m" / (name + ".pdb")).string() + "\n";
    }
    write_file(dir / "list.txt", list);
    fs::copy_file(models / "xray_f003.pdb", dir / "native.pdb");
    fs::copy_file(test_support::source_dir() / "examples/demo.flags", dir / "demo.flags");
  }

  // The front's command line: the fixture's options, those of options (key
  // and value pairs) in their place.
  std::vector<std::string> arguments(const Front& front, const std::vector<std::string>& options,
                                     const std::string& list = "list.txt") const {
    std::vector<std::pair<std::string, std::string>> pairs = {{"-r", "@" + (dir / "demo.flags").string()},
                                                              {"--path_to_models", list},
                                                              {"--window_size", "60"},
                                                              {"--number_of_fragment", "3"},
                                                              {"--fragment_per_cluster", "1"},
                                                              {"--seed", "1"},
                                                              {"--threads", "2"}};
    for (std::size_t k = 0; k + 1 < options.size(); k += 2) {
      const auto given = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == options[k]; });
      if (given != pairs.end())
        given->second = options[k + 1];
      else
        pairs.emplace_back(options[k], options[k + 1]);
    }
    std::vector<std::string> words = front.command;
    for (const auto& [key, value] : pairs) words.insert(words.end(), {key, value});
    return words;
  }

  RunResult run(const Front& front, const std::vector<std::string>& options,
                const std::function<void()>& before_exec = {}, const std::string& list = "list.txt") const {
    return test_support::run(front.program, arguments(front, options, list), dir.path(), before_exec);
  }
};

// Every entry under dir (links as links, folders as folders) with a digest
// of what it holds. A folder's lock file is not opened: closing a descriptor
// of it would give up a lock this process holds.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink())
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "folder";
    else if (entry.path().filename() == ".vardelin.lock")
      entries[name] = "lock";
    else
      entries[name] = std::to_string(std::hash<std::string>()(read_file(entry.path())));
  }
  return entries;
}

void expect_one_fatal_line(const RunResult& result, const std::vector<std::string>& named) {
  EXPECT_EQ(result.exit_status, 1);
  ASSERT_EQ(split_lines(result.err).size(), 1u) << result.err;
  EXPECT_TRUE(result.err.starts_with("fatal: ")) << result.err;
  for (const std::string& text : named) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
}

// The file column of an index.
std::set<std::string> indexed_files(const fs::path& index) {
  std::set<std::string> files;
  const std::vector<std::string> lines = split_lines(read_file(index));
  for (std::size_t k = 1; k < lines.size(); ++k) files.insert(tsv_fields(lines[k]).front());
  return files;
}

std::set<std::string> template_files(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (OutputFolder::template_named(name) && !entry.is_directory()) files.insert(name);
  }
  return files;
}

TEST(Fronts, OutputsNamedLikeAnInputAreRefusedAndTheInputsKept) {
  struct Input {
    std::string what;
    std::string path;
    std::string described;
  };
  for (const Front& front : fronts()) {
    Fixture fixture;
    const fs::path& dir = fixture.dir.path();
    const std::vector<Input> inputs = {
        {"the list", "list.txt", "the model list list.txt"},
        {"a model", (dir / "m/xray_f001.pdb").string(), "the model file " + (dir / "m/xray_f001.pdb").string()},
        {"the flags file", (dir / "demo.flags").string(), "the flags file " + (dir / "demo.flags").string()},
        {"the native", "native.pdb", "the native structure native.pdb"},
    };
    fs::create_directory(dir / "out");
    std::vector<std::string> options = {"--output_dir", "out", "--overwrite", "1"};
    if (front.takes_native) options.insert(options.end(), {"--path_to_native", "native.pdb"});
    for (const Input& input : inputs) {
      if (input.what == "the native" && !front.takes_native) continue;
      for (const std::string& output : front.outputs()) {
        SCOPED_TRACE(front.name + ": " + output + " a link to " + input.what);
        const fs::path link = dir / "out" / output;
        fs::create_symlink(fs::absolute(dir / input.path), link);
        const auto before = tree(dir);
        const RunResult result = fixture.run(front, options);
        expect_one_fatal_line(result, {"out/" + output, input.described});
        EXPECT_EQ(tree(dir), before);
        fs::remove(link);
      }
    }
    // A report named by a relative path that leads to an input.
    if (front.report == "rsd_scores.out") {
      SCOPED_TRACE(front.name + ": a report at ../list.txt");
      const auto before = tree(dir);
      const RunResult result = fixture.run(front, {"--output_dir", "out", "--output_filename", "../list.txt"});
      expect_one_fatal_line(result, {"the report out/../list.txt is the model list list.txt"});
      EXPECT_EQ(tree(dir), before);
    }
  }
}

TEST(Fronts, AModelListThatCanBeReadOnlyOnceIsReadOnce) {
  for (const Front& front : fronts()) {
    SCOPED_TRACE(front.name);
    Fixture fixture;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string list = read_file(fixture.dir / "list.txt");
    ASSERT_EQ(write(pipe_ends[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    close(pipe_ends[1]);
    const RunResult result = fixture.run(
        front, {"--output_dir", "out"}, [&] { dup2(pipe_ends[0], 3); }, "/dev/fd/3");
    close(pipe_ends[0]);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    if (!front.tables) {
      EXPECT_TRUE(fs::is_regular_file(fixture.dir / "out" / front.whole_file));
      continue;
    }
    EXPECT_NE(read_file(fixture.dir / "out/summary.tsv").find("# models_listed\t3\n"), std::string::npos);
    const std::vector<std::string> rows = split_lines(read_file(fixture.dir / "out/templates.tsv"));
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const std::string source = tsv_fields(rows[k]).at(2);
      EXPECT_TRUE(source.starts_with((fixture.dir / "m/xray_f00").string())) << rows[k];
    }
  }
}

TEST(Fronts, NothingIsWrittenThroughALink) {
  for (const Front& front : fronts()) {
    SCOPED_TRACE(front.name);
    Fixture fixture;
    const fs::path& dir = fixture.dir.path();
    write_file(dir / "victim.txt", "victim\n");
    if (!front.report.empty()) {
      // The report, which grows, refuses a link at its name.
      fs::create_symlink("victim.txt", dir / front.report);
      const auto before = tree(dir);
      expect_one_fatal_line(fixture.run(front, {}),
                            {"cannot open report file " + front.report + ": it is a symbolic link"});
      EXPECT_EQ(tree(dir), before);
      fs::remove(dir / front.report);
    }
    // Files written whole replace a link at their names, and the tables a
    // link to an earlier table of this program.
    std::vector<std::string> replaced;
    if (!front.whole_file.empty()) replaced.push_back(front.whole_file);
    if (front.tables) {
      write_file(dir / "earlier.tsv", "# Vardelin run summary: one row per clustered position\n");
      fs::create_symlink("earlier.tsv", dir / "summary.tsv");
    }
    for (const std::string& name : replaced) fs::create_symlink("victim.txt", dir / name);
    const RunResult result = fixture.run(front, {});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "victim.txt"), "victim\n");
    if (front.tables) {
      EXPECT_EQ(read_file(dir / "earlier.tsv"), "# Vardelin run summary: one row per clustered position\n");
      replaced.push_back("summary.tsv");
    }
    for (const std::string& name : replaced) {
      EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
      EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
    }
  }
}

// Holds the lock of folder as a run would, for as long as it lives.
class HeldLock {
public:
  explicit HeldLock(const fs::path& folder)
      : descriptor_(open((folder / ".vardelin.lock").c_str(), O_RDWR | O_CREAT, 0666)) {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(descriptor_, F_SETLK, &lock), 0);
  }
  ~HeldLock() { close(descriptor_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

private:
  int descriptor_;
};

TEST(Fronts, ARunIntoALockedFolderEndsAtOnceNamingTheFolderAndTheProcess) {
  for (const Front& front : fronts()) {
    SCOPED_TRACE(front.name);
    Fixture fixture;
    fs::create_directory(fixture.dir / "out");
    const HeldLock lock(fixture.dir / "out");
    const auto before = tree(fixture.dir.path());
    const RunResult result = fixture.run(front, {"--output_dir", "out"});
    EXPECT_EQ(result.err, "fatal: output folder out is in use by another run (process " + std::to_string(getpid()) +
                              "); wait until it ends, or choose another folder\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(split_lines(result.out).back(), "Setup Kelvora(uses for parsing pdbs and others)");
    EXPECT_EQ(tree(fixture.dir.path()), before);
  }
}

TEST(Fronts, AnEarlierRunIsKeptWhenTheRunCannotStart) {
  for (const Front& front : fronts()) {
    SCOPED_TRACE(front.name);
    Fixture fixture;
    ASSERT_EQ(fixture.run(front, {"--output_dir", "out"}).exit_status, 0);
    const auto before = tree(fixture.dir.path());
    ASSERT_FALSE(before.empty());
    // Three models cannot give four templates a position.
    const RunResult fewer_models =
        fixture.run(front, {"--output_dir", "out", "--overwrite", "1", "--number_of_fragment", "4"});
    expect_one_fatal_line(fewer_models, {"output folder out holds an earlier run, which is kept",
                                         "3 models take part in the clustering, fewer than the 4 templates"});
    EXPECT_EQ(tree(fixture.dir.path()), before);
    if (front.name == "Vardelin") {
      // The main program reads any selection value; one neither 1 nor 2 cannot complete.
      const RunResult selection =
          fixture.run(front, {"--output_dir", "out", "--overwrite", "1", "--cluster_selection_mode", "3"});
      expect_one_fatal_line(selection, {"which is kept", "--cluster_selection_mode 3 is neither 1 nor 2"});
      EXPECT_EQ(tree(fixture.dir.path()), before);
    }
    // A model that cannot be read.
    write_file(fixture.dir / "bad.txt",
               read_file(fixture.dir / "list.txt") + (fixture.dir / "none.pdb").string() + "\n");
    const RunResult unreadable = fixture.run(front, {"--output_dir", "out", "--overwrite", "1"}, {}, "bad.txt");
    expect_one_fatal_line(unreadable, {"cannot read model " + (fixture.dir / "none.pdb").string()});
    fs::remove(fixture.dir / "bad.txt");
    EXPECT_EQ(tree(fixture.dir.path()), before);
  }
}

TEST(Fronts, OverwriteRemovesOnlyFilesNamedLikeThisProgramsThatTheIndexLists) {
  for (const Front& front : fronts()) {
    if (!front.tables) continue;
    SCOPED_TRACE(front.name);
    Fixture fixture;
    const fs::path out = fixture.dir / "out";
    ASSERT_EQ(fixture.run(front, {"--output_dir", "out"}).exit_status, 0);
    ASSERT_FALSE(template_files(out).empty());
    write_file(out / "notes.txt", "mine\n");
    fs::create_directory(out / "kept_001_002.pdb");
    std::string index = read_file(out / "templates.tsv");
    for (const std::string name : {"notes.txt", "kept_001_002.pdb", "../list.txt"})
      index += name + "\txray_f000\tx.pdb\t1\t2\t61\t0\t3\t0.000\n";
    write_file(out / "templates.tsv", index);
    // A summary that names a file of the user's as the earlier report.
    std::string summary = read_file(out / "summary.tsv");
    const std::string report_line = "# --output_filename\t" + front.report + "\n";
    if (const auto at = summary.find(report_line); at != std::string::npos)
      summary.replace(at, report_line.size(), "# --output_filename\tnotes.txt\n");
    write_file(out / "summary.tsv", summary);

    const RunResult again = fixture.run(front, {"--output_dir", "out", "--overwrite", "1", "--seed", "2"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(read_file(out / "notes.txt"), "mine\n");
    EXPECT_TRUE(fs::is_directory(out / "kept_001_002.pdb"));
    EXPECT_TRUE(fs::exists(fixture.dir / "list.txt"));
    EXPECT_EQ(template_files(out), indexed_files(out / "templates.tsv"));
  }
}

TEST(Fronts, ASeedGivesTheSameTemplatesOnEveryFront) {
  for (const Front& front : fronts()) {
    SCOPED_TRACE(front.name);
    Fixture fixture;
    // One template of three windows a position, picked at random.
    const std::vector<std::string> options = {"--number_of_fragment", "1", "--seed", "7"};
    for (const std::string out : {"one", "two"}) {
      // The clock, which the picks read without a seed, reads another second for the second run.
      const std::time_t now = std::time(nullptr);
      while (out == "two" && std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::vector<std::string> into = options;
      into.insert(into.end(), {"--output_dir", out});
      ASSERT_EQ(fixture.run(front, into).exit_status, 0);
    }
    const auto written = [&](const std::string& out) {
      std::map<std::string, std::string> files;
      for (const auto& entry : fs::directory_iterator(fixture.dir / out)) {
        const std::string name = entry.path().filename().string();
        if (name != "summary.tsv" && name != "templates.tsv") files[name] = read_file(entry.path());
      }
      return files;
    };
    EXPECT_FALSE(written("one").empty());
    EXPECT_EQ(written("one"), written("two"));
  }
}

TEST(Fronts, ATableInTheWorkingFolderThatThisProgramDidNotWriteIsRefused) {
  for (const Front& front : fronts()) {
    if (!front.tables) continue;
    for (const std::string table : {"summary.tsv", "templates.tsv", "summary.svg"}) {
      SCOPED_TRACE(front.name + ": " + table);
      Fixture fixture;
      write_file(fixture.dir / table, "my own table\n");
      const auto before = tree(fixture.dir.path());
      const RunResult result = fixture.run(front, {});
      expect_one_fatal_line(result, {"./" + table + " was not written by this program"});
      EXPECT_EQ(tree(fixture.dir.path()), before);
    }
  }
}

TEST(Fronts, AFolderHoldingOnlyAnEarlierReportIsRefusedWithoutOverwrite) {
  for (const Front& front : fronts()) {
    const std::string earlier = front.report.empty() ? front.whole_file : front.report;
    SCOPED_TRACE(front.name + ": " + earlier);
    Fixture fixture;
    fs::create_directory(fixture.dir / "out");
    write_file(fixture.dir / "out" / earlier, "merged earlier\n");
    const auto before = tree(fixture.dir.path());
    const RunResult result = fixture.run(front, {"--output_dir", "out"});
    expect_one_fatal_line(result, {"output folder out holds the files of another run (" + earlier + ")"});
    EXPECT_EQ(tree(fixture.dir.path()), before);
  }
}

// A program started in dir without waiting for it, its output streams in
// files of dir.
class Started {
public:
  Started(const fs::path& program, std::vector<std::string> arguments, const fs::path& dir, const std::string& tag)
      : out_(dir / ("stdout." + tag)), err_(dir / ("stderr." + tag)) {
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  RunResult finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_), read_file(err_)};
    fs::remove(out_);
    fs::remove(err_);
    return result;
  }

private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

TEST(Fronts, OfTwoRunsStartedAtOnceIntoOneFolderOneRunsAndTheOtherIsRefused) {
  const Front& main = fronts().front();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Fixture fixture;
    // 53 positions, so that the runs overlap more often than not.
    const std::vector<std::string> arguments = fixture.arguments(main, {"--output_dir", "out", "--window_size", "17"});
    Started first(main.program, arguments, fixture.dir.path(), "first");
    Started second(main.program, arguments, fixture.dir.path(), "second");
    const RunResult results[] = {first.finish(), second.finish()};

    int completed = 0;
    for (const RunResult& result : results) {
      if (result.exit_status == 0) {
        ++completed;
        EXPECT_EQ(result.err, "");
        continue;
      }
      EXPECT_EQ(result.exit_status, 1);
      const bool locked = result.err.starts_with("fatal: output folder out is in use by another run (process ");
      const bool done = result.err.starts_with("fatal: output folder out holds the files of another run");
      EXPECT_TRUE(locked || done) << result.err;
      EXPECT_EQ(split_lines(result.err).size(), 1u) << result.err;
    }
    EXPECT_EQ(completed, 1);

    // One whole run: a report block and a summary row per position, the
    // templates the index lists and no other file.
    const fs::path out = fixture.dir / "out";
    std::size_t blocks = 0;
    for (const std::string& line : split_lines(read_file(out / "rsd_scores.out")))
      blocks += line.starts_with("clustering for residue: ");
    EXPECT_EQ(blocks, 53u);
    std::size_t rows = 0;
    for (const std::string& line : split_lines(read_file(out / "summary.tsv"))) rows += !line.starts_with("#");
    EXPECT_EQ(rows, 1u + 53u);
    const std::set<std::string> templates = template_files(out);
    EXPECT_EQ(templates.size(), 53u * 3u);
    EXPECT_EQ(templates, indexed_files(out / "templates.tsv"));
    std::set<std::string> others;
    for (const auto& entry : fs::directory_iterator(out)) others.insert(entry.path().filename().string());
    for (const std::string& name : templates) others.erase(name);
    EXPECT_EQ(others, (std::set<std::string>{"rsd_scores.out", "summary.svg", "summary.tsv", "templates.tsv"}));
  }
}

TEST(Fronts, TemporaryFilesOfAKilledRunAreRemovedByTheNextRunIntoTheFolder) {
  Fixture fixture;
  const fs::path out = fixture.dir / "out";
  fs::create_directory(out);
  // Left by processes that no longer run (a process id is never above the
  // system's limit), and one of this test, which still runs.
  const std::string ended = ".xray_f000_001_069.pdb.4194305.0.tmp";
  const std::string running = ".summary.tsv." + std::to_string(getpid()) + ".3.tmp";
  for (const std::string& name : {ended, running, std::string(".vardelin.lock")}) write_file(out / name, "left\n");
  const RunResult result = fixture.run(fronts().front(), {"--output_dir", "out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(fs::exists(out / ended));
  EXPECT_TRUE(fs::exists(out / running));
  EXPECT_FALSE(fs::exists(out / ".vardelin.lock"));
}

}  // namespace
