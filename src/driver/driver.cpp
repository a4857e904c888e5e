#include "driver/driver.hh"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "common/Timings.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "road/FragmentManager.hh"
#include "startup/FileIO.hh"
#include "startup/Kelvora.hh"

namespace {

// The value of key when it is present and not empty.
std::optional<std::string> value_of(const OptionMap& options, const std::string& key) {
  const auto found = options.find(key);
  if (found == options.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// Base-10 integer as the C library reads it (leading blanks, sign, digits;
// 0 for text that is not a number), taken to 32 bits.
std::int32_t integer_option(const OptionMap& options, const std::string& key, std::int32_t fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  return static_cast<std::int32_t>(std::strtoll(value->c_str(), nullptr, 10));
}

// A thread count: the whole text a decimal number of at least 1.
std::optional<unsigned> thread_option(const OptionMap& options, const std::string& key, unsigned fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  unsigned count = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, count);
  if (error != std::errc() || stop != end || count == 0) return std::nullopt;
  return count;
}

void say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

std::string text_option(const OptionMap& options, const std::string& key, const std::string& fallback) {
  return value_of(options, key).value_or(fallback);
}

float real_option(const OptionMap& options, const std::string& key, float fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  return static_cast<float>(std::strtod(value->c_str(), nullptr));
}

void option_parser(int argc, char** argv, OptionMap& options) {
  for (int key = 1; key + 1 < argc; key += 2) {
    if (std::string(argv[key]) == "-r") continue;
    options[argv[key]] = argv[key + 1];
  }
}

void usage() {
  say("Usage:");
  say("  Vardelin -r @flags --path_to_models path to file");
  say("   -r flags contains kelvora dependencies (set -database to Kelvora database path).");
  say("   --path_to_models         path to file that contains list of models with full path.");
  say("   optional (use default value)");
  say("   --window_size            (default 17).");
  say("   --path_to_native         path to the native structure for testing only (compute RMSD).");
  say("   --number_of_fragment     (default 200)");
  say("   --fragment_per_cluster   (default 10)");
  say("   --cluster_radius         (default 1.0)");
  std::exit(1);
}

std::optional<RunOptions> read_run_options(const OptionMap& options) {
  RunOptions run_options;
  run_options.path_to_models = text_option(options, "--path_to_models", "");
  const std::int32_t window_size = integer_option(options, "--window_size", 17);
  run_options.output_filename = text_option(options, "--output_filename", "rsd_scores.out");
  ClusteringSettings& settings = run_options.settings;
  settings.cluster_selection_mode =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(integer_option(options, "--cluster_selection_mode", 1)));
  settings.proportion =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(integer_option(options, "--proportion", 1)));
  const std::int32_t number_of_fragment = integer_option(options, "--number_of_fragment", 200);
  const std::int32_t fragment_per_cluster = integer_option(options, "--fragment_per_cluster", 10);
  settings.cluster_radius = real_option(options, "--cluster_radius", 1.0f);
  const std::optional<unsigned> threads = thread_option(options, "--threads", available_cores());

  if (window_size <= 0 || number_of_fragment < 0 || fragment_per_cluster < 0 || !threads) return std::nullopt;
  run_options.threads = *threads;
  run_options.window_size = static_cast<unsigned long>(window_size);
  settings.set_selection_number(static_cast<unsigned long>(number_of_fragment),
                                static_cast<unsigned long>(fragment_per_cluster),
                                static_cast<unsigned long>(number_of_fragment));
  return run_options;
}

std::vector<char*> without_timings_switch(int argc, char** argv, bool& found) {
  found = false;
  std::vector<char*> arguments;
  if (argc > 0) arguments.push_back(argv[0]);
  for (int k = 1; k < argc;) {
    if (std::string(argv[k]) == "--timings") {
      found = true;
      ++k;
      continue;
    }
    arguments.push_back(argv[k++]);
    if (k < argc) arguments.push_back(argv[k++]);
  }
  arguments.push_back(nullptr);
  return arguments;
}

std::optional<LoadedRun> load_run(int argc, char** argv) {
  OptionMap options;
  option_parser(argc, argv, options);
  // A key left without a value makes every pairing after it doubtful.
  const bool unpaired_argument = argc > 1 && (argc - 1) % 2 != 0;
  if (options.empty() || unpaired_argument) return std::nullopt;

  say("Setup Kelvora(uses for parsing pdbs and others)");
  Kelvora platform;
  try {
    platform = kelvora_option_wrapper(argc, argv);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  if (platform.get_init() == 0) return std::nullopt;

  std::optional<RunOptions> run_options = read_run_options(options);
  if (!run_options) return std::nullopt;

  set_worker_count(run_options->threads);

  say("reading denovo models...");
  LoadedRun loaded{std::move(*run_options), {}, {}};
  const PhaseTimer loading(Phase::loading);
  FileIO().read_poses_no_stout(loaded.options.path_to_models, loaded.models, loaded.profiles);
  return loaded;
}

int run(int argc_with_switches, char** argv_with_switches) {
  const auto started = std::chrono::steady_clock::now();
  bool timings = false;
  std::vector<char*> arguments = without_timings_switch(argc_with_switches, argv_with_switches, timings);
  const int argc = static_cast<int>(arguments.size()) - 1;
  char** argv = arguments.data();

  std::optional<LoadedRun> loaded = load_run(argc, argv);
  if (!loaded) usage();
  const RunOptions& run_options = loaded->options;

  FragmentManager manager(run_options.window_size, loaded->profiles.size(), run_options.settings);

  const std::string& report_name = run_options.output_filename;
  std::ofstream report(report_name, std::ios::out | std::ios::trunc);
  if (!report) fatal_exit("cannot open report file " + report_name);
  manager.do_clustering(loaded->profiles, loaded->models, report);
  report.close();
  if (!report) fatal_exit("cannot write report file " + report_name);

  say("done!!!.");
  if (timings)
    write_timings(std::cerr, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
