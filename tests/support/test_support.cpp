/*
 * Finds programs and data for the tests, handles their files, and runs code in child processes.
 * Program runs go through run(), which hands an exec step to run_captured(); that function forks,
 * redirects the standard streams to files in a TempDir and returns their text with the exit
 * status. File helpers raise an exception on failure, which ends the calling test.
 */
#include "support/test_support.hh"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::filesystem::path source_dir() { return VARDELIN_SOURCE_DIR; }
std::filesystem::path executable() { return VARDELIN_EXECUTABLE; }
std::filesystem::path tools_executable() { return VARDELIN_TOOLS_EXECUTABLE; }

// Walks the folders of PATH in order, as a shell would, and returns the first executable match, or
// an empty path when there is none.
std::filesystem::path program_on_path(const std::string& name) {
  std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0) return std::filesystem::path(folder) / name;
  return {};
}

std::filesystem::path shared_data() {
  const std::filesystem::path folder = VARDELIN_SHARED_DATA;
  if (!std::filesystem::is_directory(folder))
    throw std::runtime_error("shared data folder " + folder.string() +
                             " not found: set the CMake cache variable VARDELIN_SHARED_DATA to it");
  return folder;
}

// Prefers a folder already lying in the shared data, then a copy unpacked earlier, and only then
// unpacks the archive. Later calls reuse that copy.
std::filesystem::path data_set(const std::string& name) {
  const std::filesystem::path folder = shared_data() / name;
  if (std::filesystem::is_directory(folder)) return folder;
  const std::filesystem::path archive = shared_data() / (name + ".tar.xz");
  if (!std::filesystem::exists(archive))
    throw std::runtime_error("data set " + name + " not found in " + shared_data().string());

  // Tests run side by side: each unpacks into a folder of its own and the
  // first to finish renames it into place.
  const std::filesystem::path unpacked = std::filesystem::path(VARDELIN_UNPACKED_DATA) / name;
  if (std::filesystem::is_directory(unpacked)) return unpacked;
  std::filesystem::create_directories(unpacked.parent_path());
  // The process id keeps parallel tests apart. Staging lies next to the target so that the rename
  // stays within one file system and the finished folder appears in one step.
  const std::filesystem::path staging = unpacked.parent_path() / (name + ".unpacking." + std::to_string(getpid()));
  std::filesystem::remove_all(staging);
  std::filesystem::create_directories(staging);
  const std::string command = "tar -xJf '" + archive.string() + "' -C '" + staging.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot unpack " + archive.string());
  // The rename fails when another process has put its copy in place first. That is no error, so
  // the code is not looked at; whether the folder exists afterwards decides.
  std::error_code lost_race;
  std::filesystem::rename(staging / name, unpacked, lost_race);
  std::filesystem::remove_all(staging);
  if (!std::filesystem::is_directory(unpacked)) throw std::runtime_error("cannot unpack " + archive.string());
  return unpacked;
}

// The process id separates test processes and the counter separates objects within one. A folder
// left behind by an earlier process with the same id is cleared first.
TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("vardelin_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a failed removal, which in a destructor
  // would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives three.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

RunResult run_captured(const std::filesystem::path& working_dir, const std::function<void()>& child_body) {
  // Lives until the output has been read back. A child that ends through exec, exit or _exit does
  // not run this object's destructor, so the files stay for the parent.
  TempDir capture;
  const auto out_path = capture / "stdout";
  const auto err_path = capture / "stderr";
  // Nothing buffered in the parent may be written a second time by the child.
  std::cout.flush();
  std::fflush(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Detach from any terminal so the child sees what a batch job sees.
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves without running the exit handlers and buffers copied from the parent.
    if (in < 0 || out < 0 || err < 0 || chdir(working_dir.c_str()) != 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    child_body();
    // Reached only when child_body returns, which for run() means that execv failed; 127 is also
    // what shells report for a command not found.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  // A child ended by a signal has no exit status and is reported as -1, a value no normal exit
  // gives.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& working_dir, const std::function<void()>& before_exec) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, so they are taken only once it is complete: a vector that grows
  // moves its strings.
  for (auto& word : words) argv.push_back(word.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  return run_captured(working_dir, [&argv, &before_exec] {
    // Runs in the child, after the streams are redirected and the working directory is set, so
    // what it changes does not touch the test process.
    if (before_exec) before_exec();
    execv(argv[0], argv.data());
  });
}

}  // namespace test_support

namespace test_support {

// Looks at the top level only and keys each regular file by its bare name, so the results of two
// directories can be compared.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

void write_model_list(const std::filesystem::path& list, const std::filesystem::path& models) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(models)) {
    if (entry.path().extension() == ".pdb") paths.push_back(entry.path().string());
  }
  // Directory iteration has no fixed order; sorting makes the list the same on every run.
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  write_file(list, text);
}

}  // namespace test_support
