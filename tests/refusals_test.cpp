// Inputs the program refuses before it writes anything, oddities it reads,
// and failures it reports when they happen: each case run through the built
// program (or, for the engine's readers, in a child process) on a small
// fixture made from a real model.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/DistMatrix.hh"
#include "engine/SimpPDB.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::vector<std::string> model_names = {"xray_f000", "xray_f001", "xray_f002"};

fs::path model_source(const std::string& name) {
  return test_support::data_set("ubq_xray_46") / "models" / (name + ".pdb");
}

// Text of a model, changed line by line: edit sees every line and returns
// the line to keep (empty to drop it).
std::string edited(const std::string& text, const std::function<std::string(const std::string&)>& edit) {
  // getline strips the line end and the loop puts "\n" back, so a last line without one gains it.
  // A blank line that edit returns as it came counts as dropped, because empty is the sign for
  // removal.
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::string kept = edit(line);
    if (!kept.empty()) out += kept + "\n";
  }
  return out;
}

bool is_atom(const std::string& line) { return line.starts_with("ATOM") || line.starts_with("HETATM"); }
// The blanks in " CA " are part of the test: PDB files write the alpha carbon with a leading space
// and calcium as "CA  ". An atom record must reach at least column 13, or substr throws.
bool is_ca(const std::string& line) { return is_atom(line) && line.substr(12, 4) == " CA "; }
// Columns 23-26. stoi skips the leading blanks and throws when no digits follow, so call this on
// atom records only, as the cases do by testing is_ca or is_atom first.
int residue_number(const std::string& line) { return std::stoi(line.substr(22, 4)); }

// The x coordinate (columns 31-38) of the first CA record replaced by field.
std::string with_first_ca_x(const std::string& text, const std::string& field) {
  // done lives outside the lambda and is captured by reference, so it survives from line to line
  // and later CA records pass unchanged. The field has to be eight characters wide, such as "
  // nan", or the columns after it shift and the reader would meet a different fault from the
  // intended one.
  bool done = false;
  return edited(text, [&](const std::string& line) {
    if (done || !is_ca(line)) return line;
    done = true;
    return line.substr(0, 30) + field + line.substr(38);
  });
}

// Columns 73-80 of every atom record replaced by what columns(k, line) gives
// for the k-th line.
std::string with_columns_73_to_80(const std::string& text,
                                  const std::function<std::string(int, const std::string&)>& columns) {
  int k = 0;
  return edited(text, [&](const std::string& line) {
    // Counts before the atom test, so k is the line's number in the file, starting at 1, with
    // header and other records included.
    ++k;
    if (!is_atom(line)) return line;
    std::string padded = line;
    // resize pads short lines with blanks and cuts longer ones, so the record is exactly 80 wide
    // and columns can take substr(72, 6) from it without running past the end.
    padded.resize(80, ' ');
    return padded.substr(0, 72) + columns(k, padded);
  });
}

// The atom records as an mmCIF file, with the chain id, residue numbers
// shifted by shift, and atom name O renamed to o_name.
std::string as_mmcif(const std::string& text, const std::string& chain, int shift, const std::string& o_name) {
  // The order of these 18 tags is the order of the values written in each row below; change one
  // and the other must follow.
  std::string cif =
      "data_model\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
      "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
      "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  int serial = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // HETATM records are left out here, unlike in is_atom, so the mmCIF fixture holds the ATOM
    // records alone.
    if (!line.starts_with("ATOM")) continue;
    const auto field = [&line](std::size_t offset, std::size_t length) {
      std::string value = line.substr(offset, length);
      // mmCIF values are separated by blanks, so the padding of the PDB columns has to go. A field
      // that is all blanks becomes an empty string, which would leave its row one value short, so
      // the source model needs text in each column range used below.
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of(' ') + 1);
      return value;
    };
    std::string name = field(12, 4);
    // Matches the whole trimmed name, so OXT keeps its name. Passing "O" as o_name changes
    // nothing.
    if (name == "O") name = o_name;
    // The shifted number goes into both the label and the author numbering. With a shift of 9990,
    // residue 9 becomes 9999, still in range, and residue 10 becomes 10000, the first one out of
    // range.
    const std::string number = std::to_string(residue_number(line) + shift);
    // The label chain is fixed at A and the chain argument goes into the author chain, the last
    // value but one. A message that names chain AB therefore shows that the program reports the
    // author chain.
    cif += "ATOM " + std::to_string(++serial) + " " + field(76, 2) + " " + name + " . " + field(17, 3) + " A 1 " +
           number + " ? " + field(30, 8) + " " + field(38, 8) + " " + field(46, 8) + " " + field(54, 6) + " " +
           field(60, 6) + " " + number + " " + chain + " 1\n";
  }
  return cif;
}

