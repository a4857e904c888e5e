/*
 * Makes shared score function handles that differ only in the name they carry; a caller's own name
 * must not be empty, or creation throws.
 */
#include "core/scoring/ScoreFunction.hh"

#include <memory>
#include <stdexcept>

namespace core::scoring {

ScoreFunctionOP getScoreFunction(bool full_atom) {
  return std::make_shared<ScoreFunction>(full_atom ? "fullatom_default" : "centroid_default");
}

ScoreFunctionOP ScoreFunctionFactory::create_score_function(const std::string& name) {
  if (name.empty()) throw std::invalid_argument("a score function needs a name");
  return std::make_shared<ScoreFunction>(name);
}

}  // namespace core::scoring
