// The reader of one-dimensional k-means output ("[1]" lines, alternately
// cluster numbers and values). It reads leniently, so nothing may escape or
// crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "startup/FileIO.hh"
#include "support/Scratch.hh"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("kmeans.txt", data, size).string();
  FileIO::KmeansClusters clusters;
  FileIO::KmeansValues values;
  FileIO().parse_r_ckmean_output(path, clusters, values);
  if (values.size() > clusters.size()) __builtin_trap();
  return 0;
}
