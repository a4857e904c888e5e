/*
 * Brings a road subcommand to the point where its models are loaded, and reads the native
 * structure some of them compare with. Required options are checked before the platform starts, so
 * an incomplete command line stops before any set-up is made.
 */
#include "tools/RoadStart.hh"

#include <exception>
#include <iostream>
#include <vector>

#include "front/PlatformStart.hh"
#include "front/RoadChecks.hh"
#include "startup/FileIO.hh"

namespace tools {

std::unique_ptr<RunSetup> start_road(const Command& command, const RunOptions& options, RunWrites writes) {
  command.values.check_required();
  const std::string flags = command.values.text("-r").value_or("");
  std::cout << "Setup Kelvora(uses for parsing pdbs and others)" << std::endl;
  start_platform({"vardelin-tools", "-r", flags});
  auto setup = std::make_unique<RunSetup>(options, std::move(writes), flags);
  setup->load_models();
  return setup;
}

core::pose::Pose read_native(const std::string& path, std::size_t residues) {
  core::pose::Pose native;
  try {
    FileIO().read_standard_pose(native, path);
  } catch (const std::exception& e) {
    // Rethrown as RunRefusal, so an unreadable file and a wrong residue count reach the caller as
    // one type.
    throw RunRefusal("cannot read native structure " + path + ": " + e.what());
  }
  if (native.total_residue() != residues) {
    throw RunRefusal("native structure " + path + " has " + std::to_string(native.total_residue()) +
                     " residues, the models " + std::to_string(residues) + ".");
  }
  return native;
}

}  // namespace tools
