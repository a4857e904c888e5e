// DistMatrix's analyses: single-linkage clustering, distance sampling and
// quantile thresholds, packing and energy statistics.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <utility>

#include "engine/DistMatrix.hh"

namespace {

constexpr int pairs_per_sampling_pass = 100;
// Relative to the median of the previous pass: after a median of 4.0, a new one within 0.1 of it
// ends the sampling.
constexpr double median_tolerance = 0.025;
constexpr float default_cutoff_ratio = 0.05f;

// Rounds to the nearest integer, halves away from zero.
long round_half_away(float x) { return std::lround(x); }

// Sum of the distances of the centre, members[0], to every other member.
float distance_sum_to_centre(DistMatrix& matrix, const std::vector<int>& members) {
  float sum = 0.0f;
  for (size_t k = 1; k < members.size(); ++k) sum += matrix.get_or_compute(members[0], members[k]);
  return sum;
}

[[noreturn]] void stop_on_argument(const char* what, float value, const char* requirement) {
  std::cout << "error: invalid " << what << ": " << value << std::endl;
  std::cout << requirement << std::endl;
  std::exit(1);
}

}  // namespace

// Merges clusters along the pairs in sorted order until nb_clusters remain. A label is always the
// smallest index in its cluster, so that index becomes the key in clusters and each member list
// grows in ascending order. Entries already in the caller's map are kept and appended to.
void DistMatrix::single_linkage_agglomerative(int nb_clusters, std::map<size_t, std::vector<size_t>>& clusters) {
  const size_t n = _nb_PDBs;
  // The test for values below 1 comes first, because a negative count would turn into a huge
  // size_t in the comparison with n.
  if (nb_clusters < 1 || static_cast<size_t>(nb_clusters) > n) {
    std::cerr << "src/DistMatrix" << ':' << 1001 << ':' << "single_linkage_agglomerative" << ':'
              << " bad param nb_clusters_to_find: " << nb_clusters << std::endl;
    std::exit(1);
  }

  std::vector<size_t> label(n);
  for (size_t i = 0; i < n; ++i) label[i] = i;

  std::vector<std::pair<std::pair<size_t, size_t>, float>> pairs;
  pairs.reserve(n * (n - 1) / 2);
  for (size_t j = 0; j < n; ++j)
    for (size_t l = j + 1; l < n; ++l) pairs.push_back({{j, l}, ca_rmsd(j, l)});
  // Single linkage needs the closest pairs first. The stable sort leaves pairs that compare equal
  // in index order, so ties merge the same way on every run.
  std::stable_sort(pairs.begin(), pairs.end(), is_shorter_p_pf);

  size_t remaining = n;
  const size_t wanted = static_cast<size_t>(nb_clusters);
  for (auto pair = pairs.begin(); pair != pairs.end() && remaining > wanted; ++pair) {
    const size_t a = label[pair->first.first];
    const size_t b = label[pair->first.second];
    // Both ends already share a cluster through shorter links, so this pair joins nothing and must
    // not lower remaining.
    if (a == b) continue;
    const size_t kept = std::min(a, b);
    const size_t merged = std::max(a, b);
    // Relabels the whole absorbed cluster, not just the two ends: with labels 0 1 2 1, the pair
    // {2, 3} gives kept 1 and merged 2, hence 0 1 1 1.
    for (size_t& l : label)
      if (l == merged) l = kept;
    --remaining;
  }

  for (size_t x = 0; x < n; ++x) clusters[label[x]].push_back(x);
}

// Collects the structures that may lie within the clustering distance t of one whose distance to
// the reference is d. By the triangle inequality such a structure is between d - t and d + t from
// the reference: d = 5 and t = 2 keep entries from 3 to 7. These are candidates, not proven
// neighbours.
void DistMatrix::find_neighbors(float d, size_t self, const std::vector<std::pair<float, size_t>>& ref_dists,
                                std::vector<size_t>& out) {
  const float t = _clustering_distance;
  const float nearest = d - t;
  const float farthest = d + t;
  // The binary search requires ref_dists in ascending order of distance; the loop below also
  // relies on it to stop at the first entry past farthest.
  auto entry = std::partition_point(ref_dists.begin(), ref_dists.end(),
                                    [nearest](const std::pair<float, size_t>& e) { return e.first < nearest; });
  for (; entry != ref_dists.end() && entry->first <= farthest; ++entry)
    if (entry->second != self) out.push_back(entry->second);
  std::sort(out.begin(), out.end());
}

