#pragma once

#include <string>

#include "utility/pointer/owning_ptr.hh"

namespace core::scoring {

// A named energy function handle; the program only stores these.
class ScoreFunction {
public:
  explicit ScoreFunction(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

private:
  std::string name_;
};

using ScoreFunctionOP = utility::pointer::owning_ptr<ScoreFunction>;

// The default full-atom (true) or centroid (false) score function.
ScoreFunctionOP getScoreFunction(bool full_atom = true);

class ScoreFunctionFactory {
public:
  static ScoreFunctionOP create_score_function(const std::string& name);
};

}  // namespace core::scoring
