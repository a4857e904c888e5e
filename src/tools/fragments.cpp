/*
 * Loads the models as the main program does and has a FragmentManager write the selected templates
 * of all positions into one file. The output grows under a temporary name and takes its final name
 * only after a successful close. A command line that does not fit returns false before any output
 * file is opened.
 */
#include "tools/fragments.hh"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

#include "common/fatal.hh"
#include "driver/driver.hh"
#include "road/FragmentManager.hh"
#include "tools/road_command.hh"
#include "utility/io/pending_files.hh"

namespace tools {

bool fragment_library(std::span<const std::string> arguments, std::ostream& out) {
  MainCommandLine command_line(arguments);
  OptionMap options;
  // Parsed here only to test for the model list; load_run reads the same command line again for
  // itself.
  option_parser(command_line.argc(), command_line.argv(), options);
  if (options["--path_to_models"].empty()) return false;
  std::optional<LoadedRun> run = load_run(command_line.argc(), command_line.argv());
  if (!run) return false;

  const unsigned long window = run->options.window_size;
  const unsigned long residues = run->profiles.size();
  if (residues < window) {
    fatal_exit("windows of " + std::to_string(window) + " residues do not fit into models of " +
               std::to_string(residues) + " residues: no fragment to write");
  }
  FragmentManager manager(window, residues, run->options.settings);

  // Written under a name of its own and renamed once complete, so that a
  // fragment file of this name is always a whole library.
  const std::string name = manager.get_fragment_filename();
  // The partial file lies beside the final one, so the rename stays within one folder.
  const std::string partial = name + ".part";
  utility::io::PendingFile pending(partial);
  std::ofstream file(partial, std::ios::out | std::ios::trunc);
  pending.created();
  if (!file) fatal_exit("cannot open fragment file " + partial);
  manager.write_fragment_library(run->profiles, run->models, file);
  // Close before testing the stream, since buffered data may fail to reach the disk only now.
  file.close();
  if (!file) fatal_exit("cannot write fragment file " + partial);
  std::error_code error;
  std::filesystem::rename(partial, name, error);
  if (error) fatal_exit("cannot rename " + partial + " to " + name + ": " + error.message());

  // The count cannot wrap because shorter models were refused above: 20 residues with windows of 9
  // give 12 positions.
  out << "fragment file: " << name << " (" << residues - window + 1 << " positions)" << std::endl;
  out << "done!!!." << std::endl;
  return true;
}

}  // namespace tools