float DistMatrix::find_threshold(float fraction, float quantile) {
  // Written as a negated range test so that a fraction that is not a number is refused too.
  if (!(fraction >= 0.0f && fraction <= 1.0f))
    stop_on_argument("sample fraction", fraction, "(must be between 0.0 and 1.0)");
  // The sample size follows from all structures, not from the candidates left, hence the check
  // below. For 10 structures and a fraction of 0.25, 2.5 rounds to 3.
  const size_t m = static_cast<size_t>(round_half_away(static_cast<float>(_nb_PDBs) * fraction));
  if (m > _ref_candidates.size()) {
    std::cout << "error: cannot sample " << m << " structures out of the " << _ref_candidates.size()
              << " left as reference candidates" << std::endl;
    std::exit(1);
  }
  const long p = static_cast<long>(m * (m - 1) / 2);
  // The rank of the wanted distance, counted from 1. Five sampled structures give p = 10 pairs; a
  // quantile of 0.25 gives 2.5, rounded to 3, so the third smallest distance is returned. The
  // final clamp keeps the rank within 1 to p.
  const long q = round_half_away(static_cast<float>(p) * quantile);

  shuffle_with_rand(_ref_candidates);

  std::vector<float> distances;
  distances.reserve(static_cast<size_t>(p));
  for (size_t a = 0; a < m; ++a)
    for (size_t b = a + 1; b < m; ++b) distances.push_back(ca_rmsd(_ref_candidates[a], _ref_candidates[b]));
  if (p < 1) return 0.0f;
  std::sort(distances.begin(), distances.end());
  return distances[static_cast<size_t>(std::min(p, std::max(1L, q)) - 1)];
}

// Adds passes of random pairs to out until the median over everything drawn so far settles, then
// returns that median. Callers may rely on out being sorted on return. Measured distances are also
// written to the interval table, so sampling sharpens it as a side effect.
float DistMatrix::sample(std::vector<float>& out) {
  float previous = 100.0f;
  while (true) {
    for (int s = 0; s < pairs_per_sampling_pass; ++s) {
      const size_t a = rand_between(0, _nb_PDBs);
      const size_t b = rand_between(0, _nb_PDBs);
      DistRange& stored = get(a, b);
      // An exact interval already holds the distance, so it joins the sample without another
      // superposition.
      if (stored.is_exact()) {
        out.push_back(stored._mini);
        continue;
      }
      const float d = ca_rmsd(a, b);
      // Only a pair that was still open leaves the undecided counts.
      if (!stored._decided) {
        --_nb_undecided;
        --_undecided_per_structure[a];
        --_undecided_per_structure[b];
      }
      if (single->output_progress) output_entropy();
      // Has to follow the test of _decided above: this assignment marks the pair decided, and the
      // counts would then miss it.
      stored = DistRange(d);
      out.push_back(d);
    }
    sort(out);
    const float med = median(out);
    std::cout << " - using " << pairs_per_sampling_pass << " samples" << std::endl;
    // With 100 as the starting value, a first median of 5 differs by 95, more than 2.5, and asks
    // for another pass; 5.1 after 5 differs by 0.1, within 0.125, and ends the loop. The negation
    // also ends it when the comparison involves a value that is not a number.
    if (!(std::fabs(static_cast<double>(med) - previous) > median_tolerance * previous)) return med;
    previous = med;
  }
}

float DistMatrix::rand_sample_avg_rmsd() {
  std::cout << "sampling for rand_sample_avg_rmsd:" << std::endl;
  std::vector<float> samples;
  sample(samples);
  return average(samples);
}

float DistMatrix::find_clustering_distance(float cutoff_ratio, float bin_width, float* median_out) {
  if (cutoff_ratio >= 1.0f) stop_on_argument("cutoff_ratio", cutoff_ratio, "(must be < 1.0)");
  if (!(cutoff_ratio >= 0.0f)) stop_on_argument("cutoff_ratio", cutoff_ratio, "(must be >= 0.0)");
  // Zero asks for the default ratio, not for the smallest sampled distance.
  if (cutoff_ratio == 0.0f) {
    std::cout << "find_clustering_distance: using default cutoff ratio: " << default_cutoff_ratio << std::endl;
    cutoff_ratio = default_cutoff_ratio;
  }
  std::cout << "sampling distances..." << std::endl;

  std::vector<float> samples;
  *median_out = sample(samples);
  const size_t c = samples.size();
  // Indexing works as a quantile because sample leaves the vector sorted: 200 samples and a ratio
  // of 0.05 give 199 * 0.05 = 9.95, cut to index 9, the tenth smallest.
  const float result = samples[static_cast<size_t>(static_cast<float>(c - 1) * cutoff_ratio)];

  if (bin_width > 0.0f && c > 0) {
    const float lo = samples.front();
    const float span = samples.back() - lo;
    const int bins = static_cast<int>(std::ceil(span / bin_width));
    if (bins > 0) {
      std::vector<size_t> counts(static_cast<size_t>(bins), 0);
      for (const float value : samples) {
        const int bin = static_cast<int>((value - lo) / bin_width);
        // The largest value can land one past the end: a span of 2 with width 1 makes 2 bins, yet
        // its quotient is 2, so it is counted in bin 1.
        ++counts[static_cast<size_t>(std::min(bin, bins - 1))];
      }
      for (int j = 0; j < bins; ++j)
        std::cerr << lo + static_cast<float>(j) * span / static_cast<float>(bins) << ' '
                  << counts[static_cast<size_t>(j)] << '\n';
      std::cerr << std::endl;
    }
  }
  return result;
}

