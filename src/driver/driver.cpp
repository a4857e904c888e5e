/*
 * Takes the program from its command line to its exit status. run answers help and version first,
 * then starts the platform, checks the options and hands run_main_road the loop that clusters the
 * positions. With VARDELIN_MPI, ranks that do not write turn off into serve_positions, while the
 * writing rank goes on with a loop that calls the MpiRun. Failures of the command line go through
 * refuse, which prints the usage text before fatal_exit; later ones call fatal_exit directly.
 */
#include "driver/driver.hh"

#include <chrono>
#include <exception>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/Interrupts.hh"
#include "common/Timings.hh"
#include "common/fatal.hh"
#include "front/CommandLine.hh"
#include "front/MainRoad.hh"
#include "front/PlatformStart.hh"
#include "front/RunOptions.hh"
#include "kernels/WithinRadius.hh"
#include "startup/FileIO.hh"
#ifdef VARDELIN_MPI
#include "common/Workers.hh"
#include "front/RunSetup.hh"
#include "mpi/MpiRun.hh"
#endif

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

// The usage text on standard output, then the reason on standard error;
// ends the process with status 1.
[[noreturn]] void refuse(const std::string& reason) {
  write_usage_text(std::cout);
  fatal_exit(reason);
}

// Why the pairs of a command line cannot be used before the platform is
// started: none at all, or a key left without a value.
std::optional<std::string> unusable_pairs(const MainCommandLine& command_line) {
  // Looked at before the empty pairs, so a command line holding just a key without a value is told
  // about that key. A key find_option does not know gets the message without the requirement.
  if (!command_line.unpaired_key.empty()) {
    const OptionRow* row = find_option(Front::main, command_line.unpaired_key);
    return command_line.unpaired_key + " has no value" + (row ? ": it must be " + requirement(*row) : "");
  }
  if (command_line.pairs.empty()) {
    return command_line.flags.empty() ? "-r and --path_to_models are missing: both must be given"
                                      : "--path_to_models is missing: it must be given, a file";
  }
  return std::nullopt;
}

// The platform started from the command line; the flags file it cannot read
// ends the process.
Kelvora started_platform(const MainCommandLine& command_line) {
  try {
    return start_platform(command_line.arguments);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
}

const char* const missing_flags = "-r is missing: it must be given, @ and the flags file";

#ifdef VARDELIN_MPI
// A rank other than 0: its start-up silent, its failures held for rank 0;
// then the positions rank 0 hands it.
int serve_positions(MpiRun& mpi, const MainCommandLine& command_line) {
  // The same steps as in run, but each failure goes to fail_start_up instead of to the usage text
  // or standard error.
  mpi.begin_start_up();
  if (unusable_pairs(command_line)) mpi.fail_start_up("its command line is not usable");
  std::optional<RunOptions> options;
  std::optional<LoadedModels> loaded;
  try {
    // Makes fatal_exit throw CapturedFatal, also when started_platform calls it. That type is no
    // std::exception, hence the handler of its own below. Unwinding ends the capture before either
    // handler runs.
    const FatalCapture capture;
    say("Setup Kelvora(uses for parsing pdbs and others)");
    if (started_platform(command_line).get_init() == 0) mpi.fail_start_up(missing_flags);
    options = read_run_options(read_main_options(command_line).values);
    // Set before load_models, as the worker count has to be in place before any parallel work
    // starts.
    set_worker_count(options->threads);
    loaded = load_models(options->path_to_models);
  } catch (const CapturedFatal& failure) {
    mpi.fail_start_up(failure.report);
  } catch (const std::exception& e) {
    mpi.fail_start_up(e.what());
  }
  // Both optionals are filled only when the try block ran to its end, so this point relies on
  // fail_start_up not returning.
  const FragmentManager manager(options->window_size, loaded->profiles.size(), options->settings);
  mpi.serve_positions(manager, loaded->profiles, loaded->models);
  return 0;
}
#endif

}  // namespace

