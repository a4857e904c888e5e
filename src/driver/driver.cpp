#include "driver/driver.hh"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "assessment/Assessment.hh"
#include "common/Interrupts.hh"
#include "common/Timings.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "kernels/WithinRadius.hh"
#include "output/RunInputs.hh"
#include "output/RunOutput.hh"
#include "road/FragmentManager.hh"
#include "slices/SliceRecord.hh"
#include "startup/FileIO.hh"
#include "startup/Kelvora.hh"
#ifdef VARDELIN_MPI
#include "mpi/MpiRun.hh"
#endif

namespace {

// The value of key when it is present and not empty.
std::optional<std::string> value_of(const OptionMap& options, const std::string& key) {
  const auto found = options.find(key);
  if (found == options.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// Base-10 integer as the C library reads it (leading blanks, sign, digits;
// 0 for text that is not a number); none when it does not fit 32 bits, so
// that a value never wraps.
std::optional<std::int32_t> integer_option(const OptionMap& options, const std::string& key, std::int32_t fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  errno = 0;
  const long long number = std::strtoll(value->c_str(), nullptr, 10);
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

// A 32-bit option widened to the unsigned 64 bits of the settings.
std::uint64_t widened(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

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

// A whole decimal number from 0 to max: the whole text digits only.
template <class Unsigned>
std::optional<Unsigned> whole_number(const std::string& text, Unsigned max) {
  Unsigned number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end || number > max) return std::nullopt;
  return number;
}

void say(const std::string& line) { std::cout << line << std::endl; }

// A position of a slice: the whole text a decimal number of at least 1.
std::optional<unsigned long> position_option(const OptionMap& options, const std::string& key, unsigned long fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  const std::optional<unsigned long> position = whole_number<unsigned long>(*value, ULONG_MAX);
  if (!position || *position == 0) return std::nullopt;
  return position;
}

// The positions the loop clusters when given all of them; first after last
// when there is none.
PositionRange clustered_positions(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles) {
  const std::vector<unsigned long> visited = manager.visited_positions(profiles, PositionRange{});
  if (visited.empty()) return {1, 0};
  return {profiles[visited.front()].get_rsd_pos(), profiles[visited.back()].get_rsd_pos()};
}

std::string range_text(const PositionRange& range) {
  if (range.last < range.first) return "none";
  return std::to_string(range.first) + ".." + std::to_string(range.last);
}

}  // namespace

std::string text_option(const OptionMap& options, const std::string& key, const std::string& fallback) {
  return value_of(options, key).value_or(fallback);
}

float real_option(const OptionMap& options, const std::string& key, float fallback) {
  const auto value = value_of(options, key);
  if (!value) return fallback;
  return static_cast<float>(std::strtod(value->c_str(), nullptr));
}

namespace {

// One option of the command line as --help shows it.
struct OptionHelp {
  const char* key;
  const char* value;
  const char* default_value;
  const char* meaning;
  // Read from the option map (not "-r", not a switch).
  bool paired = true;
};

const std::vector<OptionHelp>& option_help() {
  static const std::vector<OptionHelp> table = {
      {"-r", "@FLAGS", "(required)", "flags file of the modelling platform layer", false},
      {"--path_to_models", "FILE", "(required)", "model list: one PDB path per line"},
      {"--window_size", "N", "17", "residues per fragment window, at least 1"},
      {"--output_filename", "NAME", "rsd_scores.out", "name of the cluster report"},
      {"--cluster_selection_mode", "N", "1", "picking within a cluster: 1 at random, 2 nearest to the centre first"},
      {"--proportion", "N", "1", "division among the clusters: 1 by cluster size, 2 an equal share each"},
      {"--number_of_fragment", "N", "200", "templates per position; also the least number of models"},
      {"--fragment_per_cluster", "N", "10",
       "equal division: templates per cluster; by size: the least number of clusters drawn from"},
      {"--cluster_radius", "R", "1.0", "CA-RMSD radius of the clustering, a finite number of at least 0"},
      {"--selection", "clusters|consensus", "clusters",
       "clusters: the division and picking above; consensus: the windows nearest the consensus, sizeable clusters "
       "keeping their share"},
      {"--path_to_native", "FILE", "none",
       "native structure: assessment.tsv and rmsd_to_native in templates.tsv; the report and templates stay as they "
       "are"},
      {"--assess_thresholds", "X,Y,...", "1,1.5,2", "CA-RMSD thresholds (in A) of the assessment against the native"},
      {"--threads", "N", "all cores", "threads that read models, cut windows, compute RMSDs and write templates"},
      {"--seed", "N", "the clock",
       "seed of the random picks, 0 to 18446744073709551615: a seed gives the same templates"},
      {"--output_dir", "DIR", "working folder",
       "folder (created if missing) of the report, templates, summary.tsv, templates.tsv and summary.svg"},
      {"--overwrite", "0|1", "0", "1: a run into an output folder holding another run removes that run's files first"},
      {"--first_position", "N", "1", "first position of a slice run, whose report vardelin-tools merge joins"},
      {"--last_position", "N", "the last", "last position of a slice run; past the last position means the last"},
      {"--timings", "", "off", "switch without a value: wall time of the phases on standard error at the end", false},
  };
  return table;
}

// Levenshtein distance.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string text_of(float value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string selection_name(TemplateSelection selection) {
  return selection == TemplateSelection::consensus ? "consensus" : "clusters";
}

// The options of a run after defaulting, for the summary's header block;
// not the threads, which change nothing the run writes.
std::vector<std::pair<std::string, std::string>> option_values(const RunOptions& run) {
  const ClusteringSettings& settings = run.settings;
  return {{"--path_to_models", run.path_to_models},
          {"--window_size", std::to_string(run.window_size)},
          {"--output_filename", run.output_filename},
          {"--cluster_selection_mode", std::to_string(settings.cluster_selection_mode)},
          {"--proportion", std::to_string(settings.proportion)},
          {"--number_of_fragment", std::to_string(settings.number_of_fragment)},
          {"--fragment_per_cluster", std::to_string(settings.fragment_per_cluster)},
          {"--cluster_radius", text_of(settings.cluster_radius)},
          {"--seed", settings.seed ? std::to_string(*settings.seed) : ""},
          {"--selection", selection_name(settings.selection)},
          {"--path_to_native", run.path_to_native},
          {"--assess_thresholds", thresholds_text(run.assess_thresholds)},
          {"--output_dir", run.output_dir},
          {"--overwrite", run.overwrite ? "1" : "0"}};
}

// The model list's paths by model name, the last of a name winning as in the
// loading.
std::map<std::string, std::string> source_files(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> files;
  for (const std::string& path : paths) {
    std::string name;
    FileIO().parse_file_path(path, name);
    files[name] = path;
  }
  return files;
}

// The files the run reads: the flags file (the argument after the first
// "-r", without its "@"), the model list and its models.
RunInputs run_inputs(int argc, char** argv, const std::string& list, const std::vector<std::string>& model_paths,
                     const std::string& native) {
  RunInputs inputs;
  if (!native.empty()) inputs.add(native, "the native structure " + native);
  for (int k = 0; k + 1 < argc; ++k) {
    if (std::string(argv[k]) != "-r") continue;
    const std::string flags = argv[k + 1];
    const std::string path = flags.starts_with('@') ? flags.substr(1) : flags;
    inputs.add(path, "the flags file " + path);
    break;
  }
  inputs.add(list, "the model list " + list);
  for (std::size_t k = 0; k < model_paths.size(); ++k)
    inputs.add(model_paths[k],
               "the model file " + model_paths[k] + " (line " + std::to_string(k + 1) + " of " + list + ")");
  return inputs;
}

// The template files of the positions in the slice: every model's name with
// each position's suffix, in the template folder.
TemplateNames template_names(const RunOutput& output, const PoseMap& models, const FragmentManager& manager,
                             const std::vector<ResidueProfile>& profiles, const PositionRange& slice) {
  std::set<std::string> names;
  for (const auto& entry : models) names.insert(entry.first);
  std::set<std::string> suffixes;
  for (const unsigned long index : manager.visited_positions(profiles, slice)) {
    const auto position = static_cast<long>(profiles[index].get_rsd_pos());
    suffixes.insert(pad3(position) + "_" + pad3(position + static_cast<long>(profiles.size()) - 1));
  }
  return TemplateNames(output.paths().template_folder(), std::move(names), std::move(suffixes));
}

// Stops the run when it would write or remove a file it reads, or write its
// report over one of its templates.
void keep_inputs(const RunInputs& inputs, const RunOutput& output, const TemplateNames& templates,
                 const std::string& slice_record) {
  const std::string report = output.paths().report();
  for (const std::string& file : output.written_files())
    inputs.check_not(file, file == report ? "the report" : "the run's file", "overwritten");
  if (!slice_record.empty()) inputs.check_not(slice_record, "the slice record", "overwritten");
  for (const auto& file : output.removed_files()) inputs.check_not(file, "the earlier run's file", "removed");
  if (templates.contains(report))
    throw InputOverwrite("the report " + report +
                         " has the name of a template file this run writes; choose another --output_filename");
  inputs.check_templates(templates);
}

}  // namespace

void option_parser(int argc, char** argv, OptionMap& options) {
  for (int key = 1; key + 1 < argc; key += 2) {
    if (std::string(argv[key]) == "-r") continue;
    options[argv[key]] = argv[key + 1];
  }
}

namespace {

void write_usage_text(std::ostream& out) {
  const auto say = [&out](const char* line) { out << line << std::endl; };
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
}

}  // namespace

void usage() {
  write_usage_text(std::cout);
  std::exit(1);
}

void write_help(std::ostream& out) {
  write_usage_text(out);
  out << "\nOptions (pairs of key and value; an empty value counts as absent):\n";
  for (const OptionHelp& option : option_help()) {
    const std::string key = std::string(option.key) + (*option.value ? " " : "") + option.value;
    out << "  " << std::left << std::setw(30) << key << std::setw(17) << option.default_value << option.meaning << '\n';
  }
  out << "  " << std::left << std::setw(47) << "--help"
      << "this text (as the only argument)\n";
  out << "  " << std::left << std::setw(47) << "--version"
      << "the version (as the only argument)\n";
  out << std::right << std::flush;
}

std::string version_text() {
  return std::string("Vardelin ") + VARDELIN_VERSION +
         "\nRMSD kernel path: " + WithinRadius::name_of(WithinRadius::chosen_path());
}

const std::vector<std::string>& known_option_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> paired;
    for (const OptionHelp& option : option_help()) {
      if (option.paired) paired.push_back(option.key);
    }
    return paired;
  }();
  return keys;
}

