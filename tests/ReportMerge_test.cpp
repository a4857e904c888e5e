/*
 * Checks the merging of slice reports into one report, and the record file that goes with each
 * slice. The slice helper writes a report and its record into a temporary directory,
 * merge_slice_reports joins them, and the result is compared with the text that blocks builds for
 * the whole range. The refusal cases give ranges, options or models that do not fit together, or
 * damage the files after writing them, and expect a message and no output file.
 */
#include "slices/ReportMerge.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "slices/SliceRecord.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Each record stores this range of the whole run beside the slice's own, which is how a missing
// first or last position can be noticed.
const PositionRange all_positions{1, 9};
const std::vector<std::pair<std::string, std::string>> options = {{"--window_size", "17"}, {"--cluster_radius", "1"}};

// The member names carry the position, so position 3 lists m3a and m3b and a block in the wrong
// place changes the text.
std::string block(unsigned long position) {
  const std::string p = std::to_string(position);
  return "clustering for residue: " + p + "\ncluster     0  members     2\n  m" + p + "a    0.000\n  m" + p +
         "b    0.250\ncluster density for residue :     " + p + " # clusters: 1 # models: 2\n";
}

// Both ends are included; a first above last gives an empty text.
std::string blocks(unsigned long first, unsigned long last) {
  std::string text;
  for (unsigned long p = first; p <= last; ++p) text += block(p);
  return text;
}

// A slice report with its record; models and options as given.
fs::path slice(const TempDir& dir, const std::string& name, PositionRange range, const PoseMap& models = {},
               const std::vector<std::pair<std::string, std::string>>& run_options = options) {
  const fs::path report = dir / name;
  write_file(report, blocks(range.first, range.last));
  write_slice_record(slice_record_path(report), make_slice_record(all_positions, range, models, 76, run_options));
  return report;
}

TEST(MergeSliceReports, JoinsTheSlicesInPositionOrderWhateverTheirOrderOnTheCommandLine) {
  TempDir dir;
  const std::vector<fs::path> two = {slice(dir, "b.out", {5, 9}), slice(dir, "a.out", {1, 4})};
  merge_slice_reports(dir / "two.out", two);
  EXPECT_EQ(read_file(dir / "two.out"), blocks(1, 9));

  // The slice with the highest positions stands in the middle, so neither the given order nor its
  // reverse is the right one.
  const std::vector<fs::path> three = {slice(dir, "x.out", {1, 1}), slice(dir, "z.out", {8, 9}),
                                       slice(dir, "y.out", {2, 7})};
  merge_slice_reports(dir / "three.out", three);
  EXPECT_EQ(read_file(dir / "three.out"), blocks(1, 9));
}

