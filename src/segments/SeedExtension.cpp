// The residue profile's extended clustering: every selected template of a
// position is a seed, stretched along its model's secondary structure and,
// for a strand, joined with the strand it pairs with.

#include <exception>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/fatal.hh"
#include "core/scoring/dssp/StrandPairing.hh"
#include "core/scoring/rms_util.hh"
#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"
#include "road/PositionRecords.hh"
#include "road/Residue.hh"
#include "segments/AtomRecords.hh"
#include "segments/SeedRules.hh"
#include "utility/Array2D.hh"
#include "utility/vector1.hh"

namespace {

const std::string unit = "src/Residue";

// A failure the extended clustering detects itself; its text begins with a blank.
class ExtensionFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The numbers that the " no seed." lines of the two forms carry.
constexpr int no_seed_line_plain = 668;
constexpr int no_seed_line_reported = 713;

// Backbone hydrogen bonds below this energy (kcal/mol) make strand pairs.
constexpr float strand_pair_threshold = -0.5f;

// The result refers either to an element of models or to the static empty pose, so it stays valid
// only while models lives unchanged. Returning a reference spares a copy of a whole structure for
// each seed.
const core::pose::Pose& model_or_empty(const PoseMap& models, const std::string& name) {
  static const core::pose::Pose empty;
  const auto found = models.find(name);
  return found == models.end() ? empty : found->second;
}

}  // namespace

void ResidueProfile::do_clustering(float radius, PoseMap fragments, std::ostream& out, const PoseMap& models) {
  do_clustering(radius, std::move(fragments), out, models, PositionOutput{});
}

// Clusters the fragments of this position, stretches the chosen templates and writes them out.
// Stretching finishes for all templates before the first file is written, so a failure there
// leaves no template file of this position. A detected failure or exception goes to fatal_exit and
// is not passed to the caller.
void ResidueProfile::do_clustering(float radius, PoseMap fragments, std::ostream& out, const PoseMap& models,
                                   const PositionOutput& output) {
  settings.cluster_radius = radius;
  std::cout << "  # fragments for clustering residue " << rsd_pos << " : " << fragments.size() << std::endl;
  try {
    // A count equal to the required number passes. With 200 required, 200 fragments go on and 199
    // end in the failure below.
    if (settings.number_of_fragment > fragments.size()) {
      throw ExtensionFailure(" # fragments for clustering is less than required.");
    }
    PositionRecord record;
    // The record is started from fragments here because set_poses below takes them over by move;
    // after that the map can no longer be read.
    if (output.listened()) record = start_record(rsd_pos, fragments);
    FragmentCluster cluster;
    cluster.set_total_residue(total_residue);
    cluster.set_pick_seeding(PickSeeding(settings.seed, rsd_pos));
    cluster.set_poses(std::move(fragments));
    cluster.do_clustering_using_kestrune(settings.cluster_radius);
    const PoseMap selected = cluster.get_selected_templates(settings);
    if (selected.empty()) throw ExtensionFailure(" no fragments after clustering!!!");
    // Having a native structure chooses the form: with one, each stretched fragment is reported
    // and filtered by its RMSD; without one, none is compared and all are kept.
    if (!native_pose.empty()) out << "seed extension residue position: " << rsd_pos << '\n';
    const std::vector<StretchedFragment> stretched = native_pose.empty()
                                                         ? stretch_seeds(selected, models, nullptr, no_seed_line_plain)
                                                         : stretch_seeds(selected, models, &out, no_seed_line_reported);
    // Listeners hear of a position twice: templates_chosen before the template files are written,
    // position_written after the files and the cluster information. Code that opens the files
    // belongs in the second.
    if (output.listened()) {
      add_templates(record, cluster, stretched);
      if (output.templates_chosen) output.templates_chosen(record);
    }
    write_stretched(stretched, output);
    write_cluster_info(out, cluster);
    if (output.position_written) output.position_written(record);
  } catch (const ExtensionFailure& e) {
    // This handler has to stand before the one for std::exception, which is a base of
    // ExtensionFailure and would catch it first. The text brings its own blank, so none is added
    // after 648 here, unlike in the general handler.
    fatal_exit(unit + " 648" + e.what());
  } catch (const std::out_of_range&) {
    // A seed past its model's letters, or a residue outside a structure.
    fatal_exit(unit + " 652 unknown error.");
  } catch (const std::exception& e) {
    fatal_exit(unit + " 648 " + e.what());
  } catch (...) {
    fatal_exit(unit + " 652 unknown error.");
  }
  extended_fragments.clear();
}