std::string nearest_option_key(const std::string& key) {
  std::string typed = key;
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string name = typed.substr(std::min(typed.find_first_not_of('-'), typed.size()));
  const std::vector<std::string>& keys = known_option_keys();
  // A key that holds the typed name ("--radius" in "--cluster_radius"),
  // else the one fewest edits away.
  if (name.size() >= 3) {
    for (const std::string& known : keys) {
      if (known.find(name) != std::string::npos && known != typed) return known;
    }
  }
  return *std::min_element(keys.begin(), keys.end(), [&typed](const std::string& a, const std::string& b) {
    return edit_distance(typed, a) < edit_distance(typed, b);
  });
}

std::vector<std::string> unknown_option_warnings(const OptionMap& options) {
  const std::vector<std::string>& keys = known_option_keys();
  std::vector<std::string> warnings;
  for (const auto& entry : options) {
    const std::string& key = entry.first;
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    warnings.push_back("  warning: unknown option " + key + " is ignored; did you mean " + nearest_option_key(key) +
                       "?");
  }
  return warnings;
}

std::optional<RunOptions> read_run_options(const OptionMap& options) {
  RunOptions run_options;
  run_options.path_to_models = text_option(options, "--path_to_models", "");
  const std::optional<std::int32_t> window_size = integer_option(options, "--window_size", 17);
  run_options.output_filename = text_option(options, "--output_filename", "rsd_scores.out");
  ClusteringSettings& settings = run_options.settings;
  const std::optional<std::int32_t> selection_mode = integer_option(options, "--cluster_selection_mode", 1);
  const std::optional<std::int32_t> proportion = integer_option(options, "--proportion", 1);
  const std::optional<std::int32_t> number_of_fragment = integer_option(options, "--number_of_fragment", 200);
  const std::optional<std::int32_t> fragment_per_cluster = integer_option(options, "--fragment_per_cluster", 10);
  settings.cluster_radius = real_option(options, "--cluster_radius", 1.0f);
  const std::optional<unsigned> threads = thread_option(options, "--threads", available_cores());
  run_options.output_dir = text_option(options, "--output_dir", "");

  if (!window_size || !selection_mode || !proportion || !number_of_fragment || !fragment_per_cluster || !threads)
    return std::nullopt;
  settings.cluster_selection_mode = widened(*selection_mode);
  settings.proportion = widened(*proportion);
  if (*window_size <= 0 || *number_of_fragment < 0 || *fragment_per_cluster < 0) return std::nullopt;
  if (!std::isfinite(settings.cluster_radius) || settings.cluster_radius < 0) return std::nullopt;
  if (const auto seed = value_of(options, "--seed")) {
    settings.seed = whole_number<std::uint64_t>(*seed, UINT64_MAX);
    if (!settings.seed) return std::nullopt;
  }
  if (const auto selection = value_of(options, "--selection")) {
    if (*selection == "consensus") {
      settings.selection = TemplateSelection::consensus;
    } else if (*selection != "clusters") {
      return std::nullopt;
    }
  }
  run_options.path_to_native = text_option(options, "--path_to_native", "");
  if (const auto thresholds = value_of(options, "--assess_thresholds")) {
    const auto read = parse_thresholds(*thresholds);
    if (!read) return std::nullopt;
    run_options.assess_thresholds = *read;
  }
  if (const auto overwrite = value_of(options, "--overwrite")) {
    const auto value = whole_number<unsigned>(*overwrite, 1);
    if (!value) return std::nullopt;
    run_options.overwrite = *value == 1;
  }
  const PositionRange all;
  const std::optional<unsigned long> first = position_option(options, "--first_position", all.first);
  const std::optional<unsigned long> last = position_option(options, "--last_position", all.last);
  if (!first || !last || *first > *last) return std::nullopt;
  run_options.positions = {*first, *last};
  run_options.slice = value_of(options, "--first_position") || value_of(options, "--last_position");
  run_options.threads = *threads;
  run_options.window_size = static_cast<unsigned long>(*window_size);
  settings.set_selection_number(static_cast<unsigned long>(*number_of_fragment),
                                static_cast<unsigned long>(*fragment_per_cluster),
                                static_cast<unsigned long>(*number_of_fragment));
  return run_options;
}

