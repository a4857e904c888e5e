/*
 * Builds the summary picture as one SVG string and writes it to a file. SVG paints in document
 * order, so the sequence of appends in summary_svg matters: background first, then titles, grid
 * and axes, then the curves and the legend. Row values reach the page through small mapping
 * functions that turn a position, a cluster count or a share into coordinates inside the fixed
 * frame. The picture is complete in memory before write_summary_svg hands it to the file writer.
 */
#include "output/SummaryPicture.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "utility/io/write_file.hh"

namespace {

// The drawing's frame: the plot area inside the margins.
constexpr double width = 960, height = 440;
// SVG's y axis points down, so bottom is the larger number and heights are subtracted from it. The
// plot area is 800 wide and 286 high.
constexpr double left = 80, right = 880, top = 84, bottom = 370;
constexpr const char* cluster_colour = "#1f5fa8";
constexpr const char* share_colour = "#e07b10";
constexpr const char* precision_colour = "#2a9d3a";
constexpr const char* best_possible_colour = "#7a7a7a";

// One decimal is a tenth of a drawing unit, so 298.53 becomes "298.5".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Works character by character, so the ampersand of an escape just added is not escaped again.
// Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A tick step of 1, 2 or 5 times a power of ten that divides span into at
// most max_ticks steps.
double tick_step(double span, int max_ticks) {
  // A single position spans 0, which has no finite logarithm; any positive step then gives the
  // axis its one tick.
  if (span <= 0) return 1;
  // The power of ten at or below the ideal step. For a span of 237 and 10 steps the ideal is 23.7,
  // so step is 10; factors 1 and 2 give 23.7 and 11.85 steps, too many, and factor 5 gives 4.74,
  // so the result is 50.
  double step = std::pow(10.0, std::floor(std::log10(span / max_ticks)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    // Both axes count whole things, so a step below 1 would repeat labels: a span of 3 with 10
    // steps finds 0.5, which is raised to 1.
    if (span / (step * factor) <= max_ticks) return std::max(1.0, step * factor);
  }
  // Factor 10 already exceeds the ideal step, so this is reached only if rounding upsets the
  // comparison.
  return std::max(1.0, step * 10);
}

// Only content is escaped. The anchor and extra go into the tag as they are, so extra must be
// well-formed attributes with a leading space.
std::string text_at(double x, double y, const std::string& anchor, const std::string& content,
                    const std::string& extra = "") {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
         escaped(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
         "\" " + style + "/>\n";
}

}  // namespace

// Ends inside the svg start tag, without its closing bracket, so that the caller can add
// attributes such as viewBox and must then close the tag itself.
std::string summary_picture_opening() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" "
         "width=\"" +
         number(width) + "\" height=\"" + number(height) + "\"";
}

std::string summary_svg(const std::vector<PositionSummary>& rows, const std::string& caption,
                        const PicturedPrecision& precision) {
  std::string svg = summary_picture_opening();
  svg += " viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"13\">\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"#ffffff\"/>\n";
  svg += text_at(width / 2, 26, "middle", "Clusters and largest cluster along the sequence",
                 " font-size=\"17\" font-weight=\"bold\"");
  svg += text_at(width / 2, 46, "middle", caption, " fill=\"#444444\"");

  // Takes the first and last rows as the ends of the axis, so rows must be in ascending position.
  // Without rows both ends are 1 and the axis shows that single tick.
  const unsigned long first = rows.empty() ? 1 : rows.front().position;
  const unsigned long last = rows.empty() ? 1 : rows.back().position;
  // Starting at 1 keeps cluster_top above zero, which y_of_clusters divides by.
  std::size_t most_clusters = 1;
  for (const PositionSummary& row : rows) most_clusters = std::max(most_clusters, row.clusters);

  const double cluster_step = tick_step(static_cast<double>(most_clusters), 6);
  // Rounds the axis up to a whole number of steps so that the top grid line meets the frame: 13
  // clusters give a step of 5 and a top of 15.
  const double cluster_top = std::ceil(static_cast<double>(most_clusters) / cluster_step) * cluster_step;
  const auto x_of = [&](unsigned long position) {
    // A single position would divide by zero below; it is drawn in the middle of the plot instead.
    if (last == first) return (left + right) / 2;
    // For positions 1 to 101, position 26 lands at 80 + 800 * 25 / 100 = 280. The subtraction is
    // unsigned, so a position before first would wrap to a huge number.
    return left + (right - left) * static_cast<double>(position - first) / static_cast<double>(last - first);
  };
  const auto y_of_clusters = [&](double clusters) { return bottom - (bottom - top) * clusters / cluster_top; };
  // Takes a fraction, not a percentage: 0.25 lies at 370 - 286 * 0.25 = 298.5.
  const auto y_of_share = [&](double share) { return bottom - (bottom - top) * share; };

  // Grid and left axis (clusters).
  for (double value = 0; value <= cluster_top + 1e-9; value += cluster_step) {
    const double y = y_of_clusters(value);
    svg += line(left, y, right, y, "stroke=\"#e3e3e3\" stroke-width=\"1\"");
    svg += text_at(left - 8, y + 4, "end", std::to_string(std::lround(value)),
                   std::string(" fill=\"") + cluster_colour + "\"");
  }
  // Right axis (share in per cent).
  for (int percent = 0; percent <= 100; percent += 20) {
    const double y = y_of_share(percent / 100.0);
    svg += line(right, y, right + 5, y, "stroke=\"#333333\"");
    svg += text_at(right + 8, y + 4, "start", std::to_string(percent) + " %",
                   std::string(" fill=\"") + share_colour + "\"");
  }
  // Bottom axis (positions).
  const double position_step = tick_step(static_cast<double>(last - first), 10);
  // Ticks count from the first position rather than from a round number: positions 3 to 240 are
  // labelled 3, 53, 103, 153 and 203. Start and step are whole numbers, so the casts drop no
  // fraction.
  for (double value = static_cast<double>(first); value <= static_cast<double>(last) + 1e-9; value += position_step) {
    const double x = x_of(static_cast<unsigned long>(value));
    svg += line(x, bottom, x, bottom + 5, "stroke=\"#333333\"");
    svg += text_at(x, bottom + 20, "middle", std::to_string(static_cast<unsigned long>(value)));
  }
  svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(right - left) + "\" height=\"" +
         number(bottom - top) + "\" fill=\"none\" stroke=\"#333333\"/>\n";

  svg += text_at(width / 2, bottom + 48, "middle",
                 "position (start of the window, counted from the models' first residue)");
  // The text sits at the origin because the rotation turns about that point and the translation
  // then moves the result to the axis. Real coordinates in x and y would be swung away by the
  // rotation.
  svg += text_at(0, 0, "middle", "clusters",
                 " transform=\"translate(" + number(left - 52) + " " + number((top + bottom) / 2) +
                     ") rotate(-90)\" fill=\"" + cluster_colour + "\"");
  // The points alone decide whether the assessment is drawn; the threshold serves only as label
  // text.
  const bool assessed = !precision.points.empty();
  svg += text_at(0, 0, "middle",
                 assessed ? "largest cluster (% of windows), templates within " + precision.threshold + " Å (%)"
                          : "largest cluster (% of windows)",
                 " transform=\"translate(" + number(right + 62) + " " + number((top + bottom) / 2) +
                     ") rotate(90)\" fill=\"" + share_colour + "\"");

  if (rows.empty()) {
    svg += text_at((left + right) / 2, (top + bottom) / 2, "middle", "no position was clustered");
  } else {
    std::string clusters_points, share_points;
    for (const PositionSummary& row : rows) {
      const double x = x_of(row.position);
      clusters_points += number(x) + "," + number(y_of_clusters(static_cast<double>(row.clusters))) + " ";
      share_points += number(x) + "," + number(y_of_share(row.largest_share())) + " ";
    }
    svg += std::string("<polyline fill=\"none\" stroke=\"") + cluster_colour +
           "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"" + clusters_points + "\"/>\n";
    svg += std::string("<polyline fill=\"none\" stroke=\"") + share_colour +
           "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"" + share_points + "\"/>\n";
    if (assessed) {
      std::string precision_points, best_points;
      for (const PicturedPrecision::Point& point : precision.points) {
        // Uses the scale made from rows, so the assessed positions must lie within the range of
        // the rows.
        const double x = x_of(point.position);
        precision_points += number(x) + "," + number(y_of_share(point.precision)) + " ";
        best_points += number(x) + "," + number(y_of_share(point.best_possible)) + " ";
      }
      // Drawn before the precision curve, so that the solid line stays on top where the two
      // coincide.
      svg += std::string("<polyline fill=\"none\" stroke=\"") + best_possible_colour +
             "\" stroke-width=\"2\" stroke-dasharray=\"6 4\" stroke-linejoin=\"round\" points=\"" + best_points +
             "\"/>\n";
      svg += std::string("<polyline fill=\"none\" stroke=\"") + precision_colour +
             "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" points=\"" + precision_points + "\"/>\n";
    }
    // Points stay visible where a line has nothing to join them to.
    if (rows.size() <= 120) {
      // With 120 consecutive positions the markers are about 6.7 units apart and 6 wide, so they
      // just stay separate; longer runs show the lines alone.
      for (const PositionSummary& row : rows) {
        const double x = x_of(row.position);
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y_of_clusters(static_cast<double>(row.clusters))) +
               "\" r=\"3\" fill=\"" + cluster_colour + "\"/>\n";
        svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y_of_share(row.largest_share())) +
               "\" r=\"3\" fill=\"" + share_colour + "\"/>\n";
      }
    }
  }

  // Legend, above the plot's top right corner.
  svg += line(right - 330, top - 12, right - 305, top - 12,
              std::string("stroke=\"") + cluster_colour + "\" stroke-width=\"3\"");
  svg += text_at(right - 300, top - 8, "start", "clusters");
  svg += line(right - 220, top - 12, right - 195, top - 12,
              std::string("stroke=\"") + share_colour + "\" stroke-width=\"3\"");
  svg += text_at(right - 190, top - 8, "start", "largest cluster's share");
  if (assessed) {
    svg += line(left, top - 12, left + 25, top - 12,
                std::string("stroke=\"") + precision_colour + "\" stroke-width=\"3\"");
    svg += text_at(left + 30, top - 8, "start", "precision < " + precision.threshold + " Å");
    svg += line(left + 170, top - 12, left + 195, top - 12,
                std::string("stroke=\"") + best_possible_colour + "\" stroke-width=\"3\" stroke-dasharray=\"6 4\"");
    svg += text_at(left + 200, top - 8, "start", "best possible");
  }
  svg += "</svg>\n";
  return svg;
}

void write_summary_svg(const std::string& path, const std::vector<PositionSummary>& rows, const std::string& caption,
                       const PicturedPrecision& precision) {
  // Drawing and writing share one handler, so a failure in either is reported with the file's path
  // and the original message.
  try {
    utility::io::write_file(path, summary_svg(rows, caption, precision));
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write picture file " + path + ": " + e.what());
  }
}
