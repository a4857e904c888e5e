#pragma once

#include <stdexcept>
#include <string>

#include "assessment/CaTrace.hh"
#include "core/pose/Pose.hh"

// A native structure that cannot serve the models; the text names its file.
class NativeMismatch : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A native structure file that cannot be read; the text names it and why.
class NativeUnreadable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The native structure a run's templates are assessed against: its CA atoms
// and its three-state secondary structure (H, E, L).
class NativeStructure {
public:
  // Reads path and checks it against a model of the run: the same number of
  // residues, the same residue names in order (where both name a residue
  // other than UNK), a CA atom in every residue. Raises NativeUnreadable, and
  // NativeMismatch for a structure that does not fit.
  static NativeStructure read(const std::string& path, const core::pose::Pose& model);

  const std::string& path() const { return path_; }
  const CaTrace& trace() const { return trace_; }
  // The three-state letters of residues first..first + length - 1 (from 1).
  std::string letters(std::size_t first, std::size_t length) const { return letters_.substr(first - 1, length); }

private:
  std::string path_;
  CaTrace trace_;
  std::string letters_;
};
