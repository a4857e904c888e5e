#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "road/PositionClusters.hh"

// The result of clustering one position of a run spread over several
// processes, as the process that clusters it sends it to the one that writes:
// the position's clusters, or the fatal failure that ended its clustering.
struct PositionOutcome {
  // The position's place in the run's list of positions, from 0.
  unsigned long item = 0;
  PositionClusters clusters;
  // The report of the fatal failure, as fatal_exit was given it.
  std::optional<std::string> failure;
  // Whether a run in one process prints the position's progress line before
  // that failure (failures of the clustering) or not (of the window cutting).
  bool announced = false;

  bool operator==(const PositionOutcome&) const = default;
};

// As bytes between processes of one machine type, and back. decode raises
// std::runtime_error for bytes that encode did not make.
std::string encode(const PositionOutcome& outcome);
PositionOutcome decode(std::string_view bytes);