void ResidueProfile::extend_n_shrink(const PoseMap& seeds, const PoseMap& models) {
  write_stretched(stretch_seeds(seeds, models, nullptr, no_seed_line_plain), PositionOutput{});
}

// This form compares every fragment with pieces cut from native_pose, so the native structure has
// to be set before the call.
void ResidueProfile::extend_n_shrink(const PoseMap& seeds, const PoseMap& models, std::ostream& out) {
  out << "seed extension residue position: " << rsd_pos << '\n';
  write_stretched(stretch_seeds(seeds, models, &out, no_seed_line_reported), PositionOutput{});
}

// Each seed yields up to two fragments: "F", the stretch itself, and for a strand also "E", the
// stretch joined with its partner strand. The results hold pointers to the names in seeds, so
// seeds must outlive the returned vector and must not be a temporary that ends before it.
std::vector<ResidueProfile::StretchedFragment> ResidueProfile::stretch_seeds(const PoseMap& seeds,
                                                                             const PoseMap& models,
                                                                             std::ostream* report, int no_seed_line) {
  std::vector<StretchedFragment> stretched;
  // Keeps one fragment; with a report, its CA-RMSD to the same residues of
  // the native structure decides whether it is written.
  const auto keep = [&](const std::string& name, const std::string& prefix, core::pose::Pose fragment, int a, int b,
                        const core::pose::Pose& native_piece) {
    // The RMSD line is written before the threshold is tested, so the report also lists fragments
    // that are then dropped.
    if (report) {
      const float rmsd = static_cast<float>(core::scoring::CA_rmsd(native_piece, fragment));
      write_rmsd2native(*report, prefix + name, a, b, rmsd);
      // Written as a negated "less than" so that an RMSD that is not a number is dropped as well;
      // a value equal to the threshold is dropped too.
      if (!(rmsd < max_template_rmsd)) return;
    }
    stretched.push_back({&name, extend_filename(prefix + name, a, b) + ".pdb",
                         std::make_unique<const core::pose::Pose>(std::move(fragment))});
  };
  // Fills the native argument of keep when there is no report; keep does not look at it in that
  // case.
  const core::pose::Pose no_native;

  for (const auto& [name, seed] : seeds) {
    const core::pose::Pose& model = model_or_empty(models, name);
    const unsigned long d = seed.total_residue();
    // A seed without residues is skipped with a message and the remaining seeds still go on.
    if (d == 0) {
      std::cout << "fatal: __FILE__ " << no_seed_line << " " << name << " no seed." << std::endl;
      continue;
    }
    const auto stretch = stretch_seed(model.secstruct(), rsd_pos, d);
    if (!stretch) continue;
    // f is one less than the first residue kept. With f = 9 and h = 20 the fragment is cut from
    // residues 10 to 20, eleven in all, while the file name and the report line carry 9 and 20.
    const unsigned long f = stretch->first_after;
    const unsigned long h = stretch->last;
    keep(name, "F", get_standard_fragment_pose(model, f + 1, h), static_cast<int>(f), static_cast<int>(h),
         report ? get_standard_fragment_pose(native_pose, f + 1, h) : no_native);

    // Only strand seeds look for a partner; seeds with another dominant letter are finished with
    // their "F" fragment.
    if (stretch->dominant != 'E') continue;
    int partner_end = 0;
    ResidueRanges ranges;
    get_beta_pair(name, model, f, h, partner_end, ranges);
    // Empty ranges mean that no bridge was recorded, and partner_end then still holds its initial
    // 0, so this test must come before partner_end is used in a name.
    if (ranges.empty()) continue;
    keep(name, "E", get_standard_fragment_pose(model, ranges), static_cast<int>(f), partner_end,
         report ? get_standard_fragment_pose(native_pose, ranges) : no_native);
  }
  if (report) report->flush();
  return stretched;
}

