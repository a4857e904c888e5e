/*
 * Clusters the fragments that the models have at one residue position, picks templates from the
 * clusters, and writes the report block and one file per template. There are three routes:
 * do_clustering does it all in one pass; cluster_windows and write_clusters split it in two;
 * cluster_ahead works from CA coordinates alone and leaves the rest to write_clustered. All three
 * meet in the same report format, template filter and file writer. The report block is flushed
 * before a template file is opened, and listeners are called between those steps. The extended
 * fragments are shared state of one position, filled by the standard cut and emptied by the
 * clustering.
 */
#include "road/Residue.hh"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/Releaser.hh"
#include "common/Timings.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/pose_io.hh"
#include "road/CaTable.hh"
#include "road/FragmentCluster.hh"
#include "road/PositionRecords.hh"
#include "road/WindowClustering.hh"
#include "startup/Kelvora.hh"
#include "utility/fmt.hh"

namespace {

// Every fatal message of this unit starts with this text, followed by a blank and a number.
const std::string unit = "src/Residue";

// A failure this unit detects itself; its text begins with a blank.
class ProfileFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Residues start..end, both included. An end below start gives an empty list, which is what a
// window of 0 comes to: its end is then rsd_pos - 1.
utility::vector1<std::size_t> index_list(unsigned long start, unsigned long end) {
  utility::vector1<std::size_t> indices;
  for (unsigned long i = start; i <= end && end >= start; ++i) indices.push_back(i);
  return indices;
}

// Builds a new pose from the listed residues in the named residue set; the source pose is only
// read, so several threads can cut from the same map of models.
core::pose::Pose cut(const core::pose::Pose& pose, const std::string& residue_set,
                     const utility::vector1<std::size_t>& indices) {
  const auto set = core::chemical::ChemicalManager::get_instance()->residue_type_set(residue_set);
  core::pose::Pose fragment;
  core::io::pdb::pose_from_pose(fragment, pose, *set, indices);
  return fragment;
}

// One shared instance that lives as long as the process, so callers may keep a reference or
// pointer to it just as to a pose in a model map.
const core::pose::Pose& empty_pose() {
  static const core::pose::Pose empty;
  return empty;
}

// A name without a model is not an error here: it yields the empty pose, which has no residues.
const core::pose::Pose& model_or_empty(const PoseMap& poses, const std::string& name) {
  const auto found = poses.find(name);
  return found == poses.end() ? empty_pose() : found->second;
}

// The models of names asked for in ascending order, found in one walk along
// the model map (which is in that order too) instead of one search each.
class ModelWalk {
public:
  // The walk keeps iterators into the map, so the map must outlive it and must not lose the
  // entries they stand on.
  explicit ModelWalk(const PoseMap& poses) : next_(poses.begin()), end_(poses.end()) {}

