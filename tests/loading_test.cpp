// Models as they come, through every front that reads them: ensemble files,
// folders, models the loading leaves out, and files and list lines it must
// refuse before anything is written. Each row runs a built program on real
// models cut small from the shared data (or the fixtures made from them).
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/poses.hh"
#include "support/tables.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::split_lines;
using test_support::TempDir;
using test_support::write_file;

// An empty name yields the models folder itself, which is how ubiquitin_models gets the directory
// to iterate.
fs::path shared_model(const std::string& name) { return test_support::shared_data() / "ubq_nmr_398/models" / name; }
fs::path fixture(const std::string& name) { return test_support::source_dir() / "tests/fixtures/models" / name; }

// The first count model files of the ubiquitin set, in name order.
std::vector<fs::path> ubiquitin_models(std::size_t count) {
  std::vector<fs::path> files;
  // The iterator gives entries in no specified order, so the names are collected first and cut to
  // count only after sorting; otherwise a row could get different models on another machine.
  for (const auto& entry : fs::directory_iterator(shared_model("")))
    if (entry.path().extension() == ".pdb") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // The minimum keeps resize from padding the list with empty paths when the folder holds fewer
  // files. The result is then shorter than asked, so a caller that depends on the number has to
  // check it.
  files.resize(std::min(count, files.size()));
  return files;
}

// The coordinate records of model files as one file of MODEL 1, 2, ... records.
std::string ensemble_file(const std::vector<fs::path>& models) {
  std::string text;
  for (std::size_t k = 0; k < models.size(); ++k) {
    // The number is right-aligned in eight columns after "MODEL ", so model 1 gets seven blanks
    // and model 12 gets six, and both end in column 14, where PDB puts the end of the model
    // serial.
    text += "MODEL " + std::string(8 - std::to_string(k + 1).size(), ' ') + std::to_string(k + 1) + "\n";
    // Only coordinate lines and chain ends are copied. A MODEL, ENDMDL or END line of the source
    // file would otherwise end up nested in the records written here.
    for (const std::string& line : split_lines(read_file(models[k])))
      if (line.starts_with("ATOM") || line.starts_with("HETATM") || line.starts_with("TER")) text += line + "\n";
    text += "ENDMDL\n";
  }
  return text + "END\n";
}

// The lines of a model file, those of atoms kept only where keep says so.
std::string kept_atoms(const fs::path& model, const std::function<bool(const std::string&)>& keep) {
  std::string text;
  // The test for ATOM comes first, so keep is called for ATOM lines alone and may cut fixed
  // columns out of them. HETATM, TER and header lines pass through without being asked about.
  for (const std::string& line : split_lines(read_file(model)))
    if (!line.starts_with("ATOM") || keep(line)) text += line + "\n";
  return text;
}

// Columns 23 to 26 of a PDB atom line hold the residue number, right-aligned; stoi skips the
// leading blanks. A line shorter than 22 characters or without a number there throws, so this is
// for ATOM lines.
int residue_number(const std::string& atom_line) { return std::stoi(atom_line.substr(22, 4)); }

// A scratch folder with a copy of the flags file, where each row writes its
// models and list and its fronts write into out/.
struct Scratch {
  TempDir dir;

  Scratch() { fs::copy_file(test_support::source_dir() / "examples/demo.flags", dir / "demo.flags"); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Copies the files into folder (made when missing); returns their new paths.
  std::vector<std::string> copy(const std::vector<fs::path>& files, const std::string& folder) const {
    // Copying onto an existing file throws, so two files of one name need two folders, as the row
    // with run1 and run2 does. The returned paths keep the order of files, which becomes the order
    // of the list.
    fs::create_directories(dir / folder);
    std::vector<std::string> copies;
    for (const fs::path& file : files) {
      fs::copy_file(file, dir / folder / file.filename());
      copies.push_back((dir / folder / file.filename()).string());
    }
    return copies;
  }
  void write(const std::string& name, const std::string& text) const {
    // Lets a row name a file in a subfolder that does not exist yet, such as folder/notes.txt. For
    // a plain name the parent is the scratch folder, which is already there.
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, text);
  }
  // list.txt of the given lines, each ended by a line feed.
  void list(const std::vector<std::string>& lines) const {
    // Lines are written exactly as given, which lets rows place a tab, a carriage return or a
    // byte-order mark in them and see how the program reports it.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write("list.txt", text);
  }
};

