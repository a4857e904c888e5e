// FragmentManager's scoring across positions: score titles, sliding means,
// normalisation, RMSD to a native structure, top models, score tables.
#include "road/FragmentManager.hh"

#include <algorithm>
#include <exception>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "common/fatal.hh"
#include "core/scoring/rms_util.hh"
#include "startup/FileIO.hh"
#include "startup/Kelvora.hh"

namespace {

const std::string unit = "src/FragmentManager";

// The amount by which the cutoff form of the top-model search raises its threshold.
constexpr float threshold_step = 0.05f;

// Looks a model up by name and ends the process when it is missing, since the return below needs a
// valid iterator. The reference points into models, so that map has to outlive its use.
const core::pose::Pose& registered_model(const PoseMap& models, const std::string& name, unsigned long pos) {
  const auto found = models.find(name);
  if (found == models.end()) {
    fatal_exit(unit + " " + std::to_string(__LINE__) + " model " + name + " of residue " + std::to_string(pos) +
               " is not among the given models.");
  }
  return found->second;
}

// The range of title's values over all positions, always including 0.0.
std::pair<float, float> global_range(const std::vector<ResidueProfile>& profiles, const std::string& title) {
  // Both ends start at 0, so values from 0.2 to 0.9 give the range 0 to 0.9, and values that are
  // all negative give a maximum of 0.
  float min = 0.0f;
  float max = 0.0f;
  for (const ResidueProfile& profile : profiles) {
    min = std::min(min, profile.get_min_scores().at(title));
    max = std::max(max, profile.get_max_scores().at(title));
  }
  return {min, max};
}

// Returns the exception instead of throwing it, so the throw stays visible in both normalize
// overloads.
std::runtime_error stopped_normalization(const std::string& title) {
  return std::runtime_error(" normalziation of " + title + " is stopped.");
}

// sort_by_score at cutoff, then at cutoff + 0.05, + 0.10, ... until enough
// models qualify. Once no value lies above the threshold, raising it cannot
// take more models, and the process ends.
ResidueProfile models_within_raised_cutoff(ResidueProfile& profile, float cutoff, const std::string& title,
                                           unsigned long wanted) {
  // sort_by_score reports through ok whether enough models qualified, and the loop runs until it
  // does. The argument wanted appears only in the error message; the profile gets its selection
  // numbers from set_selection_number before this call.
  bool ok = false;
  float threshold = cutoff;
  ResidueProfile selected = profile.sort_by_score(title, threshold, ok);
  for (unsigned long step = 1; !ok; ++step) {
    const std::vector<float> values = profile.get_score(title);
    const bool none_above = std::none_of(values.begin(), values.end(), [&](float v) { return v > threshold; });
    // Computed from the cutoff each time, not by adding to the last threshold, so rounding errors
    // do not pile up: a cutoff of 0.5 leads to 0.55, 0.60, 0.65.
    const float raised = cutoff + static_cast<float>(step) * threshold_step;
    // The second test stops a threshold that no longer grows. Near 10000000 neighbouring floats
    // are 1 apart, so adding 0.05 changes nothing and the loop could go on without progress.
    if (none_above || !(raised > threshold)) {
      fatal_exit(unit + " " + std::to_string(__LINE__) + " no threshold selects " + std::to_string(wanted) +
                 " models by " + title + " for residue " + std::to_string(profile.get_rsd_pos()) + ": it registers " +
                 std::to_string(values.size()) + " models, and the threshold " + std::to_string(threshold) +
                 " already takes every one that can qualify.");
    }
    threshold = raised;
    // Flushing standard output first keeps the warning after the text printed before it.
    std::cout.flush();
    std::cerr << "  warning: new threhold is " << threshold << std::endl;
    selected = profile.sort_by_score(title, threshold, ok);
  }
  return selected;
}

}  // namespace

// Adds to the list and keeps titles already in it, whereas setup_score_title overwrites its
// string.
void FragmentManager::setup_score_titles(std::vector<std::string>& titles) const {
  titles.push_back("SLIDING_MEAN_AP_RDS");
}

void FragmentManager::setup_score_title(std::string& title) const { title = "SLIDING_MEAN_AP_RDS"; }

void FragmentManager::append_score_titles(std::vector<std::string>& titles) const {
  titles.push_back("NORMALIZED_SLIDING_MEAN_AP_RDS");
  titles.push_back("NORMALIZED_SLIDING_MEAN_AP_STD");
}

// Both RMSD methods below return at once while native_pose is empty, so this has to be called
// before them.
void FragmentManager::set_native_pose(const std::string& path) { FileIO().read_standard_pose(native_pose, path); }