  // The walk never goes back: a name smaller than one asked for earlier may already be passed and
  // then gets the empty pose. Asking for the same name twice in a row works, since a match does
  // not advance the walk.
  const core::pose::Pose& model_or_empty(const std::string& name) {
    while (next_ != end_ && next_->first < name) ++next_;
    return next_ != end_ && next_->first == name ? next_->second : empty_pose();
  }

private:
  PoseMap::const_iterator next_;
  PoseMap::const_iterator end_;
};

// The window widened by two residues: one on each side, or two on the side
// away from the model's end. Once a model's window ended at its last residue,
// the later models of the same cut start two residues before the window too.
// Residues outside the model are left out.
struct ExtendedWindow {
  unsigned long first;
  unsigned long last;
};

// With window 9 and models of 100 residues, position 5 gives 4..14, position 1 gives 1..11 and
// position 92 gives 90..100. start_two_before is both read and set, so the result for a model
// depends on the models before it: after that last case, a model of 120 residues gives 90..101 at
// position 92, not 91..101.
ExtendedWindow extended_window(unsigned long rsd_pos, unsigned long window, unsigned long residues,
                               bool& start_two_before) {
  const unsigned long end = rsd_pos + window - 1;
  ExtendedWindow range{rsd_pos - 1, rsd_pos + window};
  // This test comes before the one for position 1, so a window that covers the whole model ends at
  // its last residue and is not widened past it.
  if (end == residues) {
    start_two_before = true;
    range.last = end;
  } else if (rsd_pos == 1) {
    range = {1, window + 2};
  }
  // At position 1 the subtraction wraps to a huge number and at position 2 it gives 0; the next
  // test turns both into 1.
  if (start_two_before) range.first = rsd_pos - 2;
  // rsd_pos is at least 1, so "first" wrapped below zero only when it is huge.
  if (range.first == 0 || range.first > rsd_pos) range.first = 1;
  // Cuts the end back for windows that stop one residue short of the model's end, and for position
  // 1 in a model shorter than window + 2.
  range.last = std::min(range.last, residues);
  return range;
}

// The report block of a position: its clusters with every member's distance
// to its centre, distance(c, k, name) for member k of the c-th cluster,
// formatted as the report stream formats them (fields right-aligned and
// filled with fill, distances in fixed notation with 3 decimals) at a
// fraction of the cost of formatting through the stream.
template <class Distance>
std::string report_block(unsigned long position, const std::map<int, std::vector<std::string>>& clusters,
                         Distance distance, char fill) {
  std::string text;
  utility::fmt::Fields block(text, fill);
  block.text("clustering for residue: ").integer(position).text("\n");
  // c counts clusters in map order and is not the cluster's number, because callers that hold
  // distances in vectors index them by order.
  std::size_t models = 0, c = 0;
  for (const auto& [number, members] : clusters) {
    block.text("cluster ").integer(number, 5).text("  members ").integer(members.size(), 5).text("\n");
    for (std::size_t k = 0; k < members.size(); ++k)
      block.text("  ").text(members[k]).text("  ").fixed(distance(c, k, members[k]), 3, 7).text("\n");
    models += members.size();
    ++c;
  }
  block.text("cluster density for residue : ").integer(position, 5).text(" # clusters: ").integer(clusters.size());
  block.text(" # models: ").integer(models).text("\n");
  return text;
}

// Tells whether a report block holds at least one distance line, which decides whether the report
// stream is left in fixed notation.
bool any_member(const std::map<int, std::vector<std::string>>& clusters) {
  return std::any_of(clusters.begin(), clusters.end(), [](const auto& cluster) { return !cluster.second.empty(); });
}

// The handler of a position's clustering: its own failures and other texts
// under 606, anything else under 610.
template <class Body>
void under_clustering_handler(Body&& body) {
  // ProfileFailure has to be caught before std::exception, its base. Its text brings its own
  // blank, so only the general branch adds one after 606.
  try {
    body();
  } catch (const ProfileFailure& e) {
    fatal_exit(unit + " 606" + e.what());
  } catch (const std::exception& e) {
    fatal_exit(unit + " 606 " + e.what());
  } catch (...) {
    fatal_exit(unit + " 610 unknown error.");
  }
}

}  // namespace

// Pads with zeros to at least three characters and never truncates: 7 gives "007", 1234 gives
// "1234".
std::string pad3(long number) {
  char text[32];
  std::snprintf(text, sizeof text, "%03ld", number);
  return text;
}

ResidueProfile::ResidueProfile(unsigned long pos, const std::string& model, const std::string& title, float value)
    : rsd_pos(pos), scores{{model, Score(title, value)}} {}

// Pairs models and values by index. When one list is longer its surplus is ignored, and when a
// model is named twice its last value stays.
ResidueProfile::ResidueProfile(unsigned long pos, const std::string& title, const std::vector<std::string>& models,
                               const std::vector<float>& values)
    : rsd_pos(pos) {
  for (std::size_t k = 0; k < models.size() && k < values.size(); ++k) scores[models[k]] = Score(title, values[k]);
}

// Adds a score only to a model the profile already has; an unknown model is ignored, whereas
// update creates it.
void ResidueProfile::append_score(const std::string& model, const std::string& title, float value) {
  const auto found = scores.find(model);
  if (found != scores.end()) found->second.append(title, value);
}

// A call meant for another position is dropped, so a caller may offer the same score to several
// profiles and only the matching one takes it.
void ResidueProfile::update(unsigned long pos, const std::string& model, const std::string& title, float value) {
  if (pos != rsd_pos) return;
  const auto found = scores.find(model);
  if (found != scores.end()) {
    found->second.update(title, value);
  } else {
    scores.emplace(model, Score(title, value));
  }
}