// Every regular file under dir (not links) with its contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
  // Keyed by path relative to dir, so comparing two of these maps shows files that were added,
  // removed or changed in content. Directories are not recorded, so a new empty folder goes
  // unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // is_regular_file follows links, hence the separate link test before it: without it, a link to
    // a regular file would be read as if it were part of the folder.
    if (!entry.is_symlink() && entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  }
  return files;
}

// A run folder: the three models in m/, their list, a copy of the flags file.
struct RunFolder {
  TempDir dir;

  RunFolder() {
    // copy_file does not create missing parent folders, so m has to exist before the loop.
    fs::create_directory(dir / "m");
    std::string list;
    for (const std::string& name : model_names) {
      fs::copy_file(model_source(name), dir / "m" / (name + ".pdb"));
      list += (dir / "m" / (name + ".pdb")).string() + "\n";
    }
    write_file(dir / "list.txt", list);
    // The copy lies in the run folder itself so that a case can name it as the report with the
    // plain relative path demo.flags.
    fs::copy_file(test_support::source_dir() / "examples/demo.flags", dir / "demo.flags");
  }

  // Writes text as bad/NAME (or at a relative path) and lists it first in
  // place of the first model; returns its path.
  std::string list_first(const std::string& file, const std::string& text) {
    // A bare name such as "xray_f000.pdb" goes to bad/, while "lines/xray_f000.pdb" is kept
    // relative to the run folder. Either way the copy in m/ stays untouched and just drops out of
    // the list.
    const fs::path path = file.find('/') == std::string::npos ? dir / "bad" / file : dir / file;
    fs::create_directories(path.parent_path());
    write_file(path, text);
    std::string list = path.string() + "\n";
    // Starts at 1 because the new file takes the place of model 0; the list still has three lines.
    for (std::size_t k = 1; k < model_names.size(); ++k)
      list += (dir / "m" / (model_names[k] + ".pdb")).string() + "\n";
    write_file(dir / "list.txt", list);
    return path.string();
  }

  // Reads the source data, not the copy in m/, so the text is the same whatever a case has already
  // done to the folder.
  std::string first_model() const { return read_file(model_source(model_names[0])); }

  // The list is given as a relative name, which is why expected messages say "list.txt" while the
  // models appear with their full paths. The fixed seed lets the outputs of two runs be compared.
  test_support::RunResult run(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"-r",
                                          "@" + (dir / "demo.flags").string(),
                                          "--path_to_models",
                                          "list.txt",
                                          "--number_of_fragment",
                                          "3",
                                          "--fragment_per_cluster",
                                          "1",
                                          "--seed",
                                          "1",
                                          "--threads",
                                          "2"};
    // Appended last, so a case can repeat an option already set above: the absent.txt case gives
    // --path_to_models a second time and expects the later value to count.
    arguments.insert(arguments.end(), options.begin(), options.end());
    return test_support::run(test_support::executable(), arguments, dir.path());
  }
};