// Works in place, from front to back: profile i adds only profiles behind it, and those still hold
// their own values at that moment. With a window of 3, profile 0 becomes the mean of profiles 0, 1
// and 2, and then profile 1 that of 1, 2 and 3. Running the loop backwards would add sums to sums.
void FragmentManager::compute_sliding_mean(bool after_normalization) {
  if (profiles.empty()) return;
  const unsigned long n = profiles.size();
  const unsigned long w = window_size;
  // A window of 0 would make the division below divide by zero.
  if (w == 0) throw std::invalid_argument(" sliding means need a window of at least one position.");
  for (unsigned long i = 0; i + w <= n; ++i) {
    for (unsigned long j = i + 1; j < i + w; ++j) {
      profiles[i].set_slide_after_normalization(after_normalization);
      profiles[i] += profiles[j];
    }
  }
  for (ResidueProfile& profile : profiles) {
    profile.set_slide_after_normalization(after_normalization);
    profile /= static_cast<float>(w);
  }
}

// Averages count profiles into profiles[start] and leaves the others unchanged. start is an index
// from 0, not a residue position.
void FragmentManager::compute_sliding_mean(bool after_normalization, unsigned long start, unsigned long count) {
  if (profiles.empty()) return;
  const unsigned long n = profiles.size();
  // Comparing count with n - start avoids the sum start + count, which could wrap around; testing
  // start first keeps the subtraction from going below zero. With 10 profiles and start 8, a count
  // of 2 fits and 3 throws.
  if (count == 0 || start >= n || count > n - start) {
    throw std::out_of_range(" sliding mean over " + std::to_string(count) + " profiles from index " +
                            std::to_string(start) + " does not fit into " + std::to_string(n) + " profiles.");
  }
  ResidueProfile& profile = profiles[start];
  profile.set_slide_after_normalization(after_normalization);
  for (unsigned long k = start + 1; k < start + count; ++k) profile += profiles[k];
  profile /= static_cast<float>(count);
}

// Works in two passes. Each profile is first normalised by itself, then all are normalised again
// with one range common to all positions. That range can be taken only when the first pass is
// complete, so the loops cannot be merged.
void FragmentManager::normalize(const std::string& title) {
  if (profiles.empty()) fatal_exit(unit + " 153  data is not available.");
  if (title.empty()) fatal_exit(unit + " 153  score titles are missing.");
  for (ResidueProfile& profile : profiles) {
    if (!profile.normalize_score(title)) throw stopped_normalization(title);
  }
  const auto [min, max] = global_range(profiles, title);
  for (ResidueProfile& profile : profiles) profile.normalize_score(min, max, title);
}