// A model outside the profile scores -1. The template filter compares with "less than", so such a
// model passes any limit above -1.
float ResidueProfile::get_score(const std::string& title, const std::string& model) {
  const auto found = scores.find(model);
  return found == scores.end() ? -1.0f : found->second.get_score(title);
}

// The values come in the key order of scores, the same order as get_model_ids, so the two lists
// can be matched by index.
void ResidueProfile::get_score(const std::string& title, std::vector<float>& values) {
  values.clear();
  for (auto& entry : scores) values.push_back(entry.second.get_score(title));
}

std::vector<float> ResidueProfile::get_score(const std::string& title) {
  std::vector<float> values;
  get_score(title, values);
  return values;
}

std::vector<std::string> ResidueProfile::get_model_ids() const {
  std::vector<std::string> names;
  names.reserve(scores.size());
  for (const auto& entry : scores) names.push_back(entry.first);
  return names;
}

// Reads the first model only; a title that only later models carry is not listed.
std::vector<std::string> ResidueProfile::get_score_titles() const {
  std::vector<std::string> titles;
  if (scores.empty()) return titles;
  for (const auto& entry : scores.begin()->second.get_scores()) titles.push_back(entry.first);
  return titles;
}

// True only when the model is in the profile and also has a score under this title.
bool ResidueProfile::is_model_exist(const std::string& model, const std::string& title) const {
  const auto found = scores.find(model);
  return found != scores.end() && found->second.count(title) == 1;
}

core::pose::Pose ResidueProfile::get_standard_fragment_pose(const core::pose::Pose& pose, unsigned long start,
                                                            unsigned long end) const {
  const auto indices = index_list(start, end);
  QuietSection quiet;
  return cut(pose, "fa_standard", indices);
}

// Joins the ranges into one fragment in the order given. Overlapping ranges repeat their residues,
// and a range that ends before it starts adds nothing.
core::pose::Pose ResidueProfile::get_standard_fragment_pose(const core::pose::Pose& pose,
                                                            const ResidueRanges& ranges) const {
  utility::vector1<std::size_t> indices;
  for (const auto& [first, last] : ranges) {
    for (std::size_t i : index_list(first, last)) indices.push_back(i);
  }
  QuietSection quiet;
  return cut(pose, "fa_standard", indices);
}

core::pose::Pose ResidueProfile::get_centroid_fragment_pose(const core::pose::Pose& pose, unsigned long start,
                                                            unsigned long end) const {
  return cut(pose, "centroid", index_list(start, end));
}

// Works in three steps: the extended windows are computed serially, the models are cut in
// parallel, and the fragments are stored serially. Besides filling out, it stores each model's
// wider fragment in extended_fragments, where get_extended_selected_templates finds it.
void ResidueProfile::get_standard_fragment_poses(unsigned long window, const PoseMap& poses, PoseMap& out) {
  out.clear();
  // Points into scores and poses instead of copying; neither map changes until the fragments are
  // stored.
  struct Cut {
    const std::string* name;
    const core::pose::Pose* model;
    ExtendedWindow extended;
  };
  // The extended windows depend on the models before them; the cuts do not.
  std::vector<Cut> cuts;
  cuts.reserve(scores.size());
  bool start_two_before = false;
  ModelWalk models(poses);
  // This loop must stay serial and in key order: start_two_before carries over from model to
  // model, and the walk needs ascending names.
  for (const auto& entry : scores) {
    const core::pose::Pose& model = models.model_or_empty(entry.first);
    cuts.push_back({&entry.first, &model, extended_window(rsd_pos, window, model.total_residue(), start_two_before)});
  }

  // The models are cut on the worker threads, inside one quiet section: the
  // platform's calls are silenced as a whole, and standard output is never
  // switched while another thread cuts.
  const auto window_residues = index_list(rsd_pos, rsd_pos + window - 1);
  // Sized before the loop so that each worker assigns only its own element and no lock is needed.
  std::vector<std::pair<core::pose::Pose, core::pose::Pose>> fragments(cuts.size());
  {
    QuietSection quiet;
    for_each_item(cuts.size(), [&](std::size_t k) {
      const Cut& c = cuts[k];
      fragments[k] = {cut(*c.model, "fa_standard", window_residues),
                      cut(*c.model, "fa_standard", index_list(c.extended.first, c.extended.last))};
    });
  }
  // The names come in key order: each goes in at the end.
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    // out was cleared, so the names are new to it. extended_fragments may still hold an entry of
    // the same name, which is why that one is assigned over.
    out.emplace_hint(out.end(), *cuts[k].name, std::move(fragments[k].first));
    extended_fragments.insert_or_assign(extended_fragments.end(), *cuts[k].name, std::move(fragments[k].second));
  }
}

