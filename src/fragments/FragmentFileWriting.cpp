// Fragment files: the fragment manager's file name, and read access to a
// cluster's selection and centres.

#include <iostream>
#include <string>

#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"

bool FragmentCluster::is_more_than(unsigned long cluster_number, unsigned long n) const {
  const auto found = clusters.find(static_cast<int>(cluster_number));
  return found != clusters.end() && found->second.size() > n;
}

std::map<std::string, core::pose::Pose> FragmentCluster::get_cluster_center_templates(unsigned long n) const {
  std::map<std::string, core::pose::Pose> centres;
  unsigned long walked = 0;
  for (const auto& [number, members] : clusters) {
    if (walked == n || members.size() < 2) break;
    ++walked;
    const std::string& centre = members.front();
    centres.emplace(centre, poses.at(centre));
  }
  if (n > clusters.size()) {
    std::cerr << "  warning: src/FragmentCluster " << __LINE__ << " # of clusters: " << clusters.size() << std::endl;
  }
  return centres;
}

std::string FragmentManager::get_fragment_filename() const { return "fragments.frag" + std::to_string(window_size); }