// One refused input. The test calls prepare first, runs the program with options, then looks for
// each returned text in the single error line.
struct Refusal {
  std::string what;
  // Writes the fixture; returns the text that the fatal line must hold (the
  // file it names, and the residue or line).
  std::function<std::vector<std::string>(RunFolder&)> prepare;
  // Added after the arguments that RunFolder::run sets for each run.
  std::vector<std::string> options;
  // Files the run may write before it stops (none for a refusal at start).
  std::vector<std::string> written = {};
  // Left empty, the standard output is not checked.
  std::string last_out_line = {};
};

TEST(Refusals, BadInputsEndTheRunWithAFatalLineNamingTheFileAndNothingWritten) {
  const std::vector<Refusal> cases = {
      {"a model without any CA atom",
       [](RunFolder& run) {
         // With all CA atoms gone, the residue named is the first one of the model, which is GLN 2
         // because the numbering starts at 2.
         const std::string path = run.list_first("xray_f000.pdb", edited(run.first_model(), [](const std::string& l) {
                                                   return is_ca(l) ? std::string() : l;
                                                 }));
         return std::vector<std::string>{path, "residue GLN 2 chain A has no CA atom"};
       },
       {}},
      {"a residue without its CA atom",
       [](RunFolder& run) {
         // Both conditions are needed: the other atoms of residue 40 stay, so the residue is still
         // there and lacks just its CA.
         const std::string path = run.list_first("xray_f000.pdb", edited(run.first_model(), [](const std::string& l) {
                                                   return is_ca(l) && residue_number(l) == 40 ? std::string() : l;
                                                 }));
         return std::vector<std::string>{path, "residue GLN 40 chain A has no CA atom"};
       },
       {}},
      {"a coordinate nan",
       [](RunFolder& run) {
         return std::vector<std::string>{
             run.list_first("xray_f000.pdb", with_first_ca_x(run.first_model(), "     nan")),
             ": line 2: coordinate \"     nan\" is not a number"};
       },
       {}},
      {"a coordinate inf",
       [](RunFolder& run) {
         return std::vector<std::string>{
             run.list_first("xray_f000.pdb", with_first_ca_x(run.first_model(), "    -inf")),
             ": line 2: coordinate \"    -inf\" is not a number"};
       },
       {}},
      {"a coordinate too wide for its columns",
       [](RunFolder& run) {
         return std::vector<std::string>{
             run.list_first("xray_f000.pdb", with_first_ca_x(run.first_model(), "********")),
             ": line 2: coordinate \"********\" is not a number"};
       },
       {}},
      {"a coordinate beyond double precision",
       [](RunFolder& run) {
         // 1e400 is well formed but above the largest double, about 1.8e308, so the wording is
         // "not a finite number" here and "not a number" for nan, inf and asterisks. The blanks
         // fill the field to eight characters.
         return std::vector<std::string>{
             run.list_first("xray_f000.pdb", with_first_ca_x(run.first_model(), "  1e400 ")),
             ": line 2: coordinate \"  1e400 \" is not a finite number"};
       },
       {}},
      {"a chain id of two characters",
       [](RunFolder& run) {
         // This needs the mmCIF form, as a PDB record has a single column for the chain id. The
         // .cif file name goes with the changed format.
         return std::vector<std::string>{run.list_first("xray_f000.cif", as_mmcif(run.first_model(), "AB", 0, "O")),
                                         "residue GLN 2 chain AB: chain id \"AB\" is longer than 1 character"};
       },
       {}},
      {"a residue number beyond 9999",
       [](RunFolder& run) {
         return std::vector<std::string>{run.list_first("xray_f000.cif", as_mmcif(run.first_model(), "A", 9990, "O")),
                                         "residue GLY 10000 chain A: residue number outside -999..9999"};
       },
       {}},
      {"an atom name of five characters",
       [](RunFolder& run) {
         // The PDB atom name field is four columns wide, so a five-character name can only be
         // given through mmCIF.
         return std::vector<std::string>{run.list_first("xray_f000.cif", as_mmcif(run.first_model(), "A", 0, "OXYZW")),
                                         "residue GLN 2 chain A: atom name \"OXYZW\" is longer than 4 characters"};
       },
       {}},
      {"two models of one name with different residue counts",
       [](RunFolder& run) {
         std::string list = read_file(run.dir / "list.txt");
         fs::create_directory(run.dir / "short");
         write_file(run.dir / "short/xray_f001.pdb", edited(run.first_model(), [](const std::string& l) {
                      return is_atom(l) && residue_number(l) > 60 ? std::string() : l;
                    }));
         write_file(run.dir / "list.txt", list + (run.dir / "short/xray_f001.pdb").string() + "\n");
         return std::vector<std::string>{(run.dir / "m/xray_f001.pdb").string() + " (line 2)",
                                         (run.dir / "short/xray_f001.pdb").string() + " (line 4)",
                                         "share the model name \"xray_f001\" but have 69 and 59 residues"};
       },
       {}},
      {"an empty model list",
       [](RunFolder& run) {
         write_file(run.dir / "list.txt", "");
         return std::vector<std::string>{"the model list list.txt names no model"};
       },
       {}},
      {"a window longer than the models",
       [](RunFolder&) {
         // 70 is the smallest window that does not fit into 69 residues. The folder needs no
         // change, since the option alone causes the refusal.
         return std::vector<std::string>{"windows of 70 residues are longer than the 69 residues of the models"};
       },
       {"--window_size", "70"}},
      {"a report named like a model file",
       [](RunFolder& run) {
         // The report is given relative to the run folder and the list holds the full path, so the
         // two spellings differ and the program must still see one file.
         return std::vector<std::string>{"the report m/xray_f002.pdb is the model file " +
                                         (run.dir / "m/xray_f002.pdb").string() + " (line 3 of list.txt)"};
       },
       {"--output_filename", "m/xray_f002.pdb"}},
      {"a report named like the model list",
       [](RunFolder&) { return std::vector<std::string>{"the report ./list.txt is the model list list.txt"}; },
       {"--output_filename", "./list.txt"}},
      {"a report named like the flags file",
       [](RunFolder& run) {
         return std::vector<std::string>{"the report demo.flags is the flags file " +
                                         (run.dir / "demo.flags").string()};
       },
       {"--output_filename", "demo.flags"}},
      {"a report named like a template",
       [](RunFolder&) {
         // Nothing with this name is put in the folder: the name by itself is enough for the
         // refusal.
         return std::vector<std::string>{"the report xray_f001_010_078.pdb has the name of a template file"};
       },
       {"--output_filename", "xray_f001_010_078.pdb"}},
      {"a model file named like a template of another model",
       [](RunFolder& run) {
         // The content is that of xray_f002, but the name is the one a template of xray_f001 for
         // 001 to 069 would get, and it lies in the run folder, where the templates are written.
         fs::copy_file(run.dir / "m/xray_f002.pdb", run.dir / "xray_f001_001_069.pdb");
         write_file(run.dir / "list.txt",
                    read_file(run.dir / "list.txt") + (run.dir / "xray_f001_001_069.pdb").string() + "\n");
         return std::vector<std::string>{"the model file " + (run.dir / "xray_f001_001_069.pdb").string() +
                                         " (line 4 of list.txt) has the name of a template file this run writes"};
       },
       {}},
      {"an earlier run's template that --overwrite 1 would remove, listed as a model",
       [](RunFolder& run) {
         // A complete run has to succeed first so that out/ holds real templates. The test takes
         // its snapshot after prepare, so these files count as existing and the refused second
         // run, despite --overwrite 1, must leave them all in place.
         EXPECT_EQ(run.run({"--output_dir", "out"}).exit_status, 0);
         const fs::path earlier = run.dir / "out/xray_f000_001_069.pdb";
         write_file(run.dir / "list.txt", read_file(run.dir / "list.txt") + earlier.string() + "\n");
         return std::vector<std::string>{"the earlier run's file out/xray_f000_001_069.pdb is the model file " +
                                         earlier.string() +
                                         " (line 4 of list.txt), which this run reads: it would be "
                                         "removed"};
       },
       {"--output_dir", "out", "--overwrite", "1"}},
      {"a report name that is a symbolic link",
       [](RunFolder& run) {
         // On Linux /dev/full can be opened but fails each write with "no space left", so a run
         // that followed the link would end with a different message. tree skips links, so the
         // snapshots never read the device.
         fs::create_symlink("/dev/full", run.dir / "full.out");
         return std::vector<std::string>{
             "cannot open report file full.out: it is a symbolic link, which is not written through"};
       },
       {"--output_filename", "full.out"}},
      {"a model list that cannot be opened",
       [](RunFolder&) {
         return std::vector<std::string>{"cannot open list file \"absent.txt\": No such file or directory"};
       },
       {"--path_to_models", "absent.txt"},
       {},
       "Fatal: unable to open file."},
  };
  for (const Refusal& c : cases) {
    // Puts the case's name into the failure messages, as all cases share the checks below.
    SCOPED_TRACE(c.what);
    RunFolder run;
    const std::vector<std::string> named = c.prepare(run);
    // Taken after prepare, so the fixture's own files do not count as written by the run.
    const auto before = tree(run.dir.path());
    const auto result = run.run(c.options);
    EXPECT_EQ(result.exit_status, 1);
    // ASSERT leaves the whole test at the first case that prints more or less than one line; the
    // EXPECT checks let the remaining cases go on.
    ASSERT_EQ(test_support::split_lines(result.err).size(), 1u) << result.err;
    EXPECT_TRUE(result.err.starts_with("fatal: ")) << result.err;
    for (const std::string& text : named) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    if (!c.last_out_line.empty()) {
      EXPECT_EQ(test_support::split_lines(result.out).back(), c.last_out_line);
    }

    auto after = tree(run.dir.path());
    // Names are relative to the run folder, as tree gives them. Erasing a name that is absent does
    // nothing, so this allows a file but does not demand it.
    for (const std::string& file : c.written) after.erase(file);
    EXPECT_EQ(after, before) << "files written or changed";
  }
}