// What a row runs: a front (the main program, or a subcommand of
// vardelin-tools) and its arguments after the common ones. A road front gets
// the flags file, --path_to_models (list.txt unless models names another),
// --seed, --threads and --output_dir out before them.
struct Command {
  std::string front;
  std::vector<std::string> options = {};
  // Passed on unchanged as the value of --path_to_models, so a row can put a folder or a device
  // here instead of a list. Fronts that are not road fronts ignore it.
  std::string models = "list.txt";
};

RunResult run(const Scratch& scratch, const Command& command) {
  // The other subcommands the rows use, ss, torsions and assess, get nothing but their own
  // options, so their rows must spell out every argument.
  const bool road = command.front == "main" || command.front == "fragments" || command.front == "segments" ||
                    command.front == "extend";
  std::vector<std::string> arguments;
  if (command.front != "main") arguments.push_back(command.front);
  if (road) {
    arguments.insert(arguments.end(), {"-r", "@" + scratch.path("demo.flags"), "--path_to_models", command.models,
                                       "--seed", "1", "--threads", "3", "--output_dir", "out"});
  }
  arguments.insert(arguments.end(), command.options.begin(), command.options.end());
  return test_support::run(command.front == "main" ? test_support::executable() : test_support::tools_executable(),
                           arguments, scratch.dir.path());
}

// Every regular file under dir with its size, out/ left out.
std::map<std::string, std::uintmax_t> inputs_in(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> files;
  // An explicit iterator is needed because skipping a folder is a call on the iterator itself,
  // which a range-based loop does not expose.
  for (auto entry = fs::recursive_directory_iterator(dir); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = fs::relative(entry->path(), dir).string();
    // Compared with the path relative to dir, so just the top-level out is skipped; a folder of
    // that name deeper down would still be recorded.
    if (relative == "out") {
      entry.disable_recursion_pending();
      continue;
    }
    // The size is asked for only after the entry proved to be a regular file. The FIFO of one row
    // has no file size to give, and file_size would throw on it; folders are left out the same
    // way.
    std::error_code error;
    if (entry->is_regular_file(error)) files[relative] = entry->file_size();
  }
  return files;
}

