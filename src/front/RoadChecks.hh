#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "road/ClusteringSettings.hh"
#include "road/FragmentManager.hh"
#include "road/PositionClusters.hh"

// A run that cannot start on its models; the text says why.
class RunRefusal : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Why a run with these settings on clustered_models models is certain to
// fail at its first position, before writing it: too few models for the
// templates, no template asked for, or a selection value that is neither 1
// nor 2. Empty when it is not.
std::string certain_failure(const ClusteringSettings& settings, std::size_t clustered_models);

// The positions the models give for the manager's windows. Raises
// RunRefusal when there is none.
PositionRange all_positions(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles);

// The positions a run clusters: all of them, or those of its slice that the
// models give. Raises RunRefusal for a slice that starts after the last.
PositionRange slice_of(const PositionRange& asked, bool slice, const PositionRange& all);

// The template suffix of every position of the slice ("001_069").
std::set<std::string> template_suffixes(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles,
                                        const PositionRange& slice);
