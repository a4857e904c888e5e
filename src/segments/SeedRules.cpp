#include "segments/SeedRules.hh"

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <utility>

namespace {

// Residues either side of both strands that the two-strand fragment takes.
constexpr long strand_margin = 3;

// The letter of a tolerated loop residue.
constexpr char loop = 'L';

char dominant_letter(const std::string& letters) {
  std::array<unsigned long, 256> counts{};
  for (char c : letters) ++counts[static_cast<unsigned char>(c)];
  std::size_t best = 0;
  for (std::size_t c = 1; c < counts.size(); ++c) {
    if (counts[c] > counts[best]) best = c;
  }
  return static_cast<char>(static_cast<unsigned char>(best));
}

// One walk along the letters: the dominant letter always passes, a loop
// letter once.
class Walk {
public:
  Walk(const std::string& letters, char dominant) : letters_(letters), dominant_(dominant) {}

  bool passes(unsigned long k) {
    if (k >= letters_.size()) return false;
    const char c = letters_[k];
    if (c == loop) return !std::exchange(loop_passed_, true);
    return c == dominant_;
  }

private:
  const std::string& letters_;
  char dominant_;
  bool loop_passed_ = false;
};

}  // namespace

std::optional<SeedStretch> stretch_seed(const std::string& letters, unsigned long p, unsigned long d) {
  const std::string seed = letters.substr(p - 1, d);
  if (seed.empty()) return std::nullopt;
  SeedStretch stretch;
  stretch.dominant = dominant_letter(seed);

  // Left: from index p (the seed's second residue) down to 0.
  Walk left(letters, stretch.dominant);
  stretch.first_after = 0;
  for (unsigned long k = p + 1; k-- > 0;) {
    if (!left.passes(k)) {
      stretch.first_after = k == p ? p : k + 1;
      break;
    }
  }

  // Right: from index p + d (the residue p + d is taken unexamined); the
  // letter where the walk ends passes, but its residue is not taken. The
  // stretch never reaches past the model's last residue.
  const unsigned long len = letters.size();
  const unsigned long start = p + d;
  stretch.last = std::min(start, len);
  if (start < len) {
    Walk right(letters, stretch.dominant);
    stretch.last = len - 1;
    for (unsigned long k = start; k < len; ++k) {
      if (!right.passes(k)) {
        stretch.last = k == start ? start : k - 1;
        break;
      }
    }
  }
  // A seed on the last residue whose own letter stops the left walk keeps
  // no residue.
  if (stretch.first_after >= stretch.last) return std::nullopt;
  return stretch;
}

void record_strand_pairs(const std::string& name, const std::vector<StrandPair>& pairs, unsigned long first,
                         unsigned long last, unsigned long residues, int& partner_end, ResidueRanges& ranges) {
  std::map<unsigned long, unsigned long> partners;
  for (const StrandPair& pair : pairs) {
    if (pair.a < first || pair.a > last) continue;
    if (!partners.emplace(pair.a, pair.b).second) {
      std::cout << "warning: double beta pairs " << name << " " << pair.a << " " << pair.b << std::endl;
    }
  }
  if (partners.empty()) {
    ranges.clear();
    return;
  }
  const auto [a1, b1] = *partners.begin();
  const auto [a2, b2] = *partners.rbegin();
  const long total = static_cast<long>(residues);
  const auto clipped_start = [](unsigned long residue) {
    return static_cast<unsigned long>(std::max(1L, static_cast<long>(residue) - strand_margin));
  };
  const auto clipped_end = [total](unsigned long residue) {
    return static_cast<unsigned long>(std::min(static_cast<long>(residue) + strand_margin, total));
  };
  const unsigned long partner_last = clipped_end(std::max(b1, b2));
  ranges[clipped_start(std::min(b1, b2))] = partner_last;
  ranges[clipped_start(a1)] = clipped_end(a2);
  partner_end = static_cast<int>(partner_last);
}
