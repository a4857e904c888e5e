/*
 * Turns residue lines into fragments with poses, measures them against a reference and groups them
 * by position for clustering. The constructor takes a fragment's first line and parse_line the
 * following ones; both split the text into words and check it as a ResidueLine before changing the
 * fragment. The line that completes the window triggers build_pose, and carmsd needs that pose.
 * Its result stays in the fragment, where the collecting, printing and reporting methods read it,
 * so it has to run before them. Residues stores copies of fragments and passes their poses to
 * FragmentCluster under text keys.
 */
#include "fragments/KelvoraFragment.hh"

#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/fatal.hh"
#include "core/chemical/ChemicalManager.hh"
#include "core/chemical/pose_from_sequence.hh"
#include "core/scoring/rms_util.hh"
#include "engine/EngineAssert.hh"
#include "road/FragmentCluster.hh"

namespace {

const std::string unit = "src/KelvoraFragment";

// A failure this unit detects itself; its text begins with a blank.
class FragmentFileFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The eight columns of a residue line.
struct ResidueLine {
  std::string structure_id;
  std::string chain;
  int residue_number = 0;
  char residue_letter = ' ';
  char secondary_structure = ' ';
  float phi = 0.0f;
  float psi = 0.0f;
  float omega = 0.0f;
};

// Extraction skips any run of whitespace, so tabs and a trailing carriage return do not become
// words. A blank line gives an empty vector, which the callers take as nothing to read.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

[[noreturn]] void malformed(const std::string& line, const std::string& problem) {
  throw std::invalid_argument("fragment line \"" + line + "\": " + problem);
}

// The whole word must be consumed: "12A" stops at the A and is refused, as are a leading plus sign
// and a value out of the type's range.
template <class Number>
Number number_column(const std::string& line, const std::string& word, const char* column) {
  Number value{};
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  if (error != std::errc() || stop != end) malformed(line, std::string(column) + " \"" + word + "\" is not a number");
  // from_chars accepts "nan" and "inf" for floating types, and such a torsion must not reach the
  // pose. Integers have no such values, so the test is compiled for floating types alone.
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) malformed(line, std::string(column) + " \"" + word + "\" is not a finite number");
  }
  return value;
}

// Only the length is checked; whether the character is a known residue or structure letter is not
// decided here.
char letter_column(const std::string& line, const std::string& word, const char* column) {
  if (word.size() != 1) malformed(line, std::string(column) + " \"" + word + "\" is not one letter");
  return word[0];
}

ResidueLine read_residue_line(const std::string& line, const std::vector<std::string>& columns) {
  // This check comes first because the code below indexes columns 0 to 7 directly.
  if (columns.size() != 8) {
    malformed(line, "holds " + std::to_string(columns.size()) +
                        " columns, not the eight of structure id, chain, residue number, residue letter, "
                        "secondary-structure letter, phi, psi and omega");
  }
  ResidueLine read;
  read.structure_id = columns[0];
  read.chain = columns[1];
  read.residue_number = number_column<int>(line, columns[2], "residue number");
  read.residue_letter = letter_column(line, columns[3], "residue letter");
  read.secondary_structure = letter_column(line, columns[4], "secondary-structure letter");
  read.phi = number_column<float>(line, columns[5], "phi");
  read.psi = number_column<float>(line, columns[6], "psi");
  read.omega = number_column<float>(line, columns[7], "omega");
  return read;
}

}  // namespace

KelvoraFragment::KelvoraFragment(int position, const std::string& line, int window_size, bool is_top25) {
  read_first_line(position, line, window_size, is_top25);
}

KelvoraFragment::KelvoraFragment(int position, const std::string& line, int window_size, bool is_top25, std::string tag,
                                 int rsd_count) {
  // After a blank line the tag and count keep their defaults too, so get_rsd_count gives "0".
  if (!read_first_line(position, line, window_size, is_top25)) return;
  tag_ = std::move(tag);
  rsd_count_ = rsd_count;
}