TEST(MergeSliceReports, RefusesSlicesThatDoNotMakeOneRunAndWritesNothing) {
  core::pose::Pose other_model;
  // The slices come from a function because each case writes its files into a fresh directory. DIR
  // in the message stands for that directory.
  struct Case {
    std::string name;
    std::function<std::vector<fs::path>(const TempDir&)> slices;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"overlap",
       [](const TempDir& d) {
         return std::vector<fs::path>{slice(d, "a", {1, 5}), slice(d, "b", {5, 9})};
       },
       "slices overlap: " + std::string("DIR/a holds positions 1..5, DIR/b holds positions 5..9")},
      {"gap",
       [](const TempDir& d) {
         return std::vector<fs::path>{slice(d, "a", {1, 3}), slice(d, "b", {6, 9})};
       },
       "positions 4..5 of 1..9 in none of the slices"},
      {"missing end",
       [](const TempDir& d) {
         return std::vector<fs::path>{slice(d, "a", {1, 3}), slice(d, "b", {4, 8})};
       },
       "position 9 of 1..9 in none of the slices"},
      {"missing start",
       [](const TempDir& d) {
         return std::vector<fs::path>{slice(d, "b", {2, 9})};
       },
       "position 1 of 1..9 in none of the slices"},
      {"other options",
       [](const TempDir& d) {
         return std::vector<fs::path>{slice(d, "a", {1, 4}),
                                      slice(d, "b", {5, 9}, {}, {{"--window_size", "17"}, {"--cluster_radius", "2"}})};
       },
       "DIR/a and DIR/b are slices of different runs: \"option --cluster_radius 1\" against \"option "
       "--cluster_radius 2\""},
      {"other models",
       [&](const TempDir& d) {
         // The expected text stops inside the models line, so the value that follows is left open.
         return std::vector<fs::path>{slice(d, "a", {1, 4}), slice(d, "b", {5, 9}, {{"m1", other_model}})};
       },
       "DIR/a and DIR/b are slices of different runs: \"models 0 76 "},
      {"no record",
       [](const TempDir& d) {
         const fs::path a = slice(d, "a", {1, 4});
         fs::remove(slice_record_path(a));
         return std::vector<fs::path>{a, slice(d, "b", {5, 9})};
       },
       "cannot read the slice record DIR/a.slice"},
      {"block cut short",
       [](const TempDir& d) {
         const fs::path a = slice(d, "a", {1, 4});
         const std::string text = read_file(a);
         // Takes off the density line of position 4, the last line of its block, and leaves the
         // header and the members.
         write_file(a, text.substr(0, text.rfind("cluster density")));
         return std::vector<fs::path>{a, slice(d, "b", {5, 9})};
       },
       "DIR/a: the block of position 4 is cut short"},
      {"blocks missing",
       [](const TempDir& d) {
         const fs::path a = slice(d, "a", {1, 4});
         // The report ends after a whole block, so the loss of position 4 shows just by comparison
         // with the record.
         write_file(a, blocks(1, 3));
         return std::vector<fs::path>{a, slice(d, "b", {5, 9})};
       },
       "DIR/a holds the blocks of positions up to 3, its slice record says 1..4"},
      {"other blocks",
       [](const TempDir& d) {
         const fs::path a = slice(d, "a", {1, 4});
         // The number of blocks is right, but they start at 2, so the first one already disagrees
         // with the record.
         write_file(a, blocks(2, 5));
         return std::vector<fs::path>{a, slice(d, "b", {5, 9})};
       },
       "DIR/a holds position 2 where its slice record (positions 1..4) has position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<fs::path> reports = c.slices(dir);
    // Stays empty when nothing is thrown, so a merge that goes through fails the comparison below.
    std::string message;
    try {
      merge_slice_reports(dir / "merged.out", reports);
    } catch (const SliceError& e) {
      message = e.what();
    }
    std::string expected = c.message;
    // The search starts at the front after each replacement, so the loop ends only if the
    // directory's path does not contain DIR itself.
    for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;)
      expected.replace(at, 3, dir.path().string());
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_FALSE(fs::exists(dir / "merged.out"));
  }
}

TEST(MergeSliceReports, NeverWritesOverOneOfItsInputs) {
  TempDir dir;
  const fs::path a = slice(dir, "a", {1, 4});
  const fs::path b = slice(dir, "b", {5, 9});
  EXPECT_THROW(merge_slice_reports(a, {a, b}), SliceError);
  // A record counts as an input as much as its report does.
  EXPECT_THROW(merge_slice_reports(slice_record_path(b), {a, b}), SliceError);
  EXPECT_EQ(read_file(a), blocks(1, 4));
}

TEST(SliceRecord, ReadsBackWhatItWrote) {
  TempDir dir;
  const SliceRecord written = make_slice_record(all_positions, {3, 6}, {}, 76, options);
  write_slice_record(dir / "r.slice", written);
  const SliceRecord read = read_slice_record(dir / "r.slice");
  EXPECT_EQ(read.positions.first, 1u);
  EXPECT_EQ(read.positions.last, 9u);
  EXPECT_EQ(read.slice.first, 3u);
  EXPECT_EQ(read.slice.last, 6u);
  EXPECT_EQ(read.run_lines, written.run_lines);
  // The slice 7..12 reaches past the run's last position, 9.
  write_file(dir / "bad.slice", "vardelin-slice 1\npositions 1 9\nslice 7 12\nmodels 0 76 0\n");
  EXPECT_THROW(read_slice_record(dir / "bad.slice"), SliceError);
}

}  // namespace