// The value 4294967305 is 2^32 + 9. Cut to 32 bits it would become 9, a plausible setting, and the
// run could go ahead with a number nobody asked for. The usage text is expected on standard
// output, not on the error stream.
TEST(Refusals, OptionValuesBeyondThirtyTwoBitsGiveTheUsageText) {
  for (const char* key : {"--window_size", "--number_of_fragment", "--fragment_per_cluster"}) {
    SCOPED_TRACE(key);
    RunFolder run;
    const auto before = tree(run.dir.path());
    const auto result = run.run({key, "4294967305"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.out.find("Usage:\n  Vardelin -r @flags"), std::string::npos) << result.out;
    EXPECT_EQ(tree(run.dir.path()), before);
  }
}

// Files that the run on the odd fixture writes, read as the run on the plain
// models writes them.
TEST(Refusals, OddColumnsAndCrlfListsAreReadAsThePlainFiles) {
  RunFolder plain;
  const auto expected = plain.run({});
  // ASSERT, because the cases below have nothing to compare with when the plain run fails.
  ASSERT_EQ(expected.exit_status, 0) << expected.err;
  auto expected_files = test_support::files_in(plain.dir.path());
  // These name the model files.
  for (const char* file : {"list.txt", "summary.tsv", "templates.tsv"}) expected_files.erase(file);

  const struct {
    std::string what;
    std::function<void(RunFolder&)> prepare;
  } cases[] = {
      {"old line numbers in columns 73-80",
       [](RunFolder& run) {
         run.list_first("lines/xray_f000.pdb", with_columns_73_to_80(run.first_model(), [](int k, const std::string&) {
                          char columns[16];
                          std::snprintf(columns, sizeof columns, "1UBQ%04d", k);
                          return std::string(columns);
                        }));
       }},
      {"line numbers in columns 79-80",
       [](RunFolder& run) {
         run.list_first("charges/xray_f000.pdb",
                        with_columns_73_to_80(run.first_model(), [](int k, const std::string& line) {
                          // Columns 73-78 are kept, so the element symbol is still right and the
                          // digits stand where a charge would.
                          return line.substr(72, 6) + std::to_string(k % 100 + 10);
                        }));
       }},
      {"text that is no charge in columns 79-80",
       [](RunFolder& run) {
         run.list_first("text/xray_f000.pdb",
                        with_columns_73_to_80(run.first_model(),
                                              [](int, const std::string& line) { return line.substr(72, 6) + "xy"; }));
       }},
      {"a list with CRLF line ends",
       [](RunFolder& run) {
         std::string list = read_file(run.dir / "list.txt");
         // After the insert the line feed has moved to at + 1, so the search resumes at at + 2;
         // from at + 1 it would find the same one forever. For "a\nb\n" it inserts at 1, then
         // finds the next line feed at 4.
         for (std::size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 2))
           list.insert(at, "\r");
         write_file(run.dir / "list.txt", list);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder run;
    c.prepare(run);
    const auto result = run.run({});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Standard output has to match to the byte, which works because both runs use the same seed
    // and print nothing that depends on the folder.
    EXPECT_EQ(result.out, expected.out);
    auto files = test_support::files_in(run.dir.path());
    for (const char* file : {"list.txt", "summary.tsv", "templates.tsv"}) files.erase(file);
    EXPECT_EQ(files, expected_files);
  }
}

// Whether a file of the folder is being written under a temporary name or
// has been written as a template.
bool writing_has_begun(const fs::path& dir) {
  // Looks at the top level only, so models in a subfolder do not count. The folder must hold no
  // .pdb file at the start, or this is true before the program has done anything.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // A finished .pdb counts too, because a file may pass from its temporary name to its final one
    // between two looks.
    if (name.ends_with(".tmp") || name.ends_with(".part") || name.ends_with(".pdb")) return true;
  }
  return false;
}

std::vector<std::string> temporary_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Finished templates are not listed, since they may stay after an interruption. ".partial." is
    // searched for anywhere in the name because more text follows it.
    if (name.ends_with(".tmp") || name.ends_with(".part") || name.find(".partial.") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

// Starts program in dir, sends the signal once it has begun writing, and
// returns its wait status.
int interrupted_run(const fs::path& program, std::vector<std::string> arguments, const fs::path& dir,
                    int signal_number) {
  // arguments is the function's own copy, so the caller's vector is not changed. argv[0] is also
  // the path given to execv after chdir, so program must be absolute or resolve from dir.
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  // The pointers go into the strings of arguments, so they are taken after the insert, which may
  // move the strings. execv needs the null pointer at the end.
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // _exit ends the child without running the exit handlers or flushing the stream buffers it
    // inherited from the test process.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The caller's shell may have left SIGINT ignored for background jobs.
    signal(SIGINT, SIG_DFL);
    // Signals that are ignored stay ignored across execv, so the reset has to come before it.
    signal(SIGTERM, SIG_DFL);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // A limit for a program that never starts writing: after 120 seconds the signal is sent
  // regardless and the caller judges the status.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!writing_has_begun(dir) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, signal_number);
  int status = 0;
  // If the child ended early by itself, status describes that normal exit, and the caller's
  // WIFSIGNALED check catches it.
  waitpid(child, &status, 0);
  return status;
}

TEST(Refusals, InterruptedWritingLeavesNoTemporaryFile) {
  // Given by its source path, as this test uses a bare TempDir without the copy that RunFolder
  // makes.
  const std::string flags = "@" + (test_support::source_dir() / "examples/demo.flags").string();
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const bool tools : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (tools ? " in vardelin-tools fragments" : ""));
      TempDir dir;
      test_support::write_model_list(dir / "list.txt", test_support::source_dir() / "examples/ubq_nmr_398/models");
      std::vector<std::string> arguments = {"-r", flags, "--path_to_models", "list.txt", "--seed", "1"};
      // The tools program takes the subcommand before its options, so it goes to the front.
      if (tools) arguments.insert(arguments.begin(), "fragments");
      const int status = interrupted_run(tools ? test_support::tools_executable() : test_support::executable(),
                                         arguments, dir.path(), signal_number);
      // True only if the signal itself ended the process. A program that tidied up in a handler
      // and then called exit would fail here; it has to remove its files and still die of the
      // signal.
      ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal, status " << status;
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
      // The lock file has to go as well as the temporary files.
      EXPECT_FALSE(fs::exists(dir / ".vardelin.lock"));
    }
  }
}