// Does for several titles what the overload above does for one, but a profile that refuses a title
// leads to a warning and false instead of an exception. Missing data or titles still throw. After
// false, some profiles may have gone through the first pass, but none through the second.
bool FragmentManager::normalize(const std::vector<std::string>& titles) {
  if (profiles.empty()) throw std::runtime_error(" data is not available.");
  if (titles.empty()) throw std::runtime_error(" score titles are missing.");
  try {
    for (ResidueProfile& profile : profiles) {
      for (const std::string& title : titles) {
        if (!profile.normalize_score(title)) throw stopped_normalization(title);
      }
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "warning: " << unit << " 189 " << e.what() << std::endl;
    return false;
  }
  std::vector<std::pair<float, float>> ranges;
  // Every range is taken before the second pass changes a profile; ranges[t] belongs to titles[t].
  for (const std::string& title : titles) ranges.push_back(global_range(profiles, title));
  for (ResidueProfile& profile : profiles) {
    for (std::size_t t = 0; t < titles.size(); ++t) {
      profile.normalize_score(ranges[t].first, ranges[t].second, titles[t]);
    }
  }
  return true;
}

// Stores as FRAGMENT_RMSD how far each model's window, starting at the profile's position, lies
// from the same residues of the native structure.
void FragmentManager::compute_carmsd2native(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models) {
  if (native_pose.empty()) return;
  std::cout << "computing ca-rsmsd with crystal structures..." << std::endl;
  const unsigned long n = profiles.size();
  const unsigned long w = window_size;
  for (ResidueProfile& profile : residue_profiles) {
    // With 100 profiles and a window of 9 the last usable start is 92, since 92 + 9 is 101. The
    // first start beyond that ends the whole loop, so residue_profiles must be in ascending order
    // of position.
    const unsigned long pos = profile.get_rsd_pos();
    // The window pos .. pos + w - 1 must end at or before the last residue.
    if (pos + w > n + 1) break;
    for (const std::string& name : profile.get_model_ids()) {
      const core::pose::Pose& model = registered_model(models, name, pos);
      // The window was checked against the number of profiles, so a model of another length could
      // not be addressed by the same residue numbers.
      if (model.total_residue() != n) {
        fatal_exit(unit + " " + std::to_string(__LINE__) + " model " + name + " has " +
                   std::to_string(model.total_residue()) + " residues, but there are " + std::to_string(n) +
                   " residue profiles.");
      }
      const double rmsd = core::scoring::CA_rmsd(native_pose, model, pos, pos + w - 1);
      profile.append_score(name, "FRAGMENT_RMSD", static_cast<float>(rmsd));
    }
  }
}

// Scores only the first of residue_profiles. Where compute_carmsd2native passes whole poses and a
// residue range, this cuts the window out of both structures and compares the two fragments in
// full.
void FragmentManager::compute_local_carmsd(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models) {
  if (native_pose.empty()) return;
  if (residue_profiles.empty()) {
    fatal_exit(unit + " " + std::to_string(__LINE__) + " there are no profiles to compute the local ca-rmsd for.");
  }
  std::cout << "  computing local ca-rsmsd..." << std::endl;
  ResidueProfile& profile = residue_profiles.front();
  const unsigned long first = profile.get_rsd_pos();
  // Both ends are inclusive: a start of 5 and a window of 9 cover residues 5 to 13.
  const unsigned long last = first + window_size - 1;
  for (const std::string& name : profile.get_model_ids()) {
    const core::pose::Pose& model = registered_model(models, name, first);
    core::pose::Pose native_fragment;
    core::pose::Pose model_fragment;
    {
      // Covers only the cutting of the fragments; the poses are declared outside the block because
      // the RMSD below needs them.
      QuietSection quiet;
      native_fragment = core::pose::Pose(native_pose, first, last);
      model_fragment = core::pose::Pose(model, first, last);
    }
    const double rmsd = core::scoring::CA_rmsd(native_fragment, model_fragment);
    profile.append_score(name, "FRAGMENT_RMSD", static_cast<float>(rmsd));
  }
}

// With all set, writes every own profile and then every selected one; otherwise just the first of
// each. title is passed on for the selected blocks only, and the own ones get an empty title.
void FragmentManager::write_scores(std::ostream& out, const std::vector<ResidueProfile>& selected,
                                   const std::string& title, bool all) {
  try {
    if (profiles.empty()) throw std::runtime_error(" there are no profiles to write the scores of.");
    // With all set an empty selection is fine and simply adds no blocks; without it, selected[0]
    // is read below and has to exist.
    if (selected.empty() && !all) throw std::runtime_error(" there are no selected profiles to write the scores of.");
    profiles.front().write_score_title(out);
    const std::size_t own_blocks = all ? profiles.size() : 1;
    for (std::size_t k = 0; k < own_blocks; ++k) {
      profiles[k].write_rsd_scores(out, "");
      out << '\n';
    }
    const std::size_t selected_blocks = all ? selected.size() : 1;
    for (std::size_t k = 0; k < selected_blocks; ++k) {
      selected[k].write_rsd_scores(out, title);
      out << '\n';
    }
    // Flushing pushes buffered text out, so that the test after it also sees a failure that would
    // otherwise come later.
    out.flush();
    if (!out) throw std::runtime_error(" the score tables could not be written.");
  } catch (const std::exception& e) {
    // The exceptions thrown above end up here too, so a failure ends the process and does not
    // reach the caller.
    fatal_exit(unit + " 217" + e.what());
  } catch (...) {
    fatal_exit(unit + " 221 unknow eror ");
  }
}

// Selects by number: out receives one sorted selection of n per profile, in the order of profiles,
// and its former content is dropped.
void FragmentManager::get_top_models_for_each_position(std::vector<ResidueProfile>& out, unsigned long n,
                                                       const std::string& title) {
  std::cout << "# of best candidates: " << n << " using " << title << std::endl;
  out.clear();
  for (ResidueProfile& profile : profiles) {
    // Set before sorting, so that the selection works with the current settings.
    profile.set_selection_number(settings.number_of_fragment, settings.fragment_per_cluster,
                                 settings.number_of_cluster_centers);
    out.push_back(profile.sort_by_score(title, n));
  }
}

void FragmentManager::get_top_models_for_each_position(std::vector<ResidueProfile>& out, float cutoff,
                                                       const std::string& title) {
  out.clear();
  for (ResidueProfile& profile : profiles) {
    profile.set_selection_number(settings.number_of_fragment, settings.fragment_per_cluster,
                                 settings.number_of_cluster_centers);
    // Each profile starts again from the given cutoff, so a position that needs a higher threshold
    // does not loosen the choice at the next one.
    out.push_back(models_within_raised_cutoff(profile, cutoff, title, settings.number_of_fragment));
  }
  // This is the starting cutoff; raised thresholds appear only in the warnings of
  // models_within_raised_cutoff.
  std::cout << "  cutoff used for " << title << ":  " << cutoff << std::endl;
  std::cout << "  quried " << out.size() << " fragments out of " << profiles.size() << " fragments." << std::endl;
}