// The fragments of several ranges are cut one model after another, and extended_fragments is left
// as it is.
void ResidueProfile::get_standard_fragment_poses(const ResidueRanges& ranges, const PoseMap& poses,
                                                 PoseMap& out) const {
  out.clear();
  for (const auto& entry : scores) {
    QuietSection quiet;
    out[entry.first] = get_standard_fragment_pose(model_or_empty(poses, entry.first), ranges);
  }
}

void ResidueProfile::get_centroid_fragment_poses(unsigned long window, const PoseMap& poses, PoseMap& out) const {
  out.clear();
  for (const auto& entry : scores) {
    out[entry.first] = get_centroid_fragment_pose(model_or_empty(poses, entry.first), rsd_pos, rsd_pos + window - 1);
  }
}

// The radius is stored in the settings, so it also holds for later clusterings by this profile.
void ResidueProfile::do_clustering(float radius, PoseMap fragments, std::ostream& out) {
  settings.cluster_radius = radius;
  do_clustering(std::move(fragments), out);
}

void ResidueProfile::do_clustering(PoseMap fragments, std::ostream& out) {
  do_clustering(std::move(fragments), out, PositionOutput{});
}

// The record must be started before the fragments are moved away, since it counts them and reads
// the first one. It is filled only when someone listens.
void ResidueProfile::do_clustering(PoseMap fragments, std::ostream& out, const PositionOutput& output) {
  PositionRecord record;
  if (output.listened()) record = start_record(rsd_pos, fragments);
  cluster_and_write(std::move(fragments), report_writer(out, output, record));
}

// The returned writer keeps references to out, output and record, so it must be called while they
// exist; its callers run it before they return. The report block goes out before the check for an
// empty selection, so it is kept even if that check ends the run.
ResidueProfile::TemplateWriter ResidueProfile::report_writer(std::ostream& out, const PositionOutput& output,
                                                             PositionRecord& record) {
  return [this, &out, &output, &record](FragmentCluster& cluster, const PoseMap& selected) {
    write_cluster_info(out, cluster);
    if (selected.empty()) no_templates_found();
    std::vector<TemplateFile> files = template_files(selected);
    if (output.listened()) {
      add_templates(record, cluster, files);
      if (output.templates_chosen) output.templates_chosen(record);
    }
    write_template_files(std::move(files), output);
    if (output.position_written) output.position_written(record);
  };
}

// Clusters, selects and writes as one step under the common handler, so a failure in any of the
// three is reported in the same way.
void ResidueProfile::cluster_and_write(PoseMap fragments, const TemplateWriter& write) {
  announce_clustering();
  under_clustering_handler([&] {
    FragmentCluster cluster = clustered(std::move(fragments));
    PoseMap selected = cluster.get_selected_templates(settings);
    write_selected(cluster, std::move(selected), write);
  });
  // Extended fragments belong to one position; left behind, they would mix with those of the next
  // cut.
  extended_fragments.clear();
}

void ResidueProfile::announce_clustering() const {
  std::cout << "  clustering fragments for residue " << std::setw(5) << rsd_pos << std::endl;
}

// The first half of the split route: it returns only names and distances. The result is taken out
// before the cluster itself is handed to the releaser, together with the extended fragments.
PositionClusters ResidueProfile::cluster_windows(PoseMap fragments) {
  PositionClusters clusters;
  under_clustering_handler([&] {
    FragmentCluster cluster = clustered(std::move(fragments));
    clusters = cluster.clustering();
    releaser().release(std::move(cluster), std::exchange(extended_fragments, {}));
  });
  extended_fragments.clear();
  return clusters;
}