// pdb is the whole content of the model file; message is what must follow the file's path in the
// fatal line.
struct EngineCase {
  std::string what;
  std::string pdb;
  std::string message;
};

TEST(Refusals, TheEnginesReadersEndWithAFatalLineNamingTheFile) {
  // A single well-formed CA record of chain A, from which the faulty ones are cut. Its columns
  // must stay exact: the chain id is at offset 21 and x takes offsets 30 to 37.
  const std::string ca = "ATOM      1  CA  ALA A   1       0.000   0.000   0.000  1.00  0.00           C\n";
  const auto with_x = [&ca](const std::string& x) { return ca.substr(0, 30) + x + ca.substr(38); };
  // The short line stops after 40 characters, inside the y field, and counts as no atom at all.
  // 1e39 fits a double but not a float, whose limit is about 3.4e38, so these readers refuse it.
  // They also say "not a finite number" for nan and asterisks, where the program's own reader says
  // "not a number".
  const std::vector<EngineCase> cases = {
      {"an empty file", "", ": no CA atom"},
      {"garbage", "\x01\x02 not a structure\n\n", ": no CA atom"},
      {"atoms of chain B only", ca.substr(0, 21) + "B" + ca.substr(22), ": no CA atom"},
      {"lines too short", ca.substr(0, 40) + "\n", ": no CA atom"},
      {"nan", with_x("     nan"), ": line 1: coordinate \"     nan\" is not a finite number"},
      {"too wide for its columns", with_x("********"), ": line 1: coordinate \"********\" is not a finite number"},
      {"beyond single precision", with_x("   1e39 "), ": line 1: coordinate \"   1e39 \" is not a finite number"},
  };
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir / "model.pdb").string();
    write_file(path, c.pdb);
    // The same faulty file is listed twice, so whichever entry is read first, the message names
    // the same path.
    write_file(dir / "structures.list", path + "\n" + path + "\n");
    // The three ways in: one structure by path, a matrix from a list file, and a matrix from a
    // vector of paths. The lambdas capture dir and path by reference, so they must run within this
    // pass of the loop.
    const std::vector<std::function<void()>> readers = {
        [&] { SimPDB pdb(path.c_str(), false); },
        [&] { DistMatrix matrix((dir / "structures.list").c_str(), 1.0f, 0); },
        [&] {
          std::map<size_t, std::vector<size_t>> clusters;
          DistMatrix matrix(std::vector<std::string>{path, path}, 1, clusters);
        },
    };
    for (const auto& read : readers) {
      // The readers end the whole process on bad input, so each runs in a child; in the test
      // process the first one would stop the remaining tests.
      const auto result = test_support::run_in_child(dir.path(), read);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(test_support::split_lines(result.err).size(), 1u) << result.err;
      // Fixes the start of the line only, with the path directly after "fatal: "; further text may
      // follow the message.
      EXPECT_TRUE(result.err.starts_with("fatal: " + path + c.message)) << result.err;
    }
  }
}

}  // namespace
