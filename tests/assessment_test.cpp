// The assessment of a run's templates against a native structure: every
// column of assessment.tsv, its overall figures and rmsd_to_native checked
// against an SVD superposition written here, on the 1CTF decoys and their
// native; vardelin-tools assess of the folder and of a fragment file; the
// refusals of a native that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ca_coordinates.hh"
#include "support/tables.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::Point;
using test_support::read_file;
using test_support::RunResult;
using test_support::split_lines;
using test_support::TempDir;

// Runs the built programs on the 1CTF decoys and recomputes from raw CA coordinates what they
// print about the native. Names read from the report and templates.tsv select the models, each
// window is centred and passed to an SVD-based RMSD, and the resulting lists are compared with the
// rows and header of assessment.tsv. The fixture does its one run before its first test, and its
// tests share that folder and result, each adding outputs under names of its own. The refusal test
// stands apart, with its own folder, a shorter model list and edited copies of the native.
std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }
fs::path ctf_native() { return test_support::data_set("ctf_decoys_629") / "native_1ctf.pdb"; }

// Takes the arguments by value because the flags file is put in front of them, so a test's own
// options come after it.
RunResult vardelin(const fs::path& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-r", flags()});
  return test_support::run(test_support::executable(), arguments, dir);
}

RunResult tools(const fs::path& dir, const std::vector<std::string>& arguments) {
  return test_support::run(test_support::tools_executable(), arguments, dir);
}

// ---- The independent reference: RMSD by the singular values of the 3x3
// correlation of the centred sets (one-sided Jacobi), the smallest signed by
// the determinant so that only proper rotations count.

using Matrix = std::array<std::array<double, 3>, 3>;

// One-sided Jacobi: each step rotates two columns of a until they are orthogonal, and once all
// three are, their lengths are the singular values. The matrix is taken by value, so the caller's
// correlation is left as it was.
std::array<double, 3> singular_values(Matrix a) {
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (int i = 0; i < 3; ++i) {
          alpha += a[i][p] * a[i][p];
          beta += a[i][q] * a[i][q];
          gamma += a[i][p] * a[i][q];
        }
        // Tracks the largest cosine between two columns met in this sweep. The 1e-300 floor keeps
        // a zero column, as flat or collinear points can give, from dividing 0 by 0.
        off = std::max(off, std::fabs(gamma) / std::sqrt(std::max(alpha * beta, 1e-300)));
        // Already orthogonal columns need no turn, and zeta below would divide by zero.
        if (gamma == 0.0) continue;
        const double zeta = (beta - alpha) / (2 * gamma);
        // The smaller root of t*t + 2*zeta*t - 1 = 0, which makes the new gamma zero and keeps the
        // turn within 45 degrees. Columns of equal length give zeta 0, t 1 and c = s = 0.7071; the
        // >= matters there, since a sign of 0 would give no turn.
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        const double c = 1 / std::sqrt(1 + t * t), s = c * t;
        for (int i = 0; i < 3; ++i) {
          // Both old values are held first, as the second assignment still needs the x that the
          // first one overwrites.
          const double x = a[i][p], y = a[i][q];
          a[i][p] = c * x - s * y;
          a[i][q] = s * x + c * y;
        }
      }
    }
    // The cosines were measured before each turn, so stopping here means a whole sweep found
    // nothing left to correct; 60 sweeps is only the upper bound.
    if (off < 1e-15) break;
  }
  std::array<double, 3> values{};
  for (int j = 0; j < 3; ++j) values[j] = std::sqrt(a[0][j] * a[0][j] + a[1][j] * a[1][j] + a[2][j] * a[2][j]);
  // Largest first: svd_rmsd relies on the last value being the smallest when it applies the sign.
  std::sort(values.begin(), values.end(), std::greater<>());
  return values;
}

// first counts from 0, whereas the tables count positions from 1, so callers pass position - 1.
// The range first to first + length - 1 must lie within ca; it is not checked here.
std::vector<Point> centred(const std::vector<Point>& ca, std::size_t first, std::size_t length) {
  Point mean{0, 0, 0};
  for (std::size_t k = first; k < first + length; ++k)
    for (int c = 0; c < 3; ++c) mean[c] += ca[k][c] / static_cast<double>(length);
  std::vector<Point> points;
  for (std::size_t k = first; k < first + length; ++k)
    points.push_back({ca[k][0] - mean[0], ca[k][1] - mean[1], ca[k][2] - mean[2]});
  return points;
}

