// The template files of a run on DsbE (1,136 models, 120 positions of 17
// residues, 200 templates each: 24,000 files of 134 atom records), written
// by the program's writer (Pose::dump_pdb of a window of a model, as the
// road writes its templates) and, as the floor under it, formatted and
// written by the plainest loop: each file's records formatted into one text
// by the same fixed-point formatter and written with open, write and close.
// Each on one thread and on every core, each run into an empty folder; also
// the formatting alone. Prints the least and the median of the repetitions
// and the writer's time over the floor's.
//
//   build/bench/writing_bench [repetitions]      (5 by default)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Workers.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "ensemble.hh"
#include "road/Residue.hh"
#include "utility/fmt.hh"

namespace {

constexpr std::size_t window = 17;
constexpr std::size_t templates_per_position = 200;

struct TemplateFile {
  const core::pose::Pose* model;
  std::size_t first;
  std::string name;
};

// Per position, 200 models spread over the set, as the run's templates are.
std::vector<TemplateFile> template_files(const std::vector<core::pose::Pose>& models,
                                         const std::vector<std::string>& names) {
  std::vector<TemplateFile> files;
  const std::size_t residues = models.front().total_residue();
  for (std::size_t position = 1; position + window - 1 <= residues; ++position) {
    const std::string suffix =
        pad3(static_cast<long>(position)) + "_" + pad3(static_cast<long>(position + residues - 1));
    for (std::size_t t = 0; t < templates_per_position; ++t) {
      const std::size_t m = t * models.size() / templates_per_position;
      files.push_back({&models[m], position, names[m] + "_" + suffix + ".pdb"});
    }
  }
  return files;
}

// The records of one template file by the plainest formatting: every line
// blank-filled and its fields put at their columns (one chain per model, as
// in DsbE: a TER record after the window's last residue).
std::string plain_text(const core::pose::Pose& model, std::size_t first) {
  std::size_t atoms = 0;
  for (std::size_t i = first; i < first + window; ++i) atoms += model.residue(i).natoms();
  std::string text((atoms + 2) * 81, ' ');
  char* line = text.data();
  const auto right = [](char* end, const char* first_char, const char* stop) {
    std::memcpy(end - (stop - first_char), first_char, static_cast<std::size_t>(stop - first_char));
  };
  const auto number = [&](char* end, auto write_before) {
    char digits[utility::fmt::fixed_room];
    char* const stop = digits + sizeof digits;
    right(end, write_before(stop), stop);
  };
  std::size_t serial = 0;
  for (std::size_t i = first; i < first + window; ++i) {
    const auto& residue = model.residue(i);
    const auto& label = residue.pdb_label();
    for (const auto& atom : residue.atoms()) {
      std::memcpy(line, "ATOM", 4);
      number(line + 11, [&](char* end) { return utility::fmt::write_integer_before(end, ++serial); });
      const std::string& name = atom.name();
      std::memcpy(line + (name.size() == 4 || atom.element().size() == 2 ? 12 : 13), name.data(), name.size());
      std::memcpy(line + 17, residue.name3().data(), 3);
      right(line + 22, label.chain_id.data(), label.chain_id.data() + label.chain_id.size());
      number(line + 26, [&](char* end) { return utility::fmt::write_integer_before(end, label.number); });
      line[26] = label.insertion_code;
      const double values[] = {atom.xyz().x(), atom.xyz().y(), atom.xyz().z()};
      for (int a = 0; a < 3; ++a)
        number(line + 38 + 8 * a, [&](char* end) { return utility::fmt::write_fixed_before(end, values[a], 3); });
      number(line + 60, [&](char* end) { return utility::fmt::write_fixed_before(end, atom.occupancy(), 2); });
      number(line + 66, [&](char* end) { return utility::fmt::write_fixed_before(end, atom.b_factor(), 2); });
      right(line + 78, atom.element().data(), atom.element().data() + atom.element().size());
      line[80] = '\n';
      line += 81;
    }
  }
  const auto& last = model.residue(first + window - 1);
  std::memcpy(line, "TER", 3);
  number(line + 11, [&](char* end) { return utility::fmt::write_integer_before(end, ++serial); });
  std::memcpy(line + 17, last.name3().data(), 3);
  right(line + 22, last.pdb_label().chain_id.data(),
        last.pdb_label().chain_id.data() + last.pdb_label().chain_id.size());
  number(line + 26, [&](char* end) { return utility::fmt::write_integer_before(end, last.pdb_label().number); });
  line[26] = last.pdb_label().insertion_code;
  line[80] = '\n';
  line += 81;
  std::memcpy(line, "END", 3);
  line[80] = '\n';
  return text;
}

void write_plainly(const std::string& path, const std::string& text) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0 || ::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::close(descriptor) != 0)
    throw std::runtime_error("cannot write " + path);
}