std::vector<std::string> files_of(const fs::path& folder) {
  std::vector<std::string> names;
  // A refused run may not have made out/ at all. Returning no names makes that case equal to an
  // empty folder, and the iterator below would throw on a missing one.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether line reads as expected, where {dir} stands for the scratch
// folder and {*} for any text.
bool reads_as(const std::string& line, std::string expected, const std::string& dir) {
  // Each pass replaces one marker of five characters and searches again from the start. This ends
  // because a scratch path does not itself contain the marker.
  for (std::size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, dir);
  std::vector<std::string> pieces;
  // Splits at each {*}, so n markers give n + 1 pieces: "p{*}..." becomes "p" and "...". On the
  // last round at is npos, and substr then cuts to the end of the text. A marker at the very end
  // leaves an empty last piece, which any ending satisfies.
  for (std::size_t start = 0;;) {
    const std::size_t at = expected.find("{*}", start);
    pieces.push_back(expected.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 3;
  }
  // Without a marker the whole line must be equal; the first and last piece are the same one here,
  // and the prefix and suffix tests below would accept a longer line.
  if (pieces.size() == 1) return line == pieces.front();
  if (!line.starts_with(pieces.front()) || !line.ends_with(pieces.back())) return false;
  std::size_t position = pieces.front().size();
  // The middle pieces are sought in order, each at its leftmost place after the one before. Taking
  // the leftmost leaves the most room for the rest, so no backtracking is needed.
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    position = line.find(pieces[k], position);
    if (position == std::string::npos) return false;
    position += pieces[k].size();
  }
  // The ending must not share characters with what is already matched. For "ab{*}bc" against
  // "abc", prefix and suffix both fit, but 2 + 2 exceeds 3 and the line is rejected.
  return position + pieces.back().size() <= line.size();
}

// A gzip file of 1 GiB of blanks, about 1 MB on disk, written a MiB at a time.
void write_gzip_bomb(const fs::path& path) {
  // Binary write at compression level 9, the highest, which keeps a file of nothing but blanks
  // small on disk.
  gzFile file = gzopen(path.c_str(), "wb9");
  ASSERT_NE(file, nullptr);
  const std::string blanks(std::size_t{1} << 20, ' ');
  // 1024 writes of 2^20 bytes make 2^30. One buffer is reused, so the test process itself does not
  // hold the expanded text.
  for (int k = 0; k < 1024; ++k) gzwrite(file, blanks.data(), static_cast<unsigned>(blanks.size()));
  // Closing flushes what zlib still buffers and writes the trailer, so this result shows whether
  // the file is complete.
  ASSERT_EQ(gzclose(file), Z_OK);
}

// The three-model mmCIF fixture with the CA x coordinate of ILE 3 of model 1 written as value.
std::string with_ile_ca_x(const std::string& value) {
  std::string text = read_file(fixture("ubq_three_models.cif"));
  // The search takes the first match, which lies in model 1, and depends on the fixture holding
  // this text with exactly these single blanks. After adding the length, at points to the first
  // character of the x coordinate.
  const std::string atom = "ATOM 6 C CA . ILE A 1 2 ? ";
  const std::size_t at = text.find(atom) + atom.size();
  // Replaces everything up to the next blank, whatever its width, so the value may be longer or
  // shorter than the number it displaces without disturbing the blank-separated columns after it.
  text.replace(at, text.find(' ', at) - at, value);
  return text;
}

// The peak bounds are those of the program as built for use; under a
// sanitizer its shadow memory and quarantine come on top of them.
#ifdef VARDELIN_SANITIZED
constexpr bool peaks_measured = false;
#else
// A constant instead of an #ifdef around the check, so the comparison in the test is compiled in
// both kinds of build.
constexpr bool peaks_measured = true;
#endif

// One case of the table test. prepare fills a fresh scratch folder and says what to run; the
// remaining fields state what that run must print, write and use. Rows share no files, so they can
// be added, removed or reordered freely.
struct Row {
  std::string what;
  // Runs before the inputs are recorded, so whatever it writes counts as input that the run must
  // leave alone.
  std::function<Command(Scratch&)> prepare;
  // Besides being compared, a value other than 0 makes the test demand a single line of standard
  // error.
  int exit_status;
  // Lines of standard output or error (reads_as).
  std::vector<std::string> lines;
  // The files the run writes into out/, as patterns each of which some file
  // matches; none for a refusal, which leaves out/ empty and every other
  // file as it was.
  std::vector<std::string> written = {};
  // The most the run's peak resident size may reach; 0 for no bound.
  double peak_mb = 0;
  // Further checks of what was written.
  std::function<void(const Scratch&)> check = {};
};

// For rows whose offending file is the first line of list.txt. {dir} is left in place for reads_as
// to fill in, because the table is built before any scratch folder exists.
std::string fatal_read(const std::string& file, const std::string& reason) {
  return "fatal: cannot read model {dir}/" + file + " (line 1 of list.txt): " + reason;
}

// Regular expressions that must match a whole file name, hence the escaped dots. The order is
// irrelevant, since the test looks for any match.
const std::vector<std::string> run_tables = {"summary\\.svg", "summary\\.tsv", "templates\\.tsv"};

std::vector<std::string> with_tables(std::vector<std::string> patterns) {
  patterns.insert(patterns.end(), run_tables.begin(), run_tables.end());
  return patterns;
}

// Copies of the first count ubiquitin models in m/, listed.
std::vector<std::string> listed_models(Scratch& s, std::size_t count) {
  // Copies, so that a row can cut or rename its models without touching the shared data. They are
  // listed in name order, which makes 1D3Z_m0001 the first listed model.
  const auto models = s.copy(ubiquitin_models(count), "m");
  s.list(models);
  return models;
}

// The fixed rows, then those run through several fronts.
std::vector<Row> rows() {
  // Cut off before the last digit on purpose: ubq + "2.pdb" gives {dir}/m/1D3Z_m0002.pdb.
  const std::string ubq = "{dir}/m/1D3Z_m000";
  const auto short_first = [](Scratch& s) {
    const auto models = listed_models(s, 10);
    // Dropping residue 70 from models numbered 2 to 70 leaves 68 of 69 residues. The new text is
    // built completely before write is entered, so the file can be both source and target, and the
    // list still points to it.
    s.write("m/1D3Z_m0001.pdb", kept_atoms(models[0], [](const std::string& l) { return residue_number(l) < 70; }));
  };
  std::vector<Row> table = {
      {"a multi-model PDB file: every model a model of its own, named after the file and its number",
       [](Scratch& s) {
         // Twelve models, so that the numbers in the names need two digits and the padding of 1 to
         // 9 can be seen.
         s.write("ens.pdb", ensemble_file(ubiquitin_models(12)));
         s.list({s.path("ens.pdb")});
         return Command{"main", {"--window_size", "60", "--number_of_fragment", "3"}};
       },
       0,
       {"# of residues:      69", "# of denovo models: 12"},
       with_tables({"ens_\\d\\d_0\\d\\d_0\\d\\d\\.pdb", "rsd_scores\\.out"}),
       0,
       [](const Scratch& s) {
         const auto index = test_support::read_table(s.dir / "out/templates.tsv");
         // 69 residues and windows of 60 give 69 - 60 + 1 = 10 positions, with 3 templates each.
         ASSERT_EQ(index.size(), 30u);
         for (const auto& row : index) {
           // The source stays the one file on disk, while the model name adds the number padded to
           // the width of the largest: model 3 of 12 is ens_03, and model 12 is ens_12.
           EXPECT_EQ(row.at("source_file"), s.path("ens.pdb"));
           EXPECT_EQ(row.at("model"),
                     "ens_" + std::string(row.at("source_model").size() == 1 ? "0" : "") + row.at("source_model"));
         }
         const auto header = test_support::header_block(s.dir / "out/summary.tsv");
         // Counts models and not list lines: list.txt has a single line here.
         EXPECT_EQ(header.at("models_listed"), "12");
         EXPECT_EQ(header.at("models_read"), "12");
       }},
      {"a multi-model mmCIF file, gzipped",
       [](Scratch& s) {
         test_support::write_gzipped(s.dir / "three.cif.gz", read_file(fixture("ubq_three_models.cif")));
         s.list({s.path("three.cif.gz")});
         return Command{"main", {"--window_size", "19", "--number_of_fragment", "1"}};
       },
       0,
       {"# of residues:      20", "# of denovo models: 3"},
       with_tables({"rsd_scores\\.out", "three_[123]_00[12]_0(20|21)\\.pdb"})},
      {"a multi-model PDB file, gzipped, into fragments",
       [](Scratch& s) {
         test_support::write_gzipped(s.dir / "three.pdb.gz", read_file(fixture("ubq_three_models.pdb")));
         s.list({s.path("three.pdb.gz")});
         // 20 residues and windows of 9 give 20 - 9 + 1 = 12 positions, the number in the expected
         // line.
         return Command{"fragments", {"--window_size", "9", "--number_of_fragment", "3"}};
       },
       0,
       {"# of denovo models: 3", "fragment file: out/fragments.frag9 (12 positions)"},
       {"fragments\\.frag9"}},
      {"a folder: its model files in byte order of their names, nothing else",
       [](Scratch& s) {
         const auto models = ubiquitin_models(3);
         // A folder whose name ends like a model file. Together with .hidden.pdb and notes.txt it
         // must be passed over, or the count would not be 3.
         fs::create_directories(s.dir / "folder/sub.pdb");
         fs::copy_file(models[0], s.dir / "folder/b.pdb");
         // The second model becomes a and the first becomes b, so the order of the names in this
         // folder differs from that of the originals.
         test_support::write_gzipped(s.dir / "folder/a.ent.gz", read_file(models[1]));
         fs::copy_file(models[2], s.dir / "folder/c.mmcif.pdb");
         fs::copy_file(models[2], s.dir / "folder/.hidden.pdb");
         s.write("folder/notes.txt", "not a model\n");
         // The folder itself takes the place of the list; no list.txt is written.
         return Command{"main", {"--window_size", "60", "--number_of_fragment", "2"}, s.path("folder")};
       },
       0,
       {"# of residues:      69", "# of denovo models: 3"},
       with_tables({"(a\\.ent|b|c\\.mmcif)_0\\d\\d_0\\d\\d\\.pdb", "rsd_scores\\.out"}),
       0,
       [](const Scratch& s) {
         std::set<std::string> sources;
         for (const auto& row : test_support::read_table(s.dir / "out/templates.tsv"))
           sources.insert(row.at("source_file"));
         // Equality of sets checks both directions: each of the three files supplied at least one
         // template, and nothing else did.
         EXPECT_EQ(sources, (std::set<std::string>{s.path("folder/a.ent.gz"), s.path("folder/b.pdb"),
                                                   s.path("folder/c.mmcif.pdb")}));
       }},
      {"a first model one residue short among 10: it decides the count, and the warning says so",
       [short_first](Scratch& s) {
         short_first(s);
         // A window as long as the shortened first model leaves one position. The nine longer
         // models drop out, so one template is all that can be asked for.
         return Command{"main", {"--window_size", "68", "--number_of_fragment", "1"}};
       },
       0,
       {"# of residues:      68", "# of denovo models: 10",
        "  warning: 9 of the 10 models take part in no clustering: they have another residue count than the 68 "
        "residues of the first listed model, " +
            ubq + "1.pdb, which decided the count (the most common count is 69 residues, of 9 models): " + ubq +
            "2.pdb (69 residues), " + ubq + "3.pdb (69 residues), ..."},
       with_tables({"1D3Z_m0001_001_068\\.pdb", "rsd_scores\\.out"})},
      {"a first model one residue short: windows of the others' length are refused with the note",
       [short_first](Scratch& s) {
         short_first(s);
         // This length suits nine of the ten models, but the first has decided on 68 residues, and
         // 68 - 69 + 1 leaves no position.
         return Command{"main", {"--window_size", "69", "--number_of_fragment", "1"}};
       },
       1,
       {"fatal: no position to cluster: windows of 69 residues are longer than the 68 residues of the models; the "
        "first listed model, " +
        ubq + "1.pdb, decided the count (the most common count is 69 residues, of 9 of the 10 models)"}},
      {"a model of another length after the first",
       [](Scratch& s) {
         auto models = s.copy(ubiquitin_models(3), "m");
         // Drops residue 2, the first one, so this model has 68 residues.
         s.write("m/short.pdb", kept_atoms(models[1], [](const std::string& l) { return residue_number(l) > 2; }));
         // Second in the list, so the model before it still sets the count at 69. Four models are
         // reported but three can be clustered, exactly the three templates asked for.
         models.insert(models.begin() + 1, s.path("m/short.pdb"));
         s.list(models);
         return Command{"segments", {"--number_of_fragment", "3"}};
       },
       0,
       {"# of denovo models: 4",
        "  warning: 1 model takes part in no clustering: it has another residue count than the 69 residues of the "
        "first listed model, " +
            ubq + "1.pdb: {dir}/m/short.pdb (68 residues)"},
       with_tables({"1D3Z_m000[123]_0\\d\\d_0\\d\\d\\.pdb", "domb_cluster\\.out"})},
      {"the same names in two folders: the later file replaces the earlier, and both are named",
       [](Scratch& s) {
         auto models = s.copy(ubiquitin_models(3), "run1");
         // The same file names in another folder give the same model names, as these come from the
         // file name without its folder.
         const auto second = s.copy(ubiquitin_models(3), "run2");
         models.insert(models.end(), second.begin(), second.end());
         s.list(models);
         return Command{"main", {"--window_size", "69", "--number_of_fragment", "3"}};
       },
       0,
       {"# of denovo models: 3",
        "  warning: 3 models replace an earlier model of the same name, which is left out: "
        "{dir}/run2/1D3Z_m0001.pdb replaces {dir}/run1/1D3Z_m0001.pdb (name \"1D3Z_m0001\"), "
        "{dir}/run2/1D3Z_m0002.pdb replaces {dir}/run1/1D3Z_m0002.pdb (name \"1D3Z_m0002\"), ..."},
       with_tables({"1D3Z_m000[123]_001_069\\.pdb", "rsd_scores\\.out"}),
       0,
       [](const Scratch& s) {
         for (const auto& row : test_support::read_table(s.dir / "out/templates.tsv"))
           EXPECT_TRUE(row.at("source_file").starts_with(s.path("run2/"))) << row.at("source_file");
         // All six list lines are counted here, although the replaced models leave only three in
         // the run.
         EXPECT_EQ(test_support::header_block(s.dir / "out/summary.tsv").at("models_listed"), "6");
       }},
      {"a numbering restart inside a chain: residues of their own, the file and residue named",
       [](Scratch& s) {
         s.copy({fixture("ubq_restart.pdb"), fixture("ubq_restart.cif")}, "r");
         // Both files yield the name ubq_restart, so the second replaces the first and one model
         // remains. The restart warning must still name both.
         s.list({s.path("r/ubq_restart.pdb"), s.path("r/ubq_restart.cif")});
         return Command{"main", {"--window_size", "20", "--number_of_fragment", "1"}};
       },
       0,
       {"# of residues:      20",
        "  warning: 2 models have residue numbers that restart or repeat inside a chain, read as residues of their "
        "own: {dir}/r/ubq_restart.pdb at residue THR 5 chain A (position 11), {dir}/r/ubq_restart.cif at residue "
        "THR 5 chain A (position 11)",
        "  warning: 1 model replaces an earlier model of the same name, which is left out: {dir}/r/ubq_restart.cif "
        "replaces {dir}/r/ubq_restart.pdb (name \"ubq_restart\")"},
       with_tables({"rsd_scores\\.out", "ubq_restart_001_020\\.pdb"})},
      {"a 1 MB gzip bomb: refused at the limit, in bounded memory",
       [](Scratch& s) {
         // The limit of 67108864 bytes is 64 MiB, a sixteenth of what this file expands to. The
         // bound of 100 on the peak shows that expansion stops there instead of the whole text
         // being held.
         write_gzip_bomb(s.dir / "bomb.pdb.gz");
         s.list({s.path("bomb.pdb.gz")});
         return Command{"main"};
       },
       1,
       {fatal_read("bomb.pdb.gz", "expands to more than the limit of 67108864 bytes")},
       {},
       100},
      {"a model file beyond --max_model_bytes",
       [](Scratch& s) {
         listed_models(s, 1);
         return Command{"extend", {"--max_model_bytes", "1000"}};
       },
       1,
       {fatal_read("m/1D3Z_m0001.pdb", "is " + std::to_string(fs::file_size(shared_model("1D3Z_m0001.pdb"))) +
                                           " bytes, more than the limit of 1000 bytes")}},
      {"a FIFO named as a model: refused without waiting for a writer",
       [](Scratch& s) {
         // Opening a FIFO for reading normally blocks until someone opens it for writing, so a
         // program that opened it before checking its type would hang the test. EXPECT is used
         // because ASSERT cannot return from a lambda that yields a Command.
         EXPECT_EQ(::mkfifo(s.path("fifo.pdb").c_str(), 0600), 0);
         s.list({s.path("fifo.pdb")});
         return Command{"fragments"};
       },
       1,
       {fatal_read("fifo.pdb", "is a FIFO, not a regular file")}},
      {"/dev/zero named in the list",
       [](Scratch& s) {
         // This device delivers zero bytes without end, so it has to be recognised by its type;
         // reading to the end would not finish.
         s.list({"/dev/zero"});
         return Command{"main"};
       },
       1,
       {"fatal: cannot read model /dev/zero (line 1 of list.txt): is a character device, not a regular file"},
       {},
       100},
      {"/dev/zero as the list",
       [](Scratch&) {
         // As a list the device has no line end either. Reading has to stop at the first NUL
         // instead of collecting a line, which the peak bound checks.
         return Command{"main", {}, "/dev/zero"};
       },
       1,
       {"fatal: cannot read model  (line 1 of /dev/zero): the line holds a NUL byte (\\x00 at byte 1), which no path "
        "can hold"},
       {},
       100},
      {"a model named with 240 characters: refused at load, before anything is written",
       [](Scratch& s) {
         const auto models = s.copy(ubiquitin_models(2), "m");
         // The file name has 244 bytes and is itself allowed. Even a template name such as
         // x..._001_069.pdb would have 252 and fit into 255; it is the longer temporary name that
         // does not.
         const std::string long_name = s.path("m/" + std::string(240, 'x') + ".pdb");
         fs::rename(models[1], long_name);
         s.list({models[0], long_name});
         return Command{"main", {"--number_of_fragment", "2"}};
       },
       1,
       {"fatal: cannot write the templates of model " + std::string(120, 'x') +
        "... ({dir}/m/x{*}..., line 2 of list.txt): they are written under temporary names of up to {*} bytes, more "
        "than the 255 bytes a file name may have in output folder out; model names of at most {*} bytes fit there"}},
      {"a tab ending a list line",
       [](Scratch& s) {
         const auto models = listed_models(s, 2);
         // The model exists without the tab, so the refusal shows that the tab is kept as part of
         // the path and not trimmed. The message prints it as a visible escape.
         s.list({models[0], models[1] + "\t"});
         return Command{"main", {"--number_of_fragment", "2"}};
       },
       1,
       {"fatal: cannot read model " + ubq +
        "2.pdb\\t (line 2 of list.txt): no such file (the line holds \\t (a tab) "
        "at byte {*})"}},
      {"a byte-order mark starting the list",
       [](Scratch& s) {
         const auto models = listed_models(s, 2);
         // The mark is three bytes before the first path. They become part of that path, which
         // then names no file, and the message gives their position as byte 1.
         s.list({"\xef\xbb\xbf" + models[0], models[1]});
         return Command{"segments", {"--number_of_fragment", "2"}};
       },
       1,
       {"fatal: cannot read model \\xef\\xbb\\xbf" + ubq +
        "1.pdb (line 1 of list.txt): no such file (the line holds \\xef\\xbb\\xbf (a byte-order mark) at byte 1)"}},
      {"a second carriage return ending a list line",
       [](Scratch& s) {
         const auto models = listed_models(s, 2);
         s.list({models[0] + "\r", models[1] + "\r\r"});
         return Command{"main", {"--number_of_fragment", "2"}};
       },
       1,
       {"fatal: cannot read model " + ubq +
        "2.pdb\\r (line 2 of list.txt): no such file (the line holds \\r (a carriage return) at byte {*})"}},
      {"a list line longer than any path",
       [](Scratch& s) {
         const auto models = listed_models(s, 1);
         s.list({models[0], s.path(std::string(5000, 'p'))});
         return Command{"main", {"--number_of_fragment", "1"}};
       },
       1,
       {"fatal: cannot read model {dir}/p{*}... (line 2 of list.txt): the line is longer than the system's limit of "
        "4095 bytes for a path"}},
      {"a name in a path longer than a file name may be",
       [](Scratch& s) {
         // 300 letters and the extension make a name of 304 bytes. The path as a whole is far
         // below the limit for paths, so it is the limit for a single name that applies.
         s.list({s.path(std::string(300, 'n') + ".pdb")});
         return Command{"fragments"};
       },
       1,
       {"fatal: cannot read model {dir}/n{*}... (line 1 of list.txt): a name in the path is 304 bytes long, more than "
        "the file system's limit of 255 bytes for a name"}},
      {"CA-only models into the main program, which needs no more",
       [](Scratch& s) {
         const auto models = listed_models(s, 3);
         // The blanks in " CA " matter: PDB writes the alpha carbon with its name starting in
         // column 14, whereas calcium starts in column 13. write takes names relative to the
         // scratch folder, hence the conversion of the full path.
         for (const std::string& model : models)
           s.write(fs::relative(model, s.dir.path()),
                   kept_atoms(model, [](const std::string& l) { return l.substr(12, 4) == " CA "; }));
         return Command{"main", {"--window_size", "69", "--number_of_fragment", "3"}};
       },
       0,
       {"# of denovo models: 3"},
       with_tables({"1D3Z_m000[123]_001_069\\.pdb", "rsd_scores\\.out"})},
  };

  // Through every front: coordinates that are no numbers, and models without
  // the backbone that torsions and secondary structure need.
  for (const std::string value : {"?", "nan"}) {
    // Two values through seven fronts add 14 rows. The lambdas capture by value, because they run
    // long after these loop variables are gone.
    for (const std::string front : {"main", "fragments", "segments", "extend", "ss", "torsions", "assess"}) {
      // ss and torsions take the model file as an argument, so their message has no list line to
      // name.
      const bool list = front != "ss" && front != "torsions";
      table.push_back({"mmCIF coordinate " + value + " into " + front,
                       [value, front, list](Scratch& s) {
                         s.write("q.cif", with_ile_ca_x(value));
                         s.list({s.path("q.cif")});
                         if (front == "assess") {
                           // An empty fragment file is enough, since the refusal expected is about
                           // the model.
                           s.write("fragments.frag9", "");
                           // assess is not a road front, so run adds no --path_to_models and the
                           // row gives it here.
                           return Command{front,
                                          {"--native", fixture("ubq_three_models.pdb").string(), "--path_to_models",
                                           "list.txt", "fragments.frag9"}};
                         }
                         return list ? Command{front} : Command{front, {s.path("q.cif")}};
                       },
                       1,
                       {"fatal: cannot read model {dir}/q.cif" + std::string(list ? " (line 1 of list.txt)" : "") +
                        ": model 1, residue ILE 3 chain A, atom CA: a coordinate is not a finite number"}});
    }
  }
  for (const auto& [subcommand, what] :
       std::vector<std::pair<std::string, std::string>>{{"fragments", "the torsions"},
                                                        {"segments", "the secondary structure"},
                                                        {"extend", "the secondary structure"}}) {
    // An ordinary string for the lambda to capture by value; the structured binding refers into a
    // temporary vector that ends with the loop.
    const std::string front = subcommand;
    table.push_back({"CA-only models into " + front,
                     [front](Scratch& s) {
                       const auto models = listed_models(s, 3);
                       for (const std::string& model : models)
                         s.write(fs::relative(model, s.dir.path()),
                                 kept_atoms(model, [](const std::string& l) { return l.substr(12, 4) == " CA "; }));
                       return Command{front, {"--number_of_fragment", "3"}};
                     },
                     1,
                     {"fatal: cannot compute " + what + " of model 1D3Z_m0001 (" + ubq +
                      "1.pdb, line 1 of list.txt): residue GLN 2 chain A has no N atom (torsions and secondary "
                      "structure need N, CA and C on every residue)"}});
  }
  return table;
}

// Takes each row through the same steps: prepare, record the inputs, run, then compare status,
// lines, files written and inputs. Mostly EXPECT is used, so one failing row does not keep the
// others from running.
TEST(Loading, ModelsAsTheyComeThroughEveryFront) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    const Command command = row.prepare(scratch);
    // Has to stand between prepare and run: earlier it would miss the row's own files, later it
    // could no longer show what the run changed.
    const auto inputs = inputs_in(scratch.dir.path());
    const RunResult result = run(scratch, command);
    EXPECT_EQ(result.exit_status, row.exit_status) << result.err;
    // Both streams are joined, so a row need not say on which one a line appears. Lines that no
    // row expects are ignored, and order does not count.
    std::vector<std::string> lines = split_lines(result.out);
    for (const std::string& line : split_lines(result.err)) lines.push_back(line);
    for (const std::string& expected : row.lines) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& line) { return reads_as(line, expected, scratch.dir.path()); }))
          << "no line reads as\n"
          << expected << "\nin\n"
          << result.out << result.err;
    }
    if (row.exit_status != 0) {
      // A refusal is one line, so a warning or second message printed along with it on standard
      // error fails the row.
      EXPECT_EQ(split_lines(result.err).size(), 1u) << result.err;
    }

    const std::vector<std::string> written = files_of(scratch.dir / "out");
    // The two loops check opposite directions: each pattern needs a file, and each file needs a
    // pattern. For a refusal the pattern list is empty, so the second loop rejects any file at all
    // in out/.
    for (const std::string& pattern : row.written) {
      EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                              [&](const std::string& file) { return std::regex_match(file, std::regex(pattern)); }))
          << "no file written matches " << pattern;
    }
    for (const std::string& file : written) {
      EXPECT_TRUE(std::any_of(row.written.begin(), row.written.end(),
                              [&](const std::string& pattern) { return std::regex_match(file, std::regex(pattern)); }))
          << "written, unexpected: " << file;
    }
    EXPECT_EQ(inputs_in(scratch.dir.path()), inputs) << "files outside out/ written or changed";
    if (peaks_measured && row.peak_mb > 0) {
      // The measured value is in KiB, so dividing by 1024 turns it into the unit of the bound.
      EXPECT_LT(result.peak_rss_kib / 1024.0, row.peak_mb);
    }
    // The checks read tables the run wrote, so they are skipped when it failed and those may be
    // missing.
    if (row.check && result.exit_status == 0) row.check(scratch);
  }
}