// The second half of the split route: it selects from the clusters and cuts windows from the
// models again. For the divisions selection comes first and only the picked windows are cut; for
// the consensus all windows are cut first, because the selection reads them.
void ResidueProfile::write_clusters(PositionClusters clusters, unsigned long window, const PoseMap& models,
                                    std::ostream& out, const PositionOutput& output) {
  under_clustering_handler([&] {
    // Count and first name are taken here because the clusters are moved into the FragmentCluster
    // further down.
    const std::size_t windows = clusters.distance2center.size();
    const std::string first_window = windows > 0 ? clusters.distance2center.begin()->first : std::string();
    // The consensus selection reads every window, the divisions only the clusters.
    const bool every_window = settings.selection == TemplateSelection::consensus;
    // A set, so that a window picked twice is cut once and the names come out in the order the map
    // of windows needs.
    std::set<std::string> picked;
    if (every_window)
      for (const auto& entry : clusters.distance2center) picked.insert(entry.first);
    FragmentCluster cluster(std::move(clusters));
    cluster.set_total_residue(total_residue);
    cluster.set_pick_seeding(PickSeeding(settings.seed, rsd_pos));
    if (!every_window) {
      cluster.select_templates(settings);
      // Only the picked windows are cut, each once, and the first window (in
      // name order) of the position's record.
      picked.insert(cluster.get_selected_templates_id().begin(), cluster.get_selected_templates_id().end());
    }
    // The record takes its end residues from the first window even when that window is not
    // selected, so it has to be cut as well.
    if (output.listened() && windows > 0) picked.insert(first_window);
    const std::vector<std::string> names(picked.begin(), picked.end());
    const auto residues = index_list(rsd_pos, rsd_pos + window - 1);
    // One slot per name lets the workers store their results without sharing anything; the map is
    // built afterwards on one thread.
    std::vector<core::pose::Pose> cut_windows(names.size());
    {
      QuietSection quiet;
      for_each_item(names.size(), [&](std::size_t k) {
        cut_windows[k] = cut(model_or_empty(models, names[k]), "fa_standard", residues);
      });
    }
    PoseMap picked_windows;
    for (std::size_t k = 0; k < names.size(); ++k)
      picked_windows.emplace_hint(picked_windows.end(), names[k], std::move(cut_windows[k]));
    PositionRecord record;
    if (output.listened()) {
      // The first window was added to the picked names above, so the search finds it. Only this
      // window is passed on, as the others may not have been cut.
      record = start_record(rsd_pos, windows > 0 ? PoseMap{*picked_windows.find(first_window)} : PoseMap{});
      // start_record counted the single window it was given; this puts back the position's true
      // number.
      record.windows = windows;
    }
    // The poses must be in place before the consensus selection and before the selected templates
    // are collected.
    cluster.set_poses(std::move(picked_windows));
    if (every_window) cluster.select_templates(settings);
    write_selected(cluster, cluster.collect_selected_templates(), report_writer(out, output, record));
  });
}