// Needs two centred, non-empty sets of equal size, paired by index. No rotation is built: the
// least sum of squared distances is the sum of all squared lengths minus twice the signed sum of
// the singular values.
double svd_rmsd(const std::vector<Point>& a, const std::vector<Point>& b) {
  Matrix h{};
  double squares = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (int i = 0; i < 3; ++i) {
      squares += a[k][i] * a[k][i] + b[k][i] * b[k][i];
      for (int j = 0; j < 3; ++j) h[i][j] += a[k][i] * b[k][j];
    }
  }
  // A negative determinant means the best orthogonal fit is a mirror image. Taking the smallest
  // singular value negative gives the best proper rotation instead. With values 5, 3, 1, squares
  // 20 and 4 points, a positive determinant gives sqrt((20 - 18) / 4) = 0.707, a negative one
  // sqrt((20 - 14) / 4) = 1.225.
  const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                     h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                     h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  const auto s = singular_values(h);
  const double traced = s[0] + s[1] + (det < 0 ? -s[2] : s[2]);
  // Rounding can leave a tiny negative difference for sets that coincide; without the floor at 0
  // the root would be NaN.
  return std::sqrt(std::max(0.0, (squares - 2 * traced) / static_cast<double>(a.size())));
}

// ---- Reading what the run wrote.

using Row = test_support::TableRow;
using test_support::header_block;
using test_support::read_table;

