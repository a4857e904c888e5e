/*
 * Writes the templates selected at all window positions into one fragment file. Two
 * FragmentManager objects are used: the first only supplies the file name, the second does the
 * work once the models are loaded.
 */
#include "tools/fragments.hh"

#include <exception>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>

#include "front/RoadChecks.hh"
#include "road/FragmentManager.hh"
#include "tools/RoadStart.hh"
#include "utility/io/output_file.hh"

namespace tools {

void fragment_library(const Command& command, std::ostream& out) {
  const RunOptions options = read_run_options(command.values);
  const unsigned long window = options.window_size;
  // start_road needs the name before the models are read, so the residue count is still unknown
  // and 0 stands in for it.
  const std::string name = FragmentManager(window, 0, options.settings).get_fragment_filename();
  const std::unique_ptr<RunSetup> setup = start_road(command, options, RunWrites{.whole_files = {name}});
  LoadedModels& loaded = setup->loaded();

  const unsigned long residues = loaded.profiles.size();
  if (residues < window) {
    throw RunRefusal("windows of " + std::to_string(window) + " residues do not fit into models of " +
                     std::to_string(residues) + " residues: no fragment to write");
  }
  setup->guard_inputs(TemplateNames(setup->paths().template_folder(), {}, std::set<std::string>{}));
  setup->replace_earlier_run(certain_failure(options.settings, setup->clustered_models()));

  const std::string path = setup->output_file(name);
  FragmentManager manager(window, residues, options.settings);
  try {
    utility::io::OutputFile file(path, utility::io::OutputFile::Opening::whole);
    manager.write_fragment_library(loaded.profiles, loaded.models, file);
    // Closed inside the try, so an error raised while closing is also reported with the path.
    file.close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write fragment file " + path + ": " + e.what());
  }
  // With 70 residues and a window of 9 this prints 62; the earlier check keeps the unsigned
  // subtraction from wrapping.
  out << "fragment file: " << path << " (" << residues - window + 1 << " positions)" << std::endl;
  out << "done!!!." << std::endl;
}

}  // namespace tools