// body(k) for every file on the given number of threads, each taking the next file.
void on_threads(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& body) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) body(k);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

struct Figures {
  double least;
  double median;
};

// Seconds of run() over the repetitions, each into a folder emptied before it.
Figures timed(int repetitions, const std::filesystem::path& folder, const std::function<void()>& run) {
  std::vector<double> seconds;
  for (int r = 0; r < repetitions; ++r) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::filesystem::remove_all(folder);
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> names;
  for (const auto& file : bench::model_files("dsbe_af2_1136")) names.push_back(file.stem().string());
  const std::vector<core::pose::Pose> models = bench::read_models("dsbe_af2_1136");
  const std::vector<TemplateFile> files = template_files(models, names);
  for (std::size_t k = 0; k < files.size(); k += templates_per_position) {
    if (plain_text(*files[k].model, files[k].first) !=
        core::io::pdb::pdb_text(*files[k].model, files[k].first, files[k].first + window - 1))
      throw std::runtime_error("the plain loop's text of " + files[k].name + " differs from the writer's");
  }
  const std::filesystem::path folder =
      std::filesystem::path(VARDELIN_UNPACKED_DATA).parent_path() / "writing_bench_output";
  const auto path_of = [&](std::size_t k) { return (folder / files[k].name).string(); };

  std::printf("%zu files, %zu repetitions of each; seconds, least / median\n", files.size(),
              static_cast<std::size_t>(repetitions));
  std::printf("%-8s %-20s %-20s %-20s %-20s %s\n", "threads", "floor: format", "writer: format", "floor: format+write",
              "writer: format+write", "writer / floor");
  for (const unsigned threads : {1u, available_cores()}) {
    set_worker_count(threads);
    std::atomic<std::size_t> bytes{0};
    const Figures floor_format = timed(repetitions, folder, [&] {
      on_threads(threads, files.size(),
                 [&](std::size_t k) { bytes += plain_text(*files[k].model, files[k].first).size(); });
    });
    const Figures writer_format = timed(repetitions, folder, [&] {
      for_each_item(files.size(), [&](std::size_t k) {
        bytes += core::io::pdb::pdb_text(*files[k].model, files[k].first, files[k].first + window - 1).size();
      });
    });
    const Figures floor = timed(repetitions, folder, [&] {
      on_threads(threads, files.size(),
                 [&](std::size_t k) { write_plainly(path_of(k), plain_text(*files[k].model, files[k].first)); });
    });
    const Figures writer = timed(repetitions, folder, [&] {
      for_each_item(files.size(), [&](std::size_t k) {
        files[k].model->dump_pdb(path_of(k), files[k].first, files[k].first + window - 1);
      });
    });
    const auto cell = [](const Figures& f) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f / %.3f", f.least, f.median);
      return std::string(text);
    };
    std::printf("%-8u %-20s %-20s %-20s %-20s %.2f (least) %.2f (median)\n", threads, cell(floor_format).c_str(),
                cell(writer_format).c_str(), cell(floor).c_str(), cell(writer).c_str(), writer.least / floor.least,
                writer.median / floor.median);
  }
  return 0;
}
