/*
 * Clusters the windows of one position by CA-RMSD and picks its templates from the clusters.
 * Coordinates are gathered from the poses and clustered, and each cluster is recorded by window
 * name, centre first, with the distances to the centre. Picking then goes either through the
 * consensus or through counts per cluster followed by picks within each. Window numbers are
 * positions in pose_names, which must keep the order of the coordinate rows. Clusters must exist
 * before a selection, and the random steps share the std::rand generator, so the order of their
 * draws affects the result.
 */
#include "road/FragmentCluster.hh"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/Workers.hh"
#include "common/fatal.hh"
#include "core/scoring/rms_util.hh"
#include "engine/DistMatrix.hh"
#include "engine/SimpPDB.hh"
#include "kernels/Centring.hh"
#include "road/WindowClustering.hh"

namespace {

const std::string unit = "src/FragmentCluster";

// A failure this unit detects itself; its handlers report the text as it stands.
class ClusterFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void report(int line, const std::string& text) {
  fatal_exit(unit + " " + std::to_string(line) + " " + text);
}

// The number of CA atoms of the protein residues of a window.
std::size_t count_protein_ca(const core::pose::Pose& pose) {
  std::size_t count = 0;
  core::scoring::for_each_protein_CA(pose, [&](const numeric::xyzVector&) { ++count; });
  return count;
}

// Writes the CA atoms of the window, x, y, z in single precision, centred on
// their centroid, to xyz, which has room for them.
void write_normalized_ca_xyz(const core::pose::Pose& pose, float* xyz) {
  std::size_t atoms = 0;
  core::scoring::for_each_protein_CA(pose, [&](const numeric::xyzVector& p) {
    xyz[3 * atoms] = static_cast<float>(p.x());
    xyz[3 * atoms + 1] = static_cast<float>(p.y());
    xyz[3 * atoms + 2] = static_cast<float>(p.z());
    ++atoms;
  });
  centre_on_centroid(xyz, atoms);
}

std::vector<float> normalized_ca_xyz(const core::pose::Pose& pose) {
  // Counting and writing walk the atoms through the same function, so the buffer fits exactly what
  // is written.
  std::vector<float> xyz(3 * count_protein_ca(pose));
  write_normalized_ca_xyz(pose, xyz.data());
  return xyz;
}

// Computes coordinates of the windows; a standard exception ends the process
// with its text, reported at line.
void computing_coordinates(int line, const std::function<void()>& compute) {
  try {
    compute();
  } catch (const std::exception& e) {
    fatal_exit(unit + " line: " + std::to_string(line) + " " + e.what());
  }
}

// Windows of different CA counts are refused with the text that names them,
// the first such window in name order against the first window; windows
// without CA atoms are left to refuse_windows_without_ca. Nothing is refused
// when the first window has none.
void check_ca_counts(const std::vector<const std::string*>& names, const std::vector<std::size_t>& counts) {
  const std::size_t first = counts.front();
  if (first == 0) return;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0 || counts[k] == first) continue;
    throw std::invalid_argument("DistMatrix: coordinates of '" + *names[k] + "' hold " + std::to_string(counts[k]) +
                                " atoms, those of '" + *names.front() + "' " + std::to_string(first));
  }
}

// A window without CA atoms stops the program as the engine's structure
// record stops it on an empty coordinate set: by its failed assertion.
void refuse_windows_without_ca(const std::vector<const std::string*>& names, const std::vector<std::size_t>& counts) {
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0) {
      const SimPDB refused(*names[k], {});
    }
  }
}

// The windows' coordinates gathered once, straight into the kernel's input.
// The CA counts are checked first, so that a refusal is that of the first
// offending window in name order.
WindowCoordinates gather_coordinates(const std::map<std::string, core::pose::Pose>& poses) {
  if (poses.empty()) fatal_exit(unit + " line: " + std::to_string(__LINE__) + " empty models.");
  std::vector<const std::string*> names;
  std::vector<const core::pose::Pose*> windows;
  names.reserve(poses.size());
  windows.reserve(poses.size());
  for (const auto& [name, pose] : poses) {
    names.push_back(&name);
    windows.push_back(&pose);
  }
  std::vector<std::size_t> counts(windows.size());
  computing_coordinates(__LINE__, [&] {
    for_each_item(windows.size(), [&](std::size_t k) { counts[k] = count_protein_ca(*windows[k]); });
  });
  check_ca_counts(names, counts);
  refuse_windows_without_ca(names, counts);

  WindowCoordinates coordinates;
  coordinates.nb_structures = windows.size();
  coordinates.nb_atoms = static_cast<int>(counts.front());
  // Floats per window: with 9 CA atoms the stride is 27 and window 2 starts at float 54. The
  // buffer gets its full size before the workers start, so each fills its own stretch and none is
  // moved by a reallocation.
  const std::size_t stride = 3 * counts.front();
  computing_coordinates(__LINE__, [&] {
    coordinates.xyz.resize(stride * windows.size());
    for_each_item(windows.size(),
                  [&](std::size_t k) { write_normalized_ca_xyz(*windows[k], coordinates.xyz.data() + stride * k); });
  });
  return coordinates;
}