// The demo ensemble given as one file of 398 models clusters as the same
// models given as files of their own: the report reads the same once each
// model's name is that of its file.
TEST(Loading, AnEnsembleFileClustersAsItsModelsAsFiles) {
  Scratch scratch;
  const std::vector<fs::path> models = ubiquitin_models(398);
  // ubiquitin_models returns fewer when files are missing, and the names built below rely on
  // numbers of three digits.
  ASSERT_EQ(models.size(), 398u);
  scratch.write("demo.pdb", ensemble_file(models));
  std::string separate;
  // Names the original files in the order in which ensemble_file numbered them, so both runs see
  // the same models in the same sequence.
  for (const fs::path& model : models) separate += model.string() + "\n";
  scratch.write("separate.txt", separate);
  scratch.write("one.txt", scratch.path("demo.pdb") + "\n");
  // Each run gets a folder of its own, which keeps the second from meeting the output of the
  // first. Apart from that folder and the list, the two command lines are identical.
  const auto report_of = [&](const std::string& list, const std::string& folder) {
    const RunResult result =
        test_support::run(test_support::executable(),
                          {"-r", "@" + scratch.path("demo.flags"), "--path_to_models", list, "--window_size", "30",
                           "--number_of_fragment", "20", "--cluster_selection_mode", "2", "--output_dir", folder},
                          scratch.dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return read_file(scratch.dir / folder / "rsd_scores.out");
  };
  const std::string expected = report_of("separate.txt", "separate");
  std::string renamed = report_of("one.txt", "one");
  // Two empty reports would compare as equal, so this makes sure there is something to compare.
  ASSERT_FALSE(expected.empty());
  // ens model k is the k-th file in name order, whose name sorts k-th too.
  for (std::size_t k = models.size(); k >= 1; --k) {
    const std::string number = std::to_string(k);
    // Padded to three digits, as 398 models require: model 7 is demo_007. The equal width also
    // keeps one name from being the start of another, as demo_1 would be of demo_10, so the
    // replacement cannot hit the wrong model.
    const std::string name = "demo_" + std::string(3 - number.size(), '0') + number;
    for (std::size_t at; (at = renamed.find(name)) != std::string::npos;)
      renamed.replace(at, name.size(), models[k - 1].stem().string());
  }
  EXPECT_EQ(renamed, expected);
}

}  // namespace
