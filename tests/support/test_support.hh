#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// The repository and the built program.
std::filesystem::path source_dir();
std::filesystem::path executable();
std::filesystem::path tools_executable();

// The program of that name on PATH, empty when there is none.
std::filesystem::path program_on_path(const std::string& name);

// The folder of shared data sets (the build setting VARDELIN_SHARED_DATA).
// Raises std::runtime_error naming that setting when the folder is missing.
std::filesystem::path shared_data();
// The folder of one shared data set: the folder itself, or, for a set shipped
// as NAME.tar.xz, its copy unpacked once into the build tree.
std::filesystem::path data_set(const std::string& name);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Forks a child without a controlling terminal, standard input from
// /dev/null and both output streams captured, and runs child_body in it in
// working_dir; a body that returns ends the child with status 127.
RunResult run_captured(const std::filesystem::path& working_dir, const std::function<void()>& child_body);

// Runs a program with the given arguments in a working directory, standard
// input closed and both output streams captured to files (no terminal);
// before_exec, when given, runs in the child just before the program starts
// (to set a limit, or hand it a descriptor).
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& working_dir, const std::function<void()>& before_exec = {});

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
std::vector<std::string> split_lines(const std::string& text);

}  // namespace test_support

namespace test_support {

// Every regular file directly in dir: its name and its contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);
// A model list of every PDB file of a folder, in name order, written to list.
void write_model_list(const std::filesystem::path& list, const std::filesystem::path& models);

}  // namespace test_support