// Clusters from a table of CA atoms without cutting any pose and without changing the profile. It
// returns nothing when there are fewer models than required, a model name is empty, or the table
// cannot supply the windows. Settings and fill character come as arguments, so the report text
// does not need the stream.
std::optional<ClusteredPosition> ResidueProfile::cluster_ahead(const CaTable& atoms, unsigned long window,
                                                               const ClusteringSettings& clustering,
                                                               char report_fill) const {
  // With number_of_fragment 10, a profile of 8 models gives no result here, while one of exactly
  // 10 goes on.
  if (clustering.number_of_fragment > scores.size()) return std::nullopt;
  std::vector<const std::string*> names;
  names.reserve(scores.size());
  for (const auto& entry : scores) {
    if (entry.first.empty()) return std::nullopt;
    names.push_back(&entry.first);
  }
  std::optional<WindowCoordinates> coordinates = atoms.windows(names, rsd_pos, rsd_pos + window - 1);
  if (!coordinates) return std::nullopt;
  // The leading :: selects the free function; without it the member of the same name would hide
  // it.
  const WindowClusters clusters = ::cluster_windows(*coordinates, clustering.cluster_radius);

  ClusteredPosition position;
  // Clusters are numbered from 0 in the order they were found, and their members are indices into
  // names, so names must keep its order until both maps are built.
  auto& by_number = position.clusters.clusters;
  auto& distance2center = position.clusters.distance2center;
  for (std::size_t c = 0; c < clusters.members.size(); ++c) {
    std::vector<std::string>& members =
        by_number.emplace_hint(by_number.end(), static_cast<int>(c), std::vector<std::string>())->second;
    members.reserve(clusters.members[c].size());
    for (const int m : clusters.members[c]) members.push_back(*names[static_cast<std::size_t>(m)]);
  }
  // The windows are the names in order, each in one cluster: each distance goes in at the end.
  std::vector<float> by_window(names.size());
  // Turns the distances from cluster order into window order. If cluster 0 has members 2 and 0
  // with distances 0 and 1.5, then by_window[2] becomes 0 and by_window[0] becomes 1.5.
  for (std::size_t c = 0; c < clusters.members.size(); ++c)
    for (std::size_t k = 0; k < clusters.members[c].size(); ++k)
      by_window[static_cast<std::size_t>(clusters.members[c][k])] = clusters.distances[c][k];
  for (std::size_t w = 0; w < names.size(); ++w)
    distance2center.emplace_hint(distance2center.end(), *names[w], by_window[w]);
  // Takes the distance by index and ignores the name, which saves a map search for each report
  // line.
  const auto distance = [&clusters](std::size_t c, std::size_t k, const std::string&) {
    return clusters.distances[c][k];
  };
  position.report_block = report_block(rsd_pos, by_number, distance, report_fill);
  // Moved only now, after the clustering has read the coordinates; for the other selections
  // position.windows stays empty.
  if (clustering.selection == TemplateSelection::consensus) position.windows = std::move(*coordinates);
  return position;
}