bool KelvoraFragment::read_first_line(int position, const std::string& line, int window_size, bool is_top25) {
  const std::vector<std::string> columns = words(line);
  if (columns.empty()) return false;
  // May throw, so it runs before any member is assigned.
  const ResidueLine read = read_residue_line(line, columns);
  position_ = position;
  start_residue_ = read.residue_number;
  // The last residue is inclusive: start 10 with a window of 9 ends at 18.
  end_residue_ = start_residue_ + window_size - 1;
  pdb_id_ = read.structure_id;
  // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  for (char& c : pdb_id_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  chain_ = read.chain == "-" || read.chain == "_" ? "A" : read.chain;
  // Assigning a single character starts the string afresh; parse_line appends to it. The torsions
  // are pushed onto vectors that are still empty, as only the constructors call this method.
  sequence_ = read.residue_letter;
  secondary_structure_ = read.secondary_structure;
  phi_.push_back(read.phi);
  psi_.push_back(read.psi);
  omega_.push_back(read.omega);
  window_size_ = window_size;
  is_top25_ = is_top25;
  return true;
}

// Expects a first line to have been read, since that sets the window size and the first torsions.
// For a window of 9, the eighth call here brings the count to 9 and builds the pose.
void KelvoraFragment::parse_line(const std::string& line) {
  const std::vector<std::string> columns = words(line);
  if (columns.empty()) return;
  const ResidueLine read = read_residue_line(line, columns);
  sequence_ += read.residue_letter;
  secondary_structure_ += read.secondary_structure;
  phi_.push_back(read.phi);
  psi_.push_back(read.psi);
  omega_.push_back(read.omega);
  const auto window = static_cast<std::size_t>(window_size_);
  // Equality rather than "at least" means that a line beyond the window does not build the pose
  // again.
  if (phi_.size() == window && psi_.size() == window && omega_.size() == window) build_pose();
}

void KelvoraFragment::build_pose() {
  const auto centroid = core::chemical::ChemicalManager::get_instance()->residue_type_set(core::chemical::CENTROID);
  // Filled as a local and moved into pose_ at the end, so a sequence that cannot be built leaves
  // the previous pose in place.
  core::pose::Pose pose;
  core::chemical::make_pose_from_sequence(pose, sequence_, centroid, true);
  // The loop reads one torsion triple per pose residue; a pose longer than the window would index
  // past the vectors.
  ENGINE_ASSERT(unit.c_str(), pose.total_residue() == (size_t)window_size_);
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    if (!pose.residue(i).is_protein()) continue;
    // Pose residues count from 1 and the vectors from 0, so residue 1 takes phi_[0].
    pose.set_phi(i, phi_[i - 1]);
    pose.set_psi(i, psi_[i - 1]);
    pose.set_omega(i, omega_[i - 1]);
  }
  pose_ = std::move(pose);
}

// The fragment's position is not used: residue 1 of the reference is paired with residue 1 of the
// fragment, so the caller must pass a reference numbered from the start of the window.
void KelvoraFragment::carmsd(const core::pose::Pose& reference) {
  carmsd_ = static_cast<float>(core::scoring::CA_rmsd(reference, pose_, 1, static_cast<std::size_t>(window_size_)));
}

void KelvoraFragment::collect_carmsd(std::map<int, std::list<float>>& values) const {
  values[position_].push_back(carmsd_);
}

void KelvoraFragment::collect_top25_carmsd(std::map<int, std::list<float>>& values) const {
  if (is_top25_) collect_carmsd(values);
}

void KelvoraFragment::print2stdoutput() const {
  // Formatted apart, so that the RMSD is written in the default notation
  // whatever standard output was last set to.
  std::ostringstream line;
  line << "pdb_id: " << pdb_id_ << " " << chain_ << " " << position_ << " " << start_residue_ << " " << end_residue_
       << " " << window_size_ << " " << sequence_ << " " << secondary_structure_ << " " << carmsd_ << "  "
       << (is_top25_ ? 1 : 0);
  std::cout << line.str() << std::endl;
}

