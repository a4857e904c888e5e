#pragma once

#include <filesystem>
#include <vector>

// Joins the reports of slice runs of one run into the report that one run
// over all positions writes: their blocks in position order, written to out
// as a whole. Raises SliceError (and writes nothing) when a report or its
// slice record cannot be read, when a report does not hold exactly the
// complete blocks of its slice, when the slices come from runs with other
// models or options, overlap or leave a position out, or when out is one of
// the files read.
void merge_slice_reports(const std::filesystem::path& out, const std::vector<std::filesystem::path>& reports);