// Finishes a position that cluster_ahead prepared. Templates are written straight from the models
// as residue ranges, without cutting fragments, and files is the loop that runs the writing.
void ResidueProfile::write_clustered(ClusteredPosition position, unsigned long window, const PoseMap& models,
                                     std::ostream& out, const PositionOutput& output, const Loop& files) {
  announce_clustering();
  under_clustering_handler([&] {
    PositionRecord record;
    if (output.listened()) {
      // The first window in name order, straight from its model.
      const auto& distances = position.clusters.distance2center;
      // The record is filled before the clusters are moved into the FragmentCluster. Residues are
      // looked up by their number in the whole model, so the window starts at rsd_pos and not at
      // 1.
      record.position = rsd_pos;
      record.windows = distances.size();
      const core::pose::Pose& first = model_or_empty(models, distances.begin()->first);
      record.first_residue = residue_label_text(first.residue(rsd_pos).pdb_label());
      record.last_residue = residue_label_text(first.residue(rsd_pos + window - 1).pdb_label());
    }
    FragmentCluster cluster(std::move(position.clusters), std::move(position.windows));
    cluster.set_total_residue(total_residue);
    cluster.set_pick_seeding(PickSeeding(settings.seed, rsd_pos));
    cluster.select_templates(settings);

    const PhaseTimer writing(Phase::writing);
    // Only the clusters and windows were moved out of position; its report block is still intact.
    write_report_block(out, position.report_block, any_member(cluster.clusters_info()));
    // Pointers to the names the cluster owns, so the cluster must stay alive until the files are
    // written.
    std::vector<const std::string*> picked;
    for (const std::string& name : cluster.get_selected_templates_id()) picked.push_back(&name);
    // Sorted by name and not by address, because template_files walks the models in ascending
    // order. Duplicates are then neighbours and are removed, so no file is written twice: b, a, b
    // becomes a, b.
    std::sort(picked.begin(), picked.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    picked.erase(
        std::unique(picked.begin(), picked.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
        picked.end());
    if (picked.empty()) no_templates_found();
    std::vector<TemplateFile> template_list = template_files(picked, window, models);
    if (output.listened()) {
      add_templates(record, cluster, template_list);
      if (output.templates_chosen) output.templates_chosen(record);
    }
    write_template_files(std::move(template_list), output, files);
    if (output.position_written) output.position_written(record);
    // Released last, since the picked names and the template list refer to strings inside the
    // cluster.
    releaser().release(std::move(cluster));
  });
}

// Shared by the one-pass route and cluster_windows. Too few fragments raise a ProfileFailure,
// which the handler around both callers reports under 606; exactly the required number is enough.
FragmentCluster ResidueProfile::clustered(PoseMap fragments) const {
  if (settings.number_of_fragment > fragments.size()) {
    throw ProfileFailure(" # fragments for clustering is less than required.");
  }
  FragmentCluster cluster;
  cluster.set_total_residue(total_residue);
  cluster.set_pick_seeding(PickSeeding(settings.seed, rsd_pos));
  cluster.set_poses(std::move(fragments));
  cluster.do_clustering_using_kestrune(settings.cluster_radius);
  return cluster;
}

// By the time write returns, the template files that point into selected are finished, so both
// maps and the cluster can be given away. The exchange leaves extended_fragments empty for the
// next position.
void ResidueProfile::write_selected(FragmentCluster& cluster, PoseMap selected, const TemplateWriter& write) {
  const PhaseTimer writing(Phase::writing);
  write(cluster, selected);
  // The windows are freed while the next position is computed.
  releaser().release(std::move(cluster), std::move(selected), std::exchange(extended_fragments, {}));
}

// Looks each distance up by member name and takes the fill character from the stream, then uses
// the same formatter as cluster_ahead, so both routes produce the same layout.
void ResidueProfile::write_cluster_info(std::ostream& out, FragmentCluster& cluster) const {
  const auto& clusters = cluster.clusters_info();
  const auto distance = [&cluster](std::size_t, std::size_t, const std::string& name) {
    return cluster.get_distance2center(name);
  };
  write_report_block(out, report_block(rsd_pos, clusters, distance, out.fill()), any_member(clusters));
}

void ResidueProfile::write_report_block(std::ostream& out, const std::string& text, bool has_members) const {
  // The block is written at once.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The distances leave the stream in fixed notation with 3 decimals, as
  // writing them through it would; later writers rely on that.
  if (has_members) out << std::fixed << std::setprecision(3);
  // A later fatal failure ends the process without closing the report; the
  // blocks written before it are kept. A block that cannot be written (a full
  // disk) stops the run here.
  if (!out.flush()) {
    // Saved first, because building the message may itself change errno.
    const int reason = errno;
    throw std::runtime_error("cannot write the report block of residue " + std::to_string(rsd_pos) + ": " +
                             std::strerror(reason));
  }
}

// The first and last residue of the window, taken from total_residue: position 5 with 9 residues
// gives "005_013".
std::string ResidueProfile::get_suffix_filename() const {
  return pad3(static_cast<long>(rsd_pos)) + "_" + pad3(static_cast<long>(rsd_pos + total_residue - 1));
}

// Here each pose is already a cut fragment, so its range is 1 to its full length. The entries
// point into selected, which must outlive them. The limit is strict: a model whose FRAGMENT_RMSD
// equals max_template_rmsd is left out.
std::vector<ResidueProfile::TemplateFile> ResidueProfile::template_files(const PoseMap& selected) {
  const std::string suffix = get_suffix_filename();
  std::vector<TemplateFile> files;
  for (const auto& [name, pose] : selected) {
    if (get_score("FRAGMENT_RMSD", name) < max_template_rmsd)
      files.push_back({&name, name + "_" + suffix + ".pdb", &pose, 1, pose.total_residue()});
  }
  return files;
}

// Here the pose is the whole model, so the range is in the model's own numbering: position 5 with
// window 9 gives 5..13. The names must be in ascending order for the walk. Filter and file names
// match those of the overload for cut fragments.
std::vector<ResidueProfile::TemplateFile> ResidueProfile::template_files(const std::vector<const std::string*>& names,
                                                                         unsigned long window, const PoseMap& models) {
  const std::string suffix = get_suffix_filename();
  std::vector<TemplateFile> files;
  ModelWalk walk(models);
  for (const std::string* name : names) {
    if (get_score("FRAGMENT_RMSD", *name) < max_template_rmsd)
      files.push_back(
          {name, *name + "_" + suffix + ".pdb", &walk.model_or_empty(*name), rsd_pos, rsd_pos + window - 1});
  }
  return files;
}

void ResidueProfile::write_clustered_pose(const PoseMap& selected) { write_clustered_pose(selected, PositionOutput{}); }

// Writes templates without a report block and without calling the listeners; of output only the
// folder is used.
void ResidueProfile::write_clustered_pose(const PoseMap& selected, const PositionOutput& output) {
  if (selected.empty()) no_templates_found();
  write_template_files(template_files(selected), output);
}

void ResidueProfile::no_templates_found() const {
  fatal_exit(unit + " 882 templates are not found for residue " + std::to_string(rsd_pos));
}

// Runs the writing on the worker threads; the other overload lets the caller supply its own loop.
void ResidueProfile::write_template_files(std::vector<TemplateFile> files, const PositionOutput& output) const {
  write_template_files(std::move(files), output, [](std::size_t count, const std::function<void(std::size_t)>& body) {
    for_each_item(count, body);
  });
}

// The folder is put before the names first, in the list this call owns, so the loop body only
// reads it. The loop has to call the body for each index below the count and let a failure come
// out as an exception, which ends here under 886.
void ResidueProfile::write_template_files(std::vector<TemplateFile> files, const PositionOutput& output,
                                          const Loop& loop) const {
  try {
    for (TemplateFile& file : files) file.name = output.path_of(file.name);
    // The failure reported is that of the first failing file in name order,
    // as in a serial loop.
    loop(files.size(),
         [&files](std::size_t k) { files[k].pose->dump_pdb(files[k].name, files[k].first, files[k].last); });
  } catch (const std::exception& e) {
    fatal_exit(unit + " 886 " + e.what());
  } catch (...) {
    fatal_exit(unit + " 886 unknown error.");
  }
}

// For name "m" with 5 and 13 this gives "m_005_013"; the ending is left to the caller.
std::string ResidueProfile::extend_filename(const std::string& name, int a, int b) const {
  return name + "_" + pad3(a) + "_" + pad3(b);
}

// Applies the same strict limit as the template lists, but to an RMSD the caller supplies, and
// writes nothing at or above it.
void ResidueProfile::write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b,
                                          float rmsd) const {
  if (rmsd < max_template_rmsd) write_clustered_pose(name, pose, a, b);
}

void ResidueProfile::write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b) const {
  pose.dump_pdb(extend_filename(name, a, b) + ".pdb", "1");
}