std::string KelvoraFragment::get_rsd_count() const { return std::to_string(rsd_count_); }

Residues::Residues(int position, const KelvoraFragment& fragment) { add(position, fragment); }

// Stores a copy, so carmsd has to be called before adding; a value computed later on the caller's
// fragment is not seen here.
void Residues::add(int position, const KelvoraFragment& fragment) { fragments_[position].push_back(fragment); }

// Keys are text and sort as such: "10" comes before "2".
std::map<std::string, core::pose::Pose> Residues::get_poses(int position) {
  std::map<std::string, core::pose::Pose> poses;
  for (const KelvoraFragment& fragment : fragments_[position]) poses[fragment.get_rsd_count()] = fragment.pose();
  return poses;
}

std::map<std::string, float> Residues::get_carmsd_native(int position) const {
  std::map<std::string, float> values;
  // find is used because operator[] would enter an empty list for an unknown position and cannot
  // be called in a const method.
  const auto found = fragments_.find(position);
  if (found == fragments_.end()) return values;
  for (const KelvoraFragment& fragment : found->second) values[fragment.get_rsd_count()] = fragment.get_carmsd();
  return values;
}

void Residues::write_cluster_info(std::ostream& out, FragmentCluster& cluster,
                                  const std::map<std::string, float>& carmsd, unsigned long position) const {
  // The lookup is done once, outside the loops: the same value is repeated on each member's line
  // and is not that member's own RMSD.
  const auto native = carmsd.find("1");
  const float native_rmsd = native == carmsd.end() ? 0.0f : native->second;
  out << "clustering for residue position: " << position << std::endl;
  out << std::fixed << std::setprecision(3);
  std::size_t models = 0;
  const auto& clusters = cluster.clusters_info();
  for (const auto& [number, members] : clusters) {
    out << "cluster " << std::setw(5) << number << "  members " << std::setw(5) << members.size() << std::endl;
    for (const std::string& name : members) {
      out << "  " << name << "  " << std::setw(7) << cluster.get_distance2center(name);
      if (!carmsd.empty()) out << std::setw(7) << native_rmsd;
      out << std::endl;
    }
    // Summed over the clusters, so the closing line counts members, for example 7 for clusters of
    // 4, 2 and 1.
    models += members.size();
  }
  out << "cluster density rsd pos: " << std::setw(5) << position << " cluster size: " << clusters.size()
      << " # models: " << models << std::endl;
}

void Residues::do_clustering(float radius) {
  try {
    // Opening truncates, so an earlier file's contents are gone even if clustering fails
    // afterwards.
    std::ofstream file("hybrid_fragment.fragK", std::ios::out | std::ios::trunc);
    if (!file) throw FragmentFileFailure(" fragment file cannot be opened.");
    const unsigned long positions = fragments_.size();
    for (const auto& entry : fragments_) {
      const int position = entry.first;
      // A new cluster object for each position keeps poses and clusters of one position out of the
      // next.
      FragmentCluster cluster;
      cluster.set_total_residue(positions);
      cluster.set_poses(get_poses(position));
      cluster.do_clustering_using_kestrune(radius);
      const std::map<std::string, core::pose::Pose> selected = cluster.get_selected_templates(1, 2, 0, 0);
      cluster.write_fragments(file, selected, static_cast<unsigned long>(position));
    }
  } catch (const FragmentFileFailure& failure) {
    // Only the failure to open the file keeps its own text; other exceptions end in the handler
    // below as "unknown error." The number printed is that of the handler's line, not of the
    // throw.
    fatal_exit(unit + " " + std::to_string(__LINE__) + " " + failure.what());
  } catch (...) {
    fatal_exit(unit + " " + std::to_string(__LINE__) + " unknown error.");
  }
}