void write_usage_text(std::ostream& out) {
  const auto line = [&out](const char* text) { out << text << std::endl; };
  line("Usage:");
  line("  Vardelin -r @flags --path_to_models path to file");
  line("   -r flags contains kelvora dependencies (set -database to Kelvora database path).");
  line("   --path_to_models         path to file that contains list of models with full path.");
  line("   optional (use default value)");
  line("   --window_size            (default 17).");
  line("   --path_to_native         path to the native structure for testing only (compute RMSD).");
  line("   --number_of_fragment     (default 200)");
  line("   --fragment_per_cluster   (default 10)");
  line("   --cluster_radius         (default 1.0)");
}

void write_help(std::ostream& out) {
  write_usage_text(out);
  out << "\nOptions (pairs of key and value, or --key=value; an empty value counts as absent):\n";
  write_option_help(Front::main, out);
  // setw lasts for one item and is repeated for each row, while std::left stays set on the stream
  // until std::right at the end undoes it.
  out << "  " << std::left << std::setw(47) << "-h, --help"
      << "this text\n";
  out << "  " << std::left << std::setw(47) << "--version"
      << "the version\n";
  out << std::right << std::flush;
}

std::string version_text() {
  return std::string("Vardelin ") + VARDELIN_VERSION +
         "\nRMSD kernel path: " + WithinRadius::name_of(WithinRadius::chosen_path());
}

int run(int argc, char** argv) {
  // Taken before anything else, so that the total of the timings includes start-up, which then
  // shows up under "rest".
  const auto started = std::chrono::steady_clock::now();
  const MainCommandLine command_line = pair_main_arguments(argc, argv);
  // Help wins when both flags are given, and either one returns before MPI or the platform is
  // started.
  if (command_line.help) {
    write_help(std::cout);
    return 0;
  }
  if (command_line.version) {
    try {
      say(version_text());
    } catch (const UnavailablePath& e) {
      fatal_exit(e.what());
    }
    return 0;
  }
  remove_pending_files_on_interrupt();
#ifdef VARDELIN_MPI
  const std::unique_ptr<MpiRun> mpi = MpiRun::start();
  // A null mpi goes on below as a run in one process, with cluster_positions as its loop.
  if (mpi && !mpi->writes()) return serve_positions(*mpi, command_line);
#endif
  // Comes after the other ranks have left, so only the writing rank prints the usage text;
  // serve_positions makes the same check for its own rank.
  if (const auto reason = unusable_pairs(command_line)) refuse(*reason);

  say("Setup Kelvora(uses for parsing pdbs and others)");
  const Kelvora platform = started_platform(command_line);
  if (platform.get_init() == 0) refuse(missing_flags);
  std::optional<MainOptions> options;
  try {
    options.emplace(read_main_options(command_line));
    // The result is dropped: the call is there so that a value it rejects with OptionError is
    // refused with the usage text before run_main_road starts.
    read_run_options(options->values);
  } catch (const OptionError& e) {
    refuse(e.what());
  }
  // Printed after both reads have succeeded, so a refused command line shows its reason without
  // these warnings.
  for (const std::string& warning : options->warnings) say(warning);

  PositionLoop loop = cluster_positions;
#ifdef VARDELIN_MPI
  if (mpi) {
    // Holds mpi by reference, so the loop must not be called after run returns.
    loop = [&mpi](FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                  std::ostream& out, const std::string& report_path, const PositionRange& slice) {
      mpi->cluster_positions(manager, profiles, models, out, report_path, slice);
    };
  }
#endif
  try {
    run_main_road(options->values, command_line.flags, loop);
  } catch (const ListFileError& e) {
    FileIO::exit_unreadable_list(e);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }

  say("done!!!.");
  // Goes to standard error, which keeps the timings out of the run's standard output.
  if (options->values.flag("--timings"))
    write_timings(std::cerr, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