// The precision stays set on the stream while the width holds for one field. 1.23456 prints as
// 1.235 if the stream is in fixed notation, otherwise as 1.23.
void ResidueProfile::write_rmsd2native(std::ostream& out, const std::string& name, int a, int b, float rmsd) const {
  out << extend_filename(name, a, b) << std::setw(7) << std::setprecision(3) << rmsd << '\n';
}

// The heading counts all selected templates, but those with a score of -1 or less get no line, so
// fewer lines than the count may follow.
void ResidueProfile::write_selected_templates_native_RMSD(std::ostream& out, const FragmentCluster& cluster) {
  const std::vector<std::string>& selected = cluster.get_selected_templates_id();
  out << "templates for residue positon: " << rsd_pos << " " << selected.size() << '\n';
  for (const std::string& name : selected) {
    const float rmsd = get_score("FRAGMENT_RMSD", name);
    if (rmsd > -1.0f) out << name << std::setw(7) << std::setprecision(3) << rmsd << '\n';
  }
}

// Must run after get_standard_fragment_poses and before a clustering, which empties the extended
// fragments. The lookup adds an empty pose for a name that has none, and the test below keeps such
// names out of the result.
PoseMap ResidueProfile::get_extended_selected_templates(const PoseMap& selected) {
  PoseMap extended;
  for (const auto& entry : selected) {
    const core::pose::Pose& pose = extended_fragments[entry.first];
    if (!pose.empty()) extended.emplace(entry.first, pose);
  }
  return extended;
}