// The random additions and removals draw among every count but the last. With
// a single count that range is empty and index 0 is used; the draw is still
// made so that the generator advances as it does for every other index.
std::size_t draw_index(std::size_t number_of_counts) {
  // With 5 counts the index runs from 0 to 3. With no counts it is 0 as well, so callers that
  // index with it need at least one count.
  const unsigned long draw = static_cast<unsigned long>(std::rand());
  if (number_of_counts < 2) return 0;
  return draw % static_cast<unsigned long>(number_of_counts - 1);
}

// How many indices draw_index can yield: all but the last count, or the only one.
std::size_t reachable_indices(std::size_t number_of_counts) {
  return number_of_counts < 2 ? number_of_counts : number_of_counts - 1;
}

void remove_one_at_random(std::vector<int>& counts) {
  const std::size_t index = draw_index(counts.size());
  std::cout << "  warning: removed element from index: " << index << std::endl;
  counts[index] -= 1;
}

}  // namespace

FragmentCluster::FragmentCluster(std::map<std::string, core::pose::Pose> poses) { set_poses(std::move(poses)); }

FragmentCluster::FragmentCluster(PositionClusters clustered)
    : clusters(std::move(clustered.clusters)), distance2center(std::move(clustered.distance2center)) {}

FragmentCluster::FragmentCluster(PositionClusters clustered, WindowCoordinates windows)
    : FragmentCluster(std::move(clustered)) {
  // The names are read from the member, as clustered has been moved from by now. Their order in
  // distance2center must be that of the coordinate rows, for row k is looked up under
  // pose_names[k].
  pose_names.reserve(distance2center.size());
  for (const auto& entry : distance2center) pose_names.push_back(entry.first);
  window_coordinates_ = std::move(windows);
}

void FragmentCluster::set_total_residue(unsigned long n) { total_residue = n; }

void FragmentCluster::set_poses(std::map<std::string, core::pose::Pose> windows) {
  poses = std::move(windows);
  fragment_size = poses.empty() ? 0 : poses.begin()->second.total_residue();
  // Key order, the same in which gather_coordinates lays out the rows, so a window number means
  // the same window in both.
  for (const auto& entry : poses) pose_names.push_back(entry.first);
}

void FragmentCluster::get_normalized_ca_xyz_from_pose(core::pose::Pose pose, std::vector<float>& xyz) {
  xyz = normalized_ca_xyz(pose);
}

void FragmentCluster::get_normalized_ca_xyz_from_poses(std::map<std::string, std::vector<float>>& xyz_by_name) {
  if (poses.empty()) fatal_exit(unit + " line: " + std::to_string(__LINE__) + " empty models.");
  try {
    // The names come in key order: each goes in at the end.
    for (auto& [name, xyz] : transform_values(poses, normalized_ca_xyz))
      xyz_by_name.insert_or_assign(xyz_by_name.end(), std::move(name), std::move(xyz));
  } catch (const std::exception& e) {
    fatal_exit(unit + " line: " + std::to_string(__LINE__) + " " + e.what());
  }
}

std::vector<float> FragmentCluster::get_coordinates(std::string name) { return normalized_ca_xyz(poses[name]); }