std::vector<std::pair<std::string, std::string>> output_options(const RunOptions& options) {
  const ClusteringSettings& settings = options.settings;
  char radius[32];
  std::snprintf(radius, sizeof radius, "%.9g", static_cast<double>(settings.cluster_radius));
  std::vector<std::pair<std::string, std::string>> values = {
      {"--window_size", std::to_string(options.window_size)},
      {"--cluster_selection_mode", std::to_string(settings.cluster_selection_mode)},
      {"--proportion", std::to_string(settings.proportion)},
      {"--number_of_fragment", std::to_string(settings.number_of_fragment)},
      {"--fragment_per_cluster", std::to_string(settings.fragment_per_cluster)},
      {"--cluster_radius", radius},
      {"--seed", settings.seed ? std::to_string(*settings.seed) : "clock"}};
  // Slices of the default selection keep the record they always had.
  if (settings.selection != TemplateSelection::clusters)
    values.emplace_back("--selection", selection_name(settings.selection));
  return values;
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

std::optional<LoadedRun> load_run(int argc, char** argv,
                                  const std::function<void(const OptionMap&, const RunOptions&)>& before_loading) {
  OptionMap options;
  option_parser(argc, argv, options);
  // A key left without a value makes every pairing after it doubtful.
  const bool unpaired_argument = argc > 1 && (argc - 1) % 2 != 0;
  if (options.empty() || unpaired_argument) return std::nullopt;
  // A kernel path forced but not available ends the run before it starts.
  try {
    WithinRadius::chosen_path();
  } catch (const UnavailablePath& e) {
    fatal_exit(e.what());
  }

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
  if (before_loading) before_loading(options, *run_options);

  say("reading denovo models...");
  LoadedRun loaded{std::move(*run_options), {}, {}};
  const PhaseTimer loading(Phase::loading);
  FileIO().read_poses_no_stout(loaded.options.path_to_models, loaded.models, loaded.profiles);
  if (loaded.models.empty()) fatal_exit("the model list " + loaded.options.path_to_models + " names no model");
  return loaded;
}

#ifdef VARDELIN_MPI
namespace {

// A rank other than 0: its start-up silent, its failures held for rank 0;
// then the positions rank 0 hands it.
int serve_positions(MpiRun& mpi, int argc, char** argv) {
  mpi.begin_start_up();
  std::optional<LoadedRun> loaded;
  try {
    const FatalCapture capture;
    loaded = load_run(argc, argv);
  } catch (const CapturedFatal& failure) {
    mpi.fail_start_up(failure.report);
  }
  if (!loaded) mpi.fail_start_up("its command line is not usable");
  const FragmentManager manager(loaded->options.window_size, loaded->profiles.size(), loaded->options.settings);
  mpi.serve_positions(manager, loaded->profiles, loaded->models);
  return 0;
}

}  // namespace
#endif

namespace {

// Runs step; a failure it raises ends the process with its text.
void or_fatal(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
}

// The positions the models give, refused when there is none.
PositionRange all_positions_of(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles,
                               unsigned long window) {
  const PositionRange all = clustered_positions(manager, profiles);
  if (all.last < all.first) {
    fatal_exit("no position to cluster: windows of " + std::to_string(window) + " residues are longer than the " +
               std::to_string(profiles.size()) + " residues of the models");
  }
  return all;
}

// The positions this run clusters: all of them, or those of its slice that
// the models give, refused when the slice starts after the last.
PositionRange slice_of(const RunOptions& options, const PositionRange& all) {
  PositionRange slice = options.positions;
  if (!options.slice) return slice;
  if (slice.first > all.last) {
    fatal_exit("no position in the slice " + std::to_string(slice.first) + ".." + std::to_string(slice.last) +
               ": the models give positions " + range_text(all));
  }
  slice.last = std::min(slice.last, all.last);
  return slice;
}

RunFacts run_facts(const LoadedRun& loaded, std::size_t clustered_models, std::size_t models_listed) {
  RunFacts facts;
  facts.version = VARDELIN_VERSION;
  facts.seed = loaded.options.settings.seed ? std::to_string(*loaded.options.settings.seed) : "clock";
  facts.models_read = loaded.models.size();
  facts.models_dropped = loaded.models.size() - std::min(loaded.models.size(), clustered_models);
  facts.models_listed = models_listed;
  facts.options = option_values(loaded.options);
  return facts;
}

void warn_of_too_few_models(std::size_t clustered_models, unsigned long templates) {
  std::cerr << "warning: " << clustered_models << " models take part in the clustering, fewer than the " << templates
            << " templates per position of --number_of_fragment: the run will end at its first position; lower "
               "--number_of_fragment to "
            << clustered_models << " or less" << std::endl;
}

// The assessment against the native structure of the options, read and
// checked against the first clustered model; a native that does not fit ends
// the process before anything is written. A native that cannot be read
// leaves the run as it is without one (the option is accepted and ignored),
// with a warning on standard error.
std::optional<NativeAssessment> native_assessment(const RunOptions& options, const PoseMap& models,
                                                  std::vector<std::string> clustered) {
  NativeStructure native;
  try {
    native = NativeStructure::read(options.path_to_native, models.at(clustered.front()));
  } catch (const NativeUnreadable& e) {
    std::cerr << "warning: " << e.what() << "; the run is not assessed" << std::endl;
    return std::nullopt;
  } catch (const NativeMismatch& e) {
    fatal_exit(e.what());
  }
  std::map<std::string, CaTrace> traces;
  for (auto& [name, trace] : transform_values(models, [](const core::pose::Pose& pose) { return CaTrace(pose); }))
    traces.emplace_hint(traces.end(), name, std::move(trace));
  return NativeAssessment{Assessor(std::move(native), std::move(traces), options.window_size),
                          options.assess_thresholds, std::move(clustered)};
}

// The picture's caption: what was clustered, and how.
std::string run_caption(const RunOptions& options, std::size_t clustered_models) {
  const ClusteringSettings& settings = options.settings;
  return std::to_string(clustered_models) + " models, windows of " + std::to_string(options.window_size) +
         " residues, cluster radius " + text_of(settings.cluster_radius) + ", " +
         std::to_string(settings.number_of_fragment) + " templates per position" +
         (settings.seed ? ", seed " + std::to_string(*settings.seed) : "");
}

}  // namespace

int run(int argc_with_switches, char** argv_with_switches) {
  const auto started = std::chrono::steady_clock::now();
  if (argc_with_switches == 2 && std::string(argv_with_switches[1]) == "--help") {
    write_help(std::cout);
    return 0;
  }
  if (argc_with_switches == 2 && std::string(argv_with_switches[1]) == "--version") {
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
#endif
  bool timings = false;
  std::vector<char*> arguments = without_timings_switch(argc_with_switches, argv_with_switches, timings);
  const int argc = static_cast<int>(arguments.size()) - 1;
  char** argv = arguments.data();
#ifdef VARDELIN_MPI
  if (mpi && !mpi->writes()) return serve_positions(*mpi, argc, argv);
#endif

  // Keys the run does not read are named, and the output folder checked,
  // before the models are read.
  std::optional<RunOutput> output;
  std::optional<LoadedRun> loaded = load_run(argc, argv, [&output](const OptionMap& keys, const RunOptions& options) {
    for (const std::string& warning : unknown_option_warnings(keys)) say(warning);
    or_fatal([&] { output.emplace(RunPaths{options.output_dir, options.output_filename}, options.overwrite); });
  });
  if (!loaded) usage();
  const RunOptions& run_options = loaded->options;
  const PoseMap& models = loaded->models;
  std::vector<ResidueProfile>& profiles = loaded->profiles;

  const unsigned long window = run_options.window_size;
  const std::size_t clustered_models = profiles.empty() ? 0 : profiles.front().get_size();
  const unsigned long templates = run_options.settings.number_of_fragment;

  FragmentManager manager(window, profiles.size(), run_options.settings);
  const PositionRange all_positions = all_positions_of(manager, profiles, window);
  const PositionRange slice = slice_of(run_options, all_positions);
  const unsigned long positions = manager.visited_positions(profiles, slice).size();
  if (!run_options.path_to_native.empty()) {
    if (auto assessment = native_assessment(run_options, models, profiles.front().get_model_ids()))
      output->assess(std::move(*assessment));
  }
  std::vector<std::string> model_paths;
  const std::string report_name = output->paths().report();
  or_fatal([&] {
    FileIO().read_model_path(run_options.path_to_models, model_paths);
    keep_inputs(run_inputs(argc, argv, run_options.path_to_models, model_paths, run_options.path_to_native), *output,
                template_names(*output, models, manager, profiles, slice),
                run_options.slice ? slice_record_path(report_name).string() : std::string());
    output->remove_other_run();
  });

  if (run_options.slice) std::filesystem::remove(slice_record_path(report_name));
  std::ofstream report(report_name, std::ios::out | std::ios::trunc);
  if (!report) fatal_exit("cannot open report file " + report_name);
  if (positions > 0 && clustered_models < templates) warn_of_too_few_models(clustered_models, templates);
  or_fatal([&] {
    output->begin(run_facts(*loaded, clustered_models, model_paths.size()), source_files(model_paths), positions);
  });
  manager.set_position_output(output->position_output());
#ifdef VARDELIN_MPI
  if (mpi) {
    mpi->cluster_positions(manager, profiles, models, report, report_name, slice);
  } else {
    manager.do_clustering(profiles, models, report, slice);
  }
#else
  manager.do_clustering(profiles, models, report, slice);
#endif
  report.close();
  if (!report) fatal_exit("cannot write report file " + report_name);
  if (run_options.slice) {
    or_fatal([&] {
      write_slice_record(slice_record_path(report_name),
                         make_slice_record(all_positions, slice, models, profiles.size(), output_options(run_options)));
    });
  }
  or_fatal([&] { output->finish(run_caption(run_options, clustered_models)); });

  say("done!!!.");
  if (timings)
    write_timings(std::cerr, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
