#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "road/PositionClusters.hh"
#include "road/Residue.hh"

// A run over a slice of the positions writes the report blocks of those
// positions only, and beside the report a small record of what joining the
// slices needs: the positions of the whole run, the slice, and lines that
// describe the models and the options, which must be the same in every slice
// of one run. The report itself stays as a run over all positions writes it.
//
// The record is a text file of lines "key value...":
//   vardelin-slice 1
//   positions FIRST LAST      every position of the run
//   slice FIRST LAST          the positions this run clustered
//   models COUNT RESIDUES DIGEST
//   option KEY VALUE          one line per option that shapes the output
// Every line but the slice line describes the run as a whole.

// A slice record that cannot be read or written, or slices that do not fit
// together; the text names the file and what is wrong.
class SliceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct SliceRecord {
  PositionRange positions;
  PositionRange slice;
  // The lines that every slice of the run shares, the positions line among them.
  std::vector<std::string> run_lines;
};

// The record of the slice run that writes report: report + ".slice".
std::filesystem::path slice_record_path(const std::filesystem::path& report);

// The record of a run over slice of positions of models, with the options
// as (key, value) pairs.
SliceRecord make_slice_record(const PositionRange& positions, const PositionRange& slice, const PoseMap& models,
                              unsigned long residues, const std::vector<std::pair<std::string, std::string>>& options);

// Written as a whole or not at all (through a temporary file beside it).
void write_slice_record(const std::filesystem::path& path, const SliceRecord& record);
SliceRecord read_slice_record(const std::filesystem::path& path);

// A digest of the models: names, residue counts and every atom's coordinates,
// as 16 hexadecimal digits.
std::string models_digest(const PoseMap& models);

// Writes text to path through a temporary file in the same folder renamed
// over it, so that path holds either all of text or what it held before.
void write_whole_file(const std::filesystem::path& path, const std::string& text);
