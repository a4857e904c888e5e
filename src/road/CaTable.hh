#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "road/WindowClustering.hh"

// The CA atoms of the protein residues of every model of a run, residue by
// residue, in single precision: the atoms a window cut from a model holds,
// read once per run instead of once per window.
class CaTable {
public:
  // The atoms of every model, read on the worker threads.
  explicit CaTable(const std::map<std::string, core::pose::Pose>& models);

  // The windows of residues first..last (from 1, inclusive) of the named
  // models (in ascending name order), each centred on its centroid, one after
  // another in the order of the names: the coordinates the clustering
  // gathers from windows cut from the models. None when a model is not in
  // the table, a window runs past its model's end, or the windows hold no CA
  // atom or different numbers of them.
  std::optional<WindowCoordinates> windows(const std::vector<const std::string*>& names, std::size_t first,
                                           std::size_t last) const;

private:
  struct Model {
    const std::string* name;
    // x, y, z of every CA atom; the atoms of residue i (from 0) from
    // starts[i] to starts[i + 1].
    std::vector<float> xyz;
    std::vector<std::uint32_t> starts;
  };

  std::vector<Model> models_;
};