// Per position of a report: its member names, the first cluster's centre first.
std::map<unsigned long, std::pair<std::size_t, std::vector<std::string>>> read_report(const fs::path& path) {
  std::map<unsigned long, std::pair<std::size_t, std::vector<std::string>>> blocks;
  unsigned long position = 0;
  for (const std::string& line : split_lines(read_file(path))) {
    // On a line that does not match, sscanf leaves position alone, so the lines that follow a
    // heading are filed under it until the next heading.
    if (std::sscanf(line.c_str(), "clustering for residue: %lu", &position) == 1) continue;
    // Must come before the next test, since these lines also begin with "cluster " and would be
    // counted as clusters.
    if (line.starts_with("cluster density")) continue;
    if (line.starts_with("cluster ")) {
      ++blocks[position].first;
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    // Members of all clusters of a position go into one list in file order, so its front is the
    // first member listed under the first cluster.
    blocks[position].second.push_back(name);
  }
  return blocks;
}

// std::stod throws on empty text, so a cell that may be blank, such as an enrichment, has to be
// compared as text instead.
double number(const std::string& text) { return std::stod(text); }

// The share a program printed with four decimals, against the count within
// the threshold of the reference RMSDs: RMSDs within 1e-4 of the threshold
// may fall on either side (single against double precision).
void expect_share(const std::string& printed, const std::vector<double>& rmsds, double threshold, std::size_t whole,
                  const std::string& what) {
  // Counts strictly below the limit. The count is capped at whole because best_possible counts all
  // windows but divides by the number of templates: 70 windows within and 50 templates give 50 /
  // 50 = 1, while 20 within give 0.4.
  const auto below = [&](double limit) {
    return static_cast<double>(std::count_if(rmsds.begin(), rmsds.end(), [&](double r) { return r < limit; }));
  };
  const double low = std::min(below(threshold - 1e-4), static_cast<double>(whole)) / static_cast<double>(whole);
  const double high = std::min(below(threshold + 1e-4), static_cast<double>(whole)) / static_cast<double>(whole);
  // 5e-5 is half a unit of the fourth printed decimal, added outside the band around the
  // threshold.
  EXPECT_GE(number(printed), low - 5e-5) << what;
  EXPECT_LE(number(printed), high + 5e-5) << what;
}

// Sorts its own copy, so the caller's order survives. An even count averages the middle two: for
// 50 values, those at indices 24 and 25. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// One run of the decoys with their native, nearest to the centre first, 50
// templates, thresholds 1, 1.5 and 2 and a fourth of 0.75: shared by the tests.
class CtfAssessment : public ::testing::Test {
protected:
  // Called once by GoogleTest before the first test of the suite. It asserts nothing itself, so
  // each test first checks the exit status of the shared run.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::string list;
    for (const fs::path& file : test_support::model_files("ctf_decoys_629")) list += file.string() + "\n";
    test_support::write_file(*dir_ / "models.txt", list);
    result_ =
        new RunResult(vardelin(dir_->path(), {"--path_to_models", "models.txt", "--cluster_selection_mode", "2",
                                              "--number_of_fragment", "50", "--path_to_native", ctf_native().string(),
                                              "--assess_thresholds", "1,1.5,2,0.75", "--output_dir", "out"}));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  static fs::path out() { return dir_->path() / "out"; }

  // Static because the suite-wide set-up has no test object to store them in. Whatever a test
  // writes in this folder remains for the later ones, so outputs need distinct names.
  static TempDir* dir_;
  static RunResult* result_;
};
TempDir* CtfAssessment::dir_ = nullptr;
RunResult* CtfAssessment::result_ = nullptr;

TEST_F(CtfAssessment, EveryColumnAgreesWithAnSvdSuperposition) {
  ASSERT_EQ(result_->exit_status, 0) << result_->err;
  const std::vector<double> thresholds = {1.0, 1.5, 2.0, 0.75};
  // The thresholds as the column names spell them: 1 and 2 gain a decimal, 0.75 keeps both of its
  // own. The order must match the list above, as the two are walked by one index.
  const std::vector<std::string> names = {"1.0", "1.5", "2.0", "0.75"};
  constexpr std::size_t window = 17;

  std::map<std::string, std::vector<Point>> models;
  for (const fs::path& file : test_support::model_files("ctf_decoys_629"))
    models[file.stem().string()] = test_support::read_ca(file);
  const std::vector<Point> native = test_support::read_ca(ctf_native());
  // Turns a table position into an offset from 0. Position 52 reads CAs 51 to 67, the last 17 of
  // 68. Native and model are cut at the same offset, so both must number their residues alike.
  const auto rmsd_of = [&](const std::string& model, std::size_t position) {
    return svd_rmsd(centred(native, position - 1, window), centred(models.at(model), position - 1, window));
  };

  // The templates per position, and rmsd_to_native of the index.
  std::map<unsigned long, std::vector<std::string>> templates;
  for (const Row& row : read_table(out() / "templates.tsv")) {
    const unsigned long position = std::stoul(row.at("position"));
    templates[position].push_back(row.at("model"));
    EXPECT_NEAR(number(row.at("rmsd_to_native")), rmsd_of(row.at("model"), position), 0.0011) << row.at("file");
  }
  const auto report = read_report(out() / "rsd_scores.out");
  const std::vector<Row> rows = read_table(out() / "assessment.tsv");
  // 68 residues leave 68 - 17 + 1 = 52 windows of 17.
  ASSERT_EQ(rows.size(), 52u);

  // Counts are pooled over positions and divided once at the end, so a position weighs by how many
  // windows or templates it has instead of by an average of shares.
  std::map<std::string, std::size_t> pooled_within, pooled_templates_within;
  std::size_t pooled_windows = 0, pooled_templates = 0;
  // By the class of the native window: templates and those within 1 A.
  std::map<std::string, std::pair<std::size_t, std::size_t>> by_class;
  // A single H or E in the window is enough to decide its class, and both together make it mixed;
  // with neither it is a loop. Each window thus falls in exactly one class.
  const auto class_of = [](const std::string& letters) {
    const bool helix = letters.find('H') != std::string::npos, strand = letters.find('E') != std::string::npos;
    return helix && strand ? "mixed" : helix ? "helix" : strand ? "strand" : "loop";
  };
  for (const Row& row : rows) {
    const unsigned long position = std::stoul(row.at("position"));
    const auto& [clusters, members] = report.at(position);
    // windows holds the RMSD of every member in the report at this position, picked only those of
    // the chosen templates.
    std::vector<double> windows, picked;
    for (const std::string& model : members) windows.push_back(rmsd_of(model, position));
    for (const std::string& model : templates.at(position)) picked.push_back(rmsd_of(model, position));
    const std::string where = "position " + row.at("position");

    EXPECT_EQ(row.at("first_residue"), std::to_string(position)) << where;
    EXPECT_EQ(row.at("last_residue"), std::to_string(position + window - 1)) << where;
    EXPECT_EQ(row.at("native_ss").size(), window) << where;
    EXPECT_EQ(row.at("windows"), "629") << where;
    EXPECT_EQ(row.at("clusters"), std::to_string(clusters)) << where;
    EXPECT_NEAR(number(row.at("largest_centre_rmsd")), rmsd_of(members.front(), position), 0.0011) << where;
    EXPECT_NEAR(number(row.at("best_available_rmsd")), *std::min_element(windows.begin(), windows.end()), 0.0011);
    EXPECT_NEAR(number(row.at("best_template_rmsd")), *std::min_element(picked.begin(), picked.end()), 0.0011);
    EXPECT_NEAR(number(row.at("median_template_rmsd")), median(picked), 0.0011) << where;

    for (std::size_t t = 0; t < thresholds.size(); ++t) {
      const double threshold = thresholds[t];
      const std::string& T = names[t];
      // Strictly below, so an RMSD equal to the threshold is outside.
      const auto within = [&](const std::vector<double>& values) {
        return static_cast<std::size_t>(
            std::count_if(values.begin(), values.end(), [&](double r) { return r < threshold; }));
      };
      expect_share(row.at("base_rate_" + T), windows, threshold, windows.size(), where + " base rate " + T);
      expect_share(row.at("precision_" + T), picked, threshold, picked.size(), where + " precision " + T);
      // The same count as the base rate but over the number of templates: the best precision any
      // choice of that size could reach.
      expect_share(row.at("best_possible_" + T), windows, threshold, picked.size(), where + " best possible " + T);
      const std::size_t windows_within = within(windows), templates_within = within(picked);
      // Enrichment is precision over base rate: 30 of 50 templates against 100 of 629 windows
      // gives 0.6 / 0.159 = 3.77. With no window within the threshold the ratio has no
      // denominator, and the cell must be blank.
      if (windows_within > 0) {
        const double enrichment = (static_cast<double>(templates_within) / static_cast<double>(picked.size())) /
                                  (static_cast<double>(windows_within) / static_cast<double>(windows.size()));
        EXPECT_NEAR(number(row.at("enrichment_" + T)), enrichment, 0.02 * enrichment + 1e-4) << where;
      } else {
        EXPECT_EQ(row.at("enrichment_" + T), "") << where;
      }
      EXPECT_EQ(row.at("covered_" + T), templates_within > 0 ? "1" : "0") << where << " " << T;
      // Lost means a window within the threshold existed but no template was one. Where none
      // existed, covered and lost are both 0.
      EXPECT_EQ(row.at("lost_" + T), templates_within == 0 && windows_within > 0 ? "1" : "0") << where << " " << T;
      pooled_within[T] += windows_within;
      pooled_templates_within[T] += templates_within;
    }
    pooled_windows += windows.size();
    pooled_templates += picked.size();
    // The class comes from the row's own native_ss letters, so this checks the grouping of the
    // figures and not the assignment of the letters.
    auto& [templates_of_class, within_of_class] = by_class[class_of(row.at("native_ss"))];
    templates_of_class += picked.size();
    within_of_class +=
        static_cast<std::size_t>(std::count_if(picked.begin(), picked.end(), [](double r) { return r < 1.0; }));
  }

  // The overall figures, at the head of the table and in the summary's header.
  const auto head = header_block(out() / "assessment.tsv");
  // Summary entries are looked up under the same keys as the table's header, without the
  // assessment_ prefix.
  const auto summary = header_block(out() / "summary.tsv", "assessment_");
  EXPECT_EQ(head.at("native"), ctf_native().string());
  for (const std::string& T : names) {
    // With 50 templates at 52 positions, one template crossing the threshold moves the share by 1
    // / 2600 = 3.8e-4, so the tolerance forgives one such case but not two.
    EXPECT_NEAR(number(head.at("precision_" + T)),
                static_cast<double>(pooled_templates_within[T]) / static_cast<double>(pooled_templates), 6e-4);
    EXPECT_NEAR(number(head.at("base_rate_" + T)),
                static_cast<double>(pooled_within[T]) / static_cast<double>(pooled_windows), 6e-4);
    for (const std::string key : {"precision_", "base_rate_", "enrichment_", "best_possible_", "coverage_"})
      EXPECT_EQ(summary.at(key + T), head.at(key + T)) << key << T;
  }
  // Only classes that occurred are in the map, so the divisor is never zero here.
  for (const auto& [kind, counts] : by_class) {
    EXPECT_NEAR(number(head.at("precision_1.0_" + kind)),
                static_cast<double>(counts.second) / static_cast<double>(counts.first), 6e-4)
        << kind;
  }
  EXPECT_EQ(head.at("positions"), "52");
  EXPECT_EQ(head.at("coverage_1.0"), "1.0000");
  EXPECT_EQ(head.at("lost_positions_1.0"), "none");
  EXPECT_EQ(std::stoul(head.at("positions_helix")) + std::stoul(head.at("positions_strand")) +
                std::stoul(head.at("positions_mixed")) + std::stoul(head.at("positions_loop")),
            52u);
  // The picture draws the precision beside the largest cluster's share.
  EXPECT_NE(read_file(out() / "summary.svg").find("precision &lt; 1.0"), std::string::npos);
}

// Repeats the run without the native into a second folder and compares the two file by file.
TEST_F(CtfAssessment, ReportTemplatesAndStandardOutputStayAsWithoutTheNative) {
  ASSERT_EQ(result_->exit_status, 0) << result_->err;
  const RunResult plain = vardelin(dir_->path(), {"--path_to_models", "models.txt", "--cluster_selection_mode", "2",
                                                  "--number_of_fragment", "50", "--output_dir", "plain"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  // The runs write to differently named folders, so equality also requires that neither stream
  // mentions the output folder.
  EXPECT_EQ(plain.out, result_->out);
  EXPECT_EQ(plain.err, result_->err);
  const auto assessed = test_support::files_in(out());
  const auto unassessed = test_support::files_in(dir_->path() / "plain");
  // Walks the files of the run without the native, so extra files of the assessed run pass; one
  // missing there makes at() throw. The three skipped files are those in which a native may change
  // the content.
  for (const auto& [name, text] : unassessed) {
    if (name == "summary.tsv" || name == "templates.tsv" || name == "summary.svg") continue;
    EXPECT_EQ(assessed.at(name), text) << name;
  }
  EXPECT_FALSE(unassessed.contains("assessment.tsv"));
  EXPECT_EQ(split_lines(unassessed.at("templates.tsv")).front().find("rmsd_to_native"), std::string::npos);
}

TEST_F(CtfAssessment, AssessOfTheFolderEqualsTheRunsOwnAndOfItsFragmentFileTheSameTemplates) {
  ASSERT_EQ(result_->exit_status, 0) << result_->err;
  const RunResult folder = tools(dir_->path(), {"assess", "--native", ctf_native().string(), "--assess_thresholds",
                                                "1,1.5,2,0.75", "out", "--output", "again.tsv"});
  ASSERT_EQ(folder.exit_status, 0) << folder.err;
  // Byte equality holds only if the thresholds are given in the same order as in the shared run,
  // since they decide the columns.
  EXPECT_EQ(read_file(dir_->path() / "again.tsv"), read_file(out() / "assessment.tsv"));
  EXPECT_NE(folder.out.find("precision_1.0\t" + header_block(out() / "assessment.tsv").at("precision_1.0")),
            std::string::npos);

  // The road's fragment file of the same selection holds the same templates.
  const RunResult library = tools(dir_->path(), {"fragments", "-r", flags(), "--path_to_models", "models.txt",
                                                 "--cluster_selection_mode", "2", "--number_of_fragment", "50"});
  ASSERT_EQ(library.exit_status, 0) << library.err;
  // No thresholds are given here, so the columns may differ from the run's; the loop below
  // compares only those that both tables have.
  const RunResult fragments = tools(dir_->path(), {"assess", "--native", ctf_native().string(), "fragments.frag17",
                                                   "--path_to_models", "models.txt", "--output", "fragments.tsv"});
  ASSERT_EQ(fragments.exit_status, 0) << fragments.err;
  const std::vector<Row> run_rows = read_table(out() / "assessment.tsv");
  const std::vector<Row> fragment_rows = read_table(dir_->path() / "fragments.tsv");
  // Rows are paired by index below, so unequal sizes must stop the test here.
  ASSERT_EQ(fragment_rows.size(), run_rows.size());
  for (std::size_t k = 0; k < run_rows.size(); ++k) {
    for (const auto& [column, value] : fragment_rows[k]) {
      if (column == "clusters" || column == "largest_centre_rmsd") {
        EXPECT_EQ(value, "") << column;  // a fragment file does not say how it was clustered
      } else if (run_rows[k].contains(column)) {
        EXPECT_EQ(value, run_rows[k].at(column)) << column << " at row " << k;
      }
    }
  }
}

TEST(NativeRefusals, ANativeThatDoesNotFitEndsTheRunBeforeAnythingIsWrittenOneThatCannotBeReadIsIgnored) {
  const TempDir dir;
  std::string list;
  const auto files = test_support::model_files("ctf_decoys_629");
  for (std::size_t k = 0; k < 30; ++k) list += files[k].string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  // One residue fewer; then the right count with a residue renamed.
  std::string shorter, renamed;
  for (const std::string& line : split_lines(read_file(ctf_native()))) {
    // Offsets 22 to 25 of a PDB ATOM line hold the residue number, right-aligned, hence the padded
    // text. The test for ATOM comes first because substr throws on a line shorter than its offset.
    const bool last = line.starts_with("ATOM") && line.substr(22, 4) == "  68";
    if (!last) shorter += line + "\n";
    // Offsets 17 to 19 hold the residue name; swapping three letters for three keeps all later
    // columns in place.
    renamed += (line.starts_with("ATOM") && line.substr(22, 4) == "   5" ? line.substr(0, 17) + "TRP" + line.substr(20)
                                                                         : line) +
               "\n";
  }
  test_support::write_file(dir / "shorter.pdb", shorter);
  test_support::write_file(dir / "renamed.pdb", renamed);
  // Messages are matched as parts of the error output; the second stops before the residue name
  // that the models have.
  const struct {
    std::string native;
    std::string message;
  } cases[] = {{"shorter.pdb", "native structure shorter.pdb has 67 residues, the models 68"},
               {"renamed.pdb", "native structure renamed.pdb has TRP as residue 5, the models"}};
  for (const auto& c : cases) {
    const RunResult result = vardelin(dir.path(), {"--path_to_models", "models.txt", "--number_of_fragment", "10",
                                                   "--path_to_native", c.native, "--output_dir", "out"});
    EXPECT_EQ(result.exit_status, 1) << c.native;
    EXPECT_NE(result.err.find("fatal: " + c.message), std::string::npos) << result.err;
    // The folder may have been created, but nothing may have been written into it.
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << c.native;
  }
  // A native that cannot be read leaves the run as it is without one.
  const RunResult unread = vardelin(dir.path(), {"--path_to_models", "models.txt", "--number_of_fragment", "10",
                                                 "--path_to_native", "missing.pdb", "--output_dir", "out"});
  EXPECT_EQ(unread.exit_status, 0) << unread.err;
  // rfind with start 0 tests for a prefix. The reason after the colon is left open.
  EXPECT_EQ(unread.err.rfind("warning: cannot read native structure missing.pdb: ", 0), 0u) << unread.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "assessment.tsv"));
  // An empty entry, a zero, a repeated value, a word and NaN: each must end with status 1 and the
  // usage text on standard output.
  for (const char* thresholds : {"1,,2", "0", "1,1", "x", "nan"}) {
    const RunResult result = vardelin(dir.path(), {"--path_to_models", "models.txt", "--path_to_native",
                                                   ctf_native().string(), "--assess_thresholds", thresholds});
    EXPECT_EQ(result.exit_status, 1) << thresholds;
    EXPECT_NE(result.out.find("Usage:"), std::string::npos) << thresholds;
  }
}

}  // namespace