void FragmentCluster::do_clustering_using_kestrune(float radius) {
  try {
    // The coordinates are kept in the member so that a later consensus selection can use them
    // without reading the poses again.
    const WindowCoordinates& coordinates = window_coordinates_ = gather_coordinates(poses);
    const std::size_t n = coordinates.nb_structures;
    if (n == 0) throw ClusterFailure("no fragments are selected.");

    // This local hides the member clusters, which record_cluster fills: cluster c becomes entry c,
    // and its members are window numbers.
    const WindowClusters clusters = cluster_windows(coordinates, radius);
    for (std::size_t c = 0; c < clusters.members.size(); ++c)
      record_cluster(clusters.members[c], static_cast<int>(c), [&](std::size_t k) { return clusters.distances[c][k]; });
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (const std::exception& e) {
    // Windows of different CA counts are refused with a text that names
    // them; a user needs it more than "unknown error.".
    report(__LINE__, e.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

// Records one cluster whose distances come from a matrix, members.front() being its centre, and
// then strikes its members from remaining. members is a copy, so the removal cannot disturb the
// loop even if both came from one list.
void FragmentCluster::parse_clusters(DistMatrix& dm, std::vector<int> members, std::vector<int>& remaining,
                                     int cluster_number) {
  record_cluster(members, cluster_number, [&](std::size_t k) {
    const DistRange& r = dm.get(static_cast<std::size_t>(members.front()), static_cast<std::size_t>(members[k]));
    // An entry is a range; only one whose ends coincide is an exact distance. The failure is
    // thrown inside record_cluster, whose handler reports it.
    if (r._maxi != r._mini) throw ClusterFailure("error in distance matrix.");
    return r._maxi;
  });
  for (const int m : members) remove(remaining, m);
}

// Translates window numbers to names and stores the cluster under its number, replacing an entry
// already there. distance_to_centre is asked by position in members, not by window number. The
// names are stored last, when each has passed its checks; a number outside pose_names or an empty
// cluster is caught below and ends the process as an unknown error.
void FragmentCluster::record_cluster(const std::vector<int>& members, int cluster_number,
                                     const std::function<float(std::size_t)>& distance_to_centre) {
  try {
    if (members.empty()) throw std::out_of_range("a cluster without members");
    std::vector<std::string> names;
    names.reserve(members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      const std::string& name = pose_names.at(static_cast<std::size_t>(members[k]));
      if (name.empty()) throw ClusterFailure("empty pose name.");
      const float distance = distance_to_centre(k);
      names.push_back(name);
      distance2center[name] = distance;
    }
    clusters[cluster_number] = std::move(names);
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

std::map<int, std::vector<std::string>> FragmentCluster::get_clusters_info() { return clusters; }

float FragmentCluster::get_distance2center(std::string name) { return distance2center[name]; }

std::map<std::string, core::pose::Pose> FragmentCluster::get_selected_templates(unsigned long cluster_selection_mode,
                                                                                unsigned long proportion,
                                                                                unsigned long number_of_fragment,
                                                                                unsigned long fragment_per_cluster) {
  // The settings not passed keep their defaults, so this overload divides among the clusters and
  // never takes the consensus.
  ClusteringSettings settings;
  settings.set_selection_mode(cluster_selection_mode, proportion);
  settings.set_selection_number(number_of_fragment, fragment_per_cluster, 0);
  return get_selected_templates(settings);
}

std::map<std::string, core::pose::Pose> FragmentCluster::get_selected_templates(const ClusteringSettings& settings) {
  select_templates(settings);
  return collect_selected_templates();
}

void FragmentCluster::divide_and_pick(const ClusteringSettings& settings) {
  try {
    // Must come before the division, whose additions and removals draw from the generator.
    pick_seeding.seed_division();
    std::vector<int> counts;
    if (settings.proportion == 1) {
      divide_proportions(counts, settings.number_of_fragment, settings.fragment_per_cluster);
    } else if (settings.proportion == 2) {
      divide_equally(counts, settings.number_of_fragment, settings.fragment_per_cluster);
    } else {
      throw ClusterFailure("selection mode should be specified.");
    }
    // A request for 0 templates under equal division ends here, as divide_equally then returns
    // without counts.
    if (counts.empty()) throw ClusterFailure("empty selection.");

    if (settings.cluster_selection_mode == 1) {
      select_templates_randomly(counts);
    } else if (settings.cluster_selection_mode == 2) {
      select_templates_sequentially(counts);
    }
    // Catches picks that fall short of the counts, as picking by distance can when members tie. A
    // picking mode other than 1 or 2 adds nothing to the list before this check.
    if (selected_template_ids.size() < settings.number_of_fragment) {
      throw ClusterFailure(" # of template is less than required.");
    }
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  }
}

std::map<std::string, core::pose::Pose> FragmentCluster::collect_selected_templates() {
  for (const std::string& name : selected_template_ids) selected_templates[name] = poses[name];
  return selected_templates;
}

// Takes clusters in order until there are at least fragment_per_cluster of them with more members
// than templates, gives each its rounded share, and lets random steps correct the rounding. For 25
// templates, a least number of 2 and sizes 50, 30, 20 it stops after two: the ratio 25 / 80 gives
// 15.6 and 9.4, so 16 and 9, and nothing is left over.
void FragmentCluster::divide_proportions(std::vector<int>& counts, unsigned long number_of_fragment,
                                         unsigned long fragment_per_cluster) {
  try {
    counts.clear();
    const float target = static_cast<float>(number_of_fragment);
    std::vector<float> sizes;
    float sum = 0;
    unsigned long taken = 0;
    for (auto cluster = clusters.begin(); cluster != clusters.end(); ++cluster) {
      const float size = static_cast<float>(cluster->second.size());
      sizes.push_back(size);
      sum += size;
      ++taken;
      if (taken >= fragment_per_cluster && sum > target) break;
    }
    if (fragment_per_cluster < taken) {
      std::cout << "  warning: templates are selected from " << taken << " clusters." << std::endl;
    }
    if (target > sum) throw ClusterFailure("# template fragments are less than required.");

    // At most 1 after the check above, so no rounded share exceeds its cluster.
    const float ratio = target / sum;
    int counted = 0;
    for (const float size : sizes) {
      counts.push_back(static_cast<int>(std::roundf(ratio * size)));
      counted += counts.back();
    }
    // Rounding can miss either way: 3 templates over sizes 3 and 3 give 2 and 2, so left is -1 and
    // one is removed; 10 over 5, 5, 5 give 3 each, so left is 1 and one is added.
    const int left = static_cast<int>(number_of_fragment) - counted;
    for (int i = left; i < 0; ++i) remove_one_at_random(counts);
    if (left > 0) add_elements_randomly(counts, static_cast<unsigned long>(left));
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

// Gives each cluster the same share, or all its members if it has 2 or more but fewer than the
// share, and then balances. With sizes 6, 4, 2, 1, a share of 3 and 10 templates the counts start
// as 3, 3, 2, with 3 and 1 to spare, and end as 4, 4, 2.
void FragmentCluster::divide_equally(std::vector<int>& counts, unsigned long number_of_fragment,
                                     unsigned long fragment_per_cluster) {
  try {
    unsigned long total = 0;
    std::vector<unsigned long> spare;
    if (!clusters.empty()) {
      if (number_of_fragment == 0) return;
      unsigned long visited = 0;
      for (const auto& [number, members] : clusters) {
        const unsigned long size = members.size();
        // A cluster of one gets a count only for a share of 1 or 0; otherwise it gets no entry. As
        // counts are matched to clusters by position, such clusters must come last, as they do
        // when sizes do not increase.
        if (size >= fragment_per_cluster) {
          counts.push_back(static_cast<int>(fragment_per_cluster));
          total += fragment_per_cluster;
          if (size > fragment_per_cluster) spare.push_back(size - fragment_per_cluster);
        } else if (size > 2) {
          counts.push_back(static_cast<int>(size));
          total += size;
        } else if (size == 2) {
          std::cout << "  warning: template is selected from singleton cluster." << std::endl;
          counts.push_back(2);
          total += 2;
        }
        ++visited;
        if (total >= number_of_fragment) break;
      }
      if (fragment_per_cluster < visited) {
        std::cout << "  warning: templates are selected from " << visited << " clusters." << std::endl;
      }
    }
    if (number_of_fragment > total) {
      std::cout << "  warning: fragments are choosen repeatedly." << std::endl;
      while (total < number_of_fragment) {
        make_balance(counts, spare, total, number_of_fragment - total);
        // When the last pass meets the demand, make_balance returns before erasing and spare is
        // not empty here; an empty list means the members ran out first.
        if (spare.empty()) throw ClusterFailure(" # fragments are not enough and increase # of fragments for cluster");
      }
    }
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

void FragmentCluster::make_balance(std::vector<int>& counts, std::vector<unsigned long>& spare, unsigned long& total,
                                   unsigned long missing) {
  // spare[k] must belong to counts[k]. This holds while sizes do not increase: clusters with
  // members to spare come first, and the ones that run out leave from the end of the list.
  for (std::size_t k = 0; k < spare.size(); ++k) {
    counts[k] += 1;
    spare[k] -= 1;
    total += 1;
    missing -= 1;
    if (missing == 0) return;
  }
  // Only after a whole pass: each entry is at least 1 when a pass starts, so the subtraction
  // cannot wrap.
  std::erase(spare, 0UL);
}

void FragmentCluster::add_elements_randomly(std::vector<int>& counts, unsigned long n) {
  try {
    std::vector<unsigned long> room(counts.size(), 0);
    auto cluster = clusters.begin();
    for (std::size_t k = 0; k < counts.size() && cluster != clusters.end(); ++k, ++cluster) {
      room[k] = cluster->second.size() - static_cast<unsigned long>(counts[k]);
    }
    // draw_index cannot yield the last of several counts, so room there does not help. Without the
    // test against this end the redraws below would never stop once all the reachable clusters are
    // full.
    const auto reachable_end = room.begin() + static_cast<std::ptrdiff_t>(reachable_indices(counts.size()));
    for (; n > 0; --n) {
      if (std::all_of(room.begin(), reachable_end, [](unsigned long r) { return r == 0; })) {
        throw ClusterFailure(" no cluster has room for more templates.");
      }
      std::size_t index = draw_index(counts.size());
      while (room[index] == 0) index = draw_index(counts.size());
      counts[index] += 1;
      std::cout << "  warning: added element at index: " << index << "; "
                << "current value: " << counts[index] << "; "
                << "# max limit: " << room[index] << std::endl;
      room[index] -= 1;
    }
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  }
}

void FragmentCluster::remove_elements_randomly(std::vector<int>& counts, unsigned long n) {
  // The test for empty counts matters because draw_index gives 0 even then.
  for (; n > 0 && !counts.empty(); --n) remove_one_at_random(counts);
}

void FragmentCluster::select_templates_randomly(std::vector<int> counts) {
  try {
    selected_template_ids.clear();
    auto count = counts.begin();
    for (auto cluster = clusters.begin(); cluster != clusters.end() && count != counts.end(); ++cluster, ++count) {
      const std::vector<std::string>& members = cluster->second;
      const int m = static_cast<int>(members.size());
      pick_seeding.seed_cluster(cluster->first);
      int c = *count;
      // Also keeps the loop below finite, which needs c different indices out of m, and keeps an
      // empty cluster from reaching the remainder by m.
      if (m < c) throw ClusterFailure(" indexes are not correctly selected.");
      std::set<int> drawn;
      while (c > 0) {
        const int r = std::rand() % m;
        // A number drawn before costs a draw but no pick: for 3 members and a count of 2 the draws
        // 1, 1, 0 pick members 1 and 0.
        if (!drawn.insert(r).second) continue;
        selected_template_ids.push_back(members[static_cast<std::size_t>(r)]);
        --c;
      }
    }
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

// Takes the count of each cluster from its members in ascending distance to
// the centre. Members at exactly the same distance keep only the later one, so
// a cluster may offer fewer names than its count; what there is is taken, and
// the count check of get_selected_templates reports any shortfall.
void FragmentCluster::select_templates_sequentially(std::vector<int> counts) {
  try {
    if (counts.empty()) throw ClusterFailure("template fragment selection failed");
    auto count = counts.begin();
    for (auto cluster = clusters.begin(); cluster != clusters.end() && count != counts.end(); ++cluster, ++count) {
      // For members at distances 0, 1.2, 1.2, 1.5 and a count of 3 the map holds three names and
      // gives the first, third and fourth member.
      std::map<float, std::string> by_distance;
      for (const std::string& name : cluster->second) by_distance[distance2center[name]] = name;
      int c = *count;
      for (auto entry = by_distance.begin(); c > 0 && entry != by_distance.end(); ++entry, --c) {
        selected_template_ids.push_back(entry->second);
      }
    }
  } catch (const ClusterFailure& failure) {
    report(__LINE__, failure.what());
  } catch (...) {
    report(__LINE__, "unknown error.");
  }
}

// Only the first occurrence goes, the rest keep their order, and an absent value changes nothing.
void remove(std::vector<int>& v, int value) {
  const auto found = std::find(v.begin(), v.end(), value);
  if (found != v.end()) v.erase(found);
}

void FragmentCluster::select_templates(const ClusteringSettings& settings) {
  // The consensus ignores proportion and cluster_selection_mode, so neither the warning nor the
  // division applies to it.
  if (settings.selection == TemplateSelection::consensus) {
    select_by_consensus(settings);
    return;
  }
  // Printed before the division, because a division that fails ends the process.
  if (settings.proportion == 2) warn_of_equal_division_failure(settings);
  divide_and_pick(settings);
}

const WindowCoordinates& FragmentCluster::window_coordinates() {
  // Coordinates are reused when their number equals that of the names, as after clustering;
  // otherwise they are gathered from poses. Only the numbers are compared, not the names. The
  // returned reference shows new contents once the member is assigned again.
  if (window_coordinates_.nb_structures != pose_names.size()) window_coordinates_ = gather_coordinates(poses);
  return window_coordinates_;
}
