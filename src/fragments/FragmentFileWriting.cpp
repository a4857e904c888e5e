// Fragment files: the blocks that FragmentCluster writes from a position's
// windows, the residue profile's block of its selected templates, the fragment
// manager's file name, and read access to a cluster's selection and centres.

#include <exception>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/fatal.hh"
#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"
#include "road/Residue.hh"

namespace {

// The residues of a fragment pose that its block writes, 1-based, inclusive.
struct WrittenRange {
  unsigned long first;
  unsigned long last;
};

// A block that cannot be written as asked; its text begins with a blank.
class FragmentBlockFailure : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace

// The comparison is strict: a cluster of exactly n members gives false, as does a number that no
// cluster has.
bool FragmentCluster::is_more_than(unsigned long cluster_number, unsigned long n) const {
  const auto found = clusters.find(static_cast<int>(cluster_number));
  return found != clusters.end() && found->second.size() > n;
}

// The result is keyed by model name, so the order in which the clusters were walked is lost to the
// caller. Each centre is the first name in its cluster's member list.
std::map<std::string, core::pose::Pose> FragmentCluster::get_cluster_center_templates(unsigned long n) const {
  std::map<std::string, core::pose::Pose> centres;
  unsigned long walked = 0;
  for (const auto& [number, members] : clusters) {
    // The walk ends at the first cluster with fewer than two members instead of skipping it, so
    // larger clusters must come first. With n = 5 and sizes 7, 3, 1, 2 it returns two centres. The
    // test also guarantees that front() has an element.
    if (walked == n || members.size() < 2) break;
    ++walked;
    const std::string& centre = members.front();
    centres.emplace(centre, poses.at(centre));
  }
  // Only a request above the number of clusters is reported; ending early at a small cluster is
  // silent.
  if (n > clusters.size()) {
    std::cerr << "  warning: src/FragmentCluster " << __LINE__ << " # of clusters: " << clusters.size() << std::endl;
  }
  return centres;
}

void FragmentCluster::write_fragments(std::ostream& out, const std::map<std::string, core::pose::Pose>& fragments,
                                      unsigned long position) const {
  // With first above last the range is empty; without fragments the header is still written, with
  // a neighbor count of 0.
  WrittenRange range{1, 0};
  if (!fragments.empty()) {
    const unsigned long n = fragments.begin()->second.total_residue();
    // A window that is neither plain nor widened by two would be written with
    // more or fewer residues than the window, or misnumbered.
    if (n != fragment_size && n != fragment_size + 2) {
      throw FragmentBlockFailure(" fragment " + fragments.begin()->first + " has " + std::to_string(n) +
                                 " residues; the window has " + std::to_string(fragment_size) + " (" +
                                 std::to_string(fragment_size + 2) + " with one residue on each side).");
    }
    // One range is applied to every pose, so all must have the length of the first. A refusal
    // comes before the header, leaving the stream untouched.
    for (const auto& [name, pose] : fragments) {
      if (pose.total_residue() != n) {
        throw FragmentBlockFailure(" fragment " + name + " has " + std::to_string(pose.total_residue()) +
                                   " residues, fragment " + fragments.begin()->first + " " + std::to_string(n) + ".");
      }
    }
    // For a window of 9 and poses of 11 residues, position 1 writes 1 to 9, the window ending at
    // the last residue writes 3 to 11, and others write 2 to 10. Each case yields fragment_size
    // residues.
    if (n == fragment_size) {
      range = {1, n};
    } else if (position == 1) {
      range = {1, n - 2};
    } else if (position + fragment_size - 1 == total_residue) {
      range = {3, n};
    } else {
      range = {2, n - 1};
    }
  }

  out << " position: " << std::setw(12) << position << " neighbors: " << std::setw(12) << fragments.size() << '\n'
      << std::endl;
  for (const auto& [name, pose] : fragments) write_fragment(name, pose, out, position, range.first, range.last);
}

void FragmentCluster::write_fragment(const std::string& name, const core::pose::Pose& pose, std::ostream& out,
                                     unsigned long position, unsigned long first, unsigned long last) const {
  try {
    // Checked before anything is written, so that no fragment is cut short.
    if (pose.empty()) throw std::invalid_argument("empty fragment pose");
    // The first four characters are the id, the fifth is skipped and the sixth is the chain. A
    // name of exactly five passes, and its chain column is left blank.
    if (name.size() < 5) throw std::invalid_argument("model name without structure id and chain");
    if (first <= last && (first == 0 || last > pose.total_residue())) {
      throw std::out_of_range("residues outside the fragment pose");
    }
    const std::string id = name.substr(0, 4);
    const std::string chain = name.substr(5, 1);
    const std::string sequence = pose.sequence();
    out << std::fixed << std::setprecision(3);
    // Numbering restarts from position whatever the range: at position 5 with range 2 to 10,
    // residue 2 is written as 5 and residue 10 as 13. The sequence string counts from 0, hence i -
    // 1.
    for (unsigned long i = first; i <= last; ++i) {
      out << std::setw(5) << id << std::setw(2) << chain << std::setw(6) << position + i - first << std::setw(2)
          << sequence[i - 1] << std::setw(2) << pose.secstruct(i) << std::setw(9) << pose.phi(i) << std::setw(9)
          << pose.psi(i) << std::setw(9) << pose.omega(i) << '\n';
    }
    out << std::endl;
  } catch (...) {
    // The text of the caught exception is dropped here, so the callers' handlers never see these
    // failures.
    fatal_exit("FILE: src/FragmentCluster LINE: " + std::to_string(__LINE__) + " unknown error.");
  }
}

void ResidueProfile::write_clustered_templates(std::ostream& out, const FragmentCluster& cluster,
                                               const PoseMap& selected) {
  try {
    const std::string missing = " templates are not found for residue. " + std::to_string(rsd_pos);
    if (selected.empty()) throw FragmentBlockFailure(missing);
    const PoseMap extended = get_extended_selected_templates(selected);
    if (extended.empty()) throw FragmentBlockFailure(missing);
    // The extended poses may be two residues longer than the window; write_fragments trims them by
    // rsd_pos.
    cluster.write_fragments(out, extended, rsd_pos);
  } catch (const FragmentBlockFailure& failure) {
    // This handler must precede the std::exception one, its base class: the failure text already
    // begins with the blank that the next handler adds itself.
    fatal_exit("src/Residue 907" + std::string(failure.what()));
  } catch (const std::exception& e) {
    fatal_exit("src/Residue 907 " + std::string(e.what()));
  } catch (...) {
    fatal_exit("src/Residue 911 unknown error.");
  }
}

void ResidueProfile::write_fragment_block(PoseMap fragments, std::ostream& out) {
  // The lambda captures out by reference, so it must run before this call returns.
  cluster_and_write(std::move(fragments), [this, &out](FragmentCluster& cluster, const PoseMap& selected) {
    write_clustered_templates(out, cluster, selected);
  });
}

void FragmentManager::write_fragment_library(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                             std::ostream& out) {
  cut_and_cluster_positions(residue_profiles, models, settings, [&out](ResidueProfile& profile, PoseMap fragments) {
    profile.write_fragment_block(std::move(fragments), out);
  });
}

std::string FragmentManager::get_fragment_filename() const { return "fragments.frag" + std::to_string(window_size); }
