/*
 * Obtains reference secondary structure by running mkdssp on structure files and parsing the
 * tables it writes. Files without a stored result are first rewritten into the work folder and
 * processed in parallel by one shell command. Their outputs then move into a cache in the build
 * tree. The final parsing reads from that cache alone, so new and earlier results take the same
 * path and come back in the order of the files given.
 */
#include "support/mkdssp.hh"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "support/test_support.hh"

namespace test_support {

namespace {

std::string prepared_copy(const std::filesystem::path& file) {
  std::string text = "HEADER    TEST STRUCTURE                          01-JAN-00   TEST\n";
  for (std::string line : split_lines(read_file(file))) {
    // Character 21, counted from 0, is the chain id. Shorter records are passed through as they
    // are.
    if ((line.starts_with("ATOM  ") || line.starts_with("HETATM")) && line.size() > 21 && line[21] == ' ')
      line[21] = 'A';
    text += line + "\n";
  }
  return text;
}

std::vector<ReferenceResidue> read_classic(const std::filesystem::path& path) {
  struct Row {
    int number;
    ReferenceResidue residue;
    std::array<int, 2> partner_numbers;
  };
  std::vector<Row> rows;
  bool table = false;
  for (const auto& line : split_lines(read_file(path))) {
    if (line.starts_with("  #  RESIDUE")) {
      table = true;
      continue;
    }
    // Rows are read by fixed columns up to character 114, the end of psi. A '!' in the residue
    // column marks a chain break, which has no residue to report.
    if (!table || line.size() < 115 || line[13] == '!') continue;
    Row row;
    row.number = std::stoi(line.substr(0, 5));
    const char letter = line[16];
    row.residue.letter = letter == ' ' || letter == 'P' ? '-' : letter;
    // Two fields of four characters each: "  12   0" reads as partner 12 and no second partner.
    row.partner_numbers = {std::stoi(line.substr(25, 4)), std::stoi(line.substr(29, 4))};
    // Ladder labels: lower case for parallel ladders, upper case for antiparallel ones.
    row.residue.parallel = {std::islower(static_cast<unsigned char>(line[23])) != 0,
                            std::islower(static_cast<unsigned char>(line[24])) != 0};
    row.residue.phi = std::stod(line.substr(103, 6));
    row.residue.psi = std::stod(line.substr(109, 6));
    rows.push_back(row);
  }
  // Partners are given by the output's own numbers, which count the
  // chain-break marks too.
  std::map<int, std::size_t> position;
  // Positions start at 1, which leaves 0 free to mean no partner. With rows numbered 1, 2 and 4
  // around a break mark, partner number 4 becomes position 3.
  for (std::size_t k = 0; k < rows.size(); ++k) position[rows[k].number] = k + 1;
  std::vector<ReferenceResidue> residues;
  for (auto& row : rows) {
    // This needs the complete position map, because a partner may come later in the table. A
    // number without a row makes at() throw.
    for (std::size_t p = 0; p < 2; ++p)
      row.residue.partners[p] = row.partner_numbers[p] == 0 ? 0 : position.at(row.partner_numbers[p]);
    residues.push_back(row.residue);
  }
  return residues;
}

// Where the output for a structure file is kept in the build tree, so that
// the tests of one build run the reference once per file.
std::filesystem::path cached_output(const std::filesystem::path& file) {
  std::string key = std::filesystem::absolute(file).lexically_normal().string();
  // Flattens the path into one file name, so /a/b.pdb is kept as %a%b.pdb.dssp and files of the
  // same name in different folders stay apart. The key ignores the content: after editing a
  // structure file, its cached output must be deleted to get a new one.
  std::replace(key.begin(), key.end(), '/', '%');
  return std::filesystem::path(VARDELIN_UNPACKED_DATA) / "mkdssp" / (key + ".dssp");
}

}  // namespace

std::vector<std::vector<ReferenceResidue>> run_mkdssp(const std::vector<std::filesystem::path>& files,
                                                      const std::filesystem::path& work_dir) {
  const auto mkdssp = program_on_path("mkdssp");
  if (mkdssp.empty()) throw std::runtime_error("mkdssp is not installed (Debian package dssp, scripts/install-deps)");
  std::string list;
  std::vector<std::size_t> missing;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (std::filesystem::exists(cached_output(files[k]))) continue;
    // Named by index, since files from different folders may share a name. The same index finds
    // the output again below.
    const auto copy = work_dir / ("model_" + std::to_string(k) + ".pdb");
    write_file(copy, prepared_copy(files[k]));
    list += copy.string() + "\n";
    missing.push_back(k);
  }
  if (!missing.empty()) {
    write_file(work_dir / "files.txt", list);
    // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into
    // one job.
    const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // With -I, xargs starts one command per line of files.txt, found through the working
    // directory. It exits with a non-zero status if any of them fails.
    const auto result = run("/bin/sh",
                            {"-c", "xargs -P " + std::to_string(jobs) + " -I{} " + mkdssp.string() +
                                       " --output-format dssp {} {}.dssp < files.txt"},
                            work_dir);
    if (result.exit_status != 0) throw std::runtime_error("mkdssp failed: " + result.err);
    // Copied next to its place and renamed into it: a test running side by
    // side finds either nothing or the whole output.
    for (const std::size_t k : missing) {
      const auto cached = cached_output(files[k]);
      // The process id keeps the staging files of simultaneous test processes apart. Staging sits
      // beside the final name because a rename is atomic only within one file system, and work_dir
      // may be on another.
      const auto staging = cached.string() + "." + std::to_string(getpid());
      std::filesystem::create_directories(cached.parent_path());
      std::filesystem::copy_file(work_dir / ("model_" + std::to_string(k) + ".pdb.dssp"), staging,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(staging, cached);
    }
  }
  std::vector<std::vector<ReferenceResidue>> references;
  for (const auto& file : files) references.push_back(read_classic(cached_output(file)));
  return references;
}

}  // namespace test_support
