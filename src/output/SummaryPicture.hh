#pragma once

#include <string>
#include <vector>

#include "output/SummaryTable.hh"

// summary.svg: along the sequence (window start on the x axis), the number of
// clusters of each position (left axis) and its largest cluster's share of
// the windows (right axis, in per cent), with labelled axes, a legend and a
// caption. Drawn as plain SVG 1.1 that any browser shows.
std::string summary_svg(const std::vector<PositionSummary>& rows, const std::string& caption);

// Writes it; raises std::runtime_error naming the file when it cannot.
void write_summary_svg(const std::string& path, const std::vector<PositionSummary>& rows, const std::string& caption);

constexpr const char* summary_picture_name = "summary.svg";
// The text every picture of this program begins with: the XML declaration
// and the start of the drawing with its size.
std::string summary_picture_opening();
