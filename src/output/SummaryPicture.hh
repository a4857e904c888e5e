#pragma once

#include <string>
#include <vector>

#include "output/SummaryTable.hh"

// summary.svg: along the sequence (window start on the x axis), the number of
// clusters of each position (left axis) and its largest cluster's share of
// the windows (right axis, in per cent), with labelled axes, a legend and a
// caption. Drawn as plain SVG 1.1 that any browser shows.
// With an assessment against a native structure, the precision of each
// position's templates and the best possible precision at the assessment's
// first threshold are drawn on the right axis too.
struct PicturedPrecision {
  // The threshold, as the assessment's columns name it ("1.0").
  std::string threshold;
  struct Point {
    unsigned long position = 0;
    double precision = 0.0;
    double best_possible = 0.0;
  };
  std::vector<Point> points;
};

std::string summary_svg(const std::vector<PositionSummary>& rows, const std::string& caption,
                        const PicturedPrecision& precision = {});

// Writes it; raises std::runtime_error naming the file when it cannot.
void write_summary_svg(const std::string& path, const std::vector<PositionSummary>& rows, const std::string& caption,
                       const PicturedPrecision& precision = {});

constexpr const char* summary_picture_name = "summary.svg";
// The text every picture of this program begins with: the XML declaration
// and the start of the drawing with its size.
std::string summary_picture_opening();