void ResidueProfile::write_stretched(const std::vector<StretchedFragment>& fragments,
                                     const PositionOutput& output) const {
  for (const StretchedFragment& fragment : fragments) fragment.pose->dump_pdb(output.path_of(fragment.name), "1");
}

// Finds bridges over the whole model, since the partner strand may lie far from the seed, and
// leaves the choice among them to record_strand_pairs. Pairs keep the order in which the pairing
// set gives them; that order matters, because the first partner recorded for a residue stays.
void ResidueProfile::get_beta_pair(const std::string& name, const core::pose::Pose& model, unsigned long first,
                                   unsigned long last, int& partner_end, ResidueRanges& ranges) const {
  utility::Array2D<float> hbonds;
  core::scoring::dssp::fill_hbond_bb_pair_score_dssp(model, hbonds);
  const core::scoring::dssp::StrandPairingSet strand_pairing(hbonds, strand_pair_threshold, model);
  utility::vector1<core::scoring::dssp::Pairing> pairings;
  strand_pairing.get_beta_pairs(pairings);
  std::vector<StrandPair> pairs;
  pairs.reserve(pairings.size());
  for (const auto& pairing : pairings) pairs.push_back({pairing.res1, pairing.res2});
  record_strand_pairs(name, pairs, first, last, model.total_residue(), partner_end, ranges);
}

// The cluster is taken by value, so the work here is done on a copy and the caller's object stays
// as it was.
void ResidueProfile::write_template_fragments_pdb(std::ostream& out, FragmentCluster cluster) {
  try {
    const PoseMap centres = cluster.get_cluster_center_templates(settings.number_of_cluster_centers);
    const PoseMap windows = get_extended_selected_templates(centres);
    // The records are formatted first and written at once.
    std::string records;
    // Neither counter restarts between windows. If the first window has 50 atoms, the second
    // begins with atom 51 under the heading number 2.
    std::size_t serial = 0;
    std::size_t number = 0;
    for (const auto& [name, window] : windows) {
      records += "TER " + name + "_" + std::to_string(++number) + "_" + std::to_string(rsd_pos) + "\n";
      for (std::size_t i = 1; i <= window.total_residue(); ++i) {
        const core::conformation::Residue& residue = window.residue(i);
        for (std::size_t j = 1; j <= residue.natoms(); ++j) records += atom_record(++serial, residue, j) + "\n";
      }
    }
    out << records;
    out.flush();
    // Tested after the flush, because a failed write of buffered text may show only then.
    if (!out) throw std::runtime_error("the template records could not be written.");
  } catch (...) {
    fatal_exit(unit + " 1068 unknown error.");
  }
}

// For each model ranked at position i, asks the profiles after it, at most window_size of them and
// never past the end. With window_size 9 and 12 profiles, i = 0 asks indexes 1 to 9 and i = 8 asks
// 9 to 11.
void FragmentManager::extend_rsd_positions(std::vector<ResidueProfile>& residue_profiles, const std::string& score,
                                           unsigned long n) const {
  if (score.empty()) return;
  const std::size_t count = residue_profiles.size();
  for (std::size_t i = 0; i < count; ++i) {
    for (const auto& entry : residue_profiles[i].get_model_n_sorted_score(score, n)) {
      // The positions a window from here covers are asked; what they answer
      // is not used.
      for (std::size_t j = i + 1; j < count && j <= i + window_size; ++j) {
        residue_profiles[j].is_model_exist(entry.first, score);
      }
    }
  }
}