float DistMatrix::compute_packing(const std::vector<int>& members) {
  const size_t m = members.size();
  if (m == 0) return 0.0f;
  float sum = 0.0f;
  for (size_t p = 0; p < m; ++p)
    for (size_t q = p + 1; q < m; ++q) sum += get_or_compute(members[p], members[q]);
  return sum / static_cast<float>(m * (m - 1) / 2);
}

// Brackets the mean that compute_packing would measure, using the stored bounds instead of calling
// for distances. The sums are doubles because an untouched interval adds the largest float, and
// two of those would overflow a float.
void DistMatrix::estimate_packing(const std::vector<int>& members, double* lo_avg, double* hi_avg) {
  *lo_avg = 0.0;
  *hi_avg = 0.0;
  const size_t m = members.size();
  if (m == 0) return;
  for (size_t p = 0; p < m; ++p) {
    for (size_t q = p + 1; q < m; ++q) {
      const DistRange& range = get(members[p], members[q]);
      *lo_avg += range._mini;
      *hi_avg += range._maxi;
    }
  }
  const double nb_pairs = static_cast<double>(m * (m - 1) / 2);
  *lo_avg /= nb_pairs;
  *hi_avg /= nb_pairs;
}

// Rearranges (m / N) / (s / m), the cluster's share of all structures over its mean distance to
// the centre, where the centre counts in m. Ten of 100 structures with s = 20 give 100 / 2000 =
// 0.05. members[0] must be the centre.
float DistMatrix::compute_D(const std::vector<int>& members) {
  const size_t m = members.size();
  if (m == 0) return 0.0f;
  const float s = distance_sum_to_centre(*this, members);
  const float size = static_cast<float>(m);
  return size * size / (static_cast<float>(_nb_PDBs) * s);
}

float DistMatrix::compute_D_ovrin(const std::vector<int>& members) {
  // Taken once per process, from the first matrix that asks for it.
  static const float average_distance = rand_sample_avg_rmsd();
  const float size = static_cast<float>(members.size());
  const float mean = distance_sum_to_centre(*this, members) / size;
  // Same ratio as compute_D, with the mean distance expressed in units of the sampled average: a
  // share of 0.1, a mean of 2 and an average of 4 give 0.1 / 0.5 = 0.2.
  return (size / static_cast<float>(_nb_PDBs)) / (mean / average_distance);
}

void DistMatrix::display_energy(std::ostream& out, const std::vector<int>& members) {
  if (members.empty()) return;
  for (size_t e = 0; e < _nb_energies; ++e) {
    std::vector<float> values;
    values.reserve(members.size());
    for (const int member : members) values.push_back(_energies[member][e]);
    // Minimum, maximum and median below are all read by position, so the values must be in order
    // first.
    sort(values);
    out << "min: " << values.front() << " max: " << values.back() << " avg: " << average(values)
        << " med: " << median(values) << '\n';
  }
}

// Expects v sorted and does not check it. An even count averages the two middle values: 1, 2, 4, 7
// gives 3.
float median(std::vector<float>& v) {
  const size_t n = v.size();
  if (n == 0) return 0.0f;
  if (n % 2 == 1) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

float average(std::vector<float>& v) {
  if (v.empty()) return 0.0f;
  float sum = 0.0f;
  for (const float x : v) sum += x;
  return sum / static_cast<float>(v.size());
}

// With lo at 0 the result runs from 0 to hi - 1: a unit of 0.5 and hi = 10 give 5. The sequence
// comes from std::rand, so it depends on the process-wide seed.
size_t rand_between(size_t lo, size_t hi) {
  const double unit = static_cast<double>(std::rand()) / 2147483648.0;
  return lo + static_cast<size_t>(std::floor(unit * static_cast<double>(hi)));
}

void sort(std::vector<float>& v) { std::sort(v.begin(), v.end()); }
