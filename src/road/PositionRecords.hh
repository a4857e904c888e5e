#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/pose/Pose.hh"
#include "road/FragmentCluster.hh"
#include "road/PositionRecord.hh"
#include "road/Residue.hh"

// A position's record as its clustering fills it in.

// The residue numbers a window starts and ends with, as its model's file
// numbers them; empty for an empty window.
std::string first_residue_text(const core::pose::Pose& window);
std::string last_residue_text(const core::pose::Pose& window);

// The position's facts known before its clustering: its windows (the first in
// name order gives the residues).
PositionRecord start_record(unsigned long position, const PoseMap& windows);

// The residues a template file's fragment starts and ends with: those of
// its range of residues first..last of its pose where it has one (none for
// an empty range), else those of its whole pose.
template <class File>
std::pair<std::string, std::string> fragment_ends(const File& file) {
  if constexpr (requires { file.first + file.last; }) {
    if (file.first > file.last) return {};
    return {residue_label_text(file.pose->residue(file.first).pdb_label()),
            residue_label_text(file.pose->residue(file.last).pdb_label())};
  } else {
    return {first_residue_text(*file.pose), last_residue_text(*file.pose)};
  }
}

// The clusters of a clustered position and the template files it writes
// (their models in name order): each of files has a name, a model (a
// pointer to its name) and a pose (a pointer to the written fragment, or to
// the pose whose residues first..last it is).
template <class Files>
void add_templates(PositionRecord& record, FragmentCluster& cluster, const Files& files) {
  const auto& clusters = cluster.clusters_info();
  record.cluster_sizes.reserve(clusters.size());
  for (const auto& entry : clusters) record.cluster_sizes.push_back(entry.second.size());
  if (!clusters.empty() && !clusters.begin()->second.empty())
    record.largest_cluster_centre = clusters.begin()->second.front();

  record.templates.resize(files.size());
  std::unordered_multimap<std::string_view, TemplateRecord*> by_model;
  for (std::size_t k = 0; k < files.size(); ++k) {
    TemplateRecord& entry = record.templates[k];
    entry.file = files[k].name;
    entry.model = *files[k].model;
    std::tie(entry.first_residue, entry.last_residue) = fragment_ends(files[k]);
    by_model.emplace(entry.model, &entry);
  }
  for (const auto& [number, members] : clusters) {
    for (const std::string& name : members) {
      const auto [first, last] = by_model.equal_range(name);
      for (auto found = first; found != last; ++found) {
        found->second->cluster = number;
        found->second->cluster_size = members.size();
        found->second->distance_to_centre = cluster.get_distance2center(name);
      }
    }
  }
}
