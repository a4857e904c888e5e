/*
 * Stores the CA coordinates of each model as one flat array with an offset per residue, and cuts
 * centred windows out of them. The constructor fills the models in the map's name order, and
 * windows depends on that order to find its names in a single forward pass.
 */
#include "road/CaTable.hh"

#include <algorithm>

#include "common/Workers.hh"
#include "core/scoring/rms_util.hh"
#include "kernels/Centring.hh"

CaTable::CaTable(const std::map<std::string, core::pose::Pose>& models) : models_(models.size()) {
  std::vector<const core::pose::Pose*> poses;
  poses.reserve(models.size());
  for (auto [entry, model] = std::pair{models.begin(), models_.begin()}; entry != models.end(); ++entry, ++model) {
    // Points at the map's own key, so the map must outlive this table.
    model->name = &entry->first;
    poses.push_back(&entry->second);
  }
  // Each item writes only to its own model, so the items do not depend on each other.
  for_each_item(models_.size(), [&](std::size_t k) {
    const core::pose::Pose& pose = *poses[k];
    Model& model = models_[k];
    model.starts.reserve(pose.total_residue() + 1);
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      // Records how many atoms precede residue i. Residues with 1, 0 and 1 CA atoms give 0, 1, 1
      // and, with the closing entry, 2; residues 2 to 3 then hold starts[3] - starts[1] = 1 atom.
      model.starts.push_back(static_cast<std::uint32_t>(model.xyz.size() / 3));
      core::scoring::for_each_protein_CA(pose, i, i, [&](const numeric::xyzVector& p) {
        model.xyz.insert(model.xyz.end(),
                         {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
      });
    }
    model.starts.push_back(static_cast<std::uint32_t>(model.xyz.size() / 3));
  });
}

std::optional<WindowCoordinates> CaTable::windows(const std::vector<const std::string*>& names, std::size_t first,
                                                  std::size_t last) const {
  if (names.empty() || first == 0 || last < first) return std::nullopt;
  std::vector<const Model*> found;
  found.reserve(names.size());
  // Only moves forward, so names must be in ascending order; a repeated name matches again.
  auto next = models_.begin();
  for (const std::string* name : names) {
    while (next != models_.end() && *next->name < *name) ++next;
    // starts has one entry more than the model has residues, so this also rejects a window that
    // runs past the end. One unusable model rejects the whole request.
    if (next == models_.end() || *next->name != *name || next->starts.size() <= last) return std::nullopt;
    found.push_back(&*next);
  }
  const auto atoms_of = [first, last](const Model& model) { return model.starts[last] - model.starts[first - 1]; };
  const std::uint32_t atoms = atoms_of(*found.front());
  // The windows lie one after another at a fixed stride, which needs the same number of atoms in
  // each.
  if (atoms == 0 || std::any_of(found.begin(), found.end(), [&](const Model* m) { return atoms_of(*m) != atoms; }))
    return std::nullopt;

  WindowCoordinates coordinates;
  coordinates.nb_structures = found.size();
  coordinates.nb_atoms = static_cast<int>(atoms);
  const std::size_t stride = 3 * static_cast<std::size_t>(atoms);
  // A copy and a centring each: less work than handing windows to threads.
  coordinates.xyz.resize(stride * found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const float* source = found[k]->xyz.data() + 3 * static_cast<std::size_t>(found[k]->starts[first - 1]);
    float* window = coordinates.xyz.data() + stride * k;
    std::copy(source, source + stride, window);
    centre_on_centroid(window, atoms);
  }
  return coordinates;
}
