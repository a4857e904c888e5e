#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

// A file the run would write or remove that it reads; the text names both.
class InputOverwrite : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The names of the template files a run may write: MODEL_SUFFIX.pdb in one
// folder, for every model name (with the prefix of stretched templates,
// "Fmodel") and every position's suffix, or, for a run that finds its
// positions only while it goes on, any suffix of the template pattern
// (NNN_NNN).
class TemplateNames {
public:
  TemplateNames(std::filesystem::path folder, std::set<std::string> models,
                std::optional<std::set<std::string>> suffixes);

  // Whether file is in the template folder (under any name of it) and
  // named like one of the templates.
  bool contains(const std::filesystem::path& file) const;

private:
  std::filesystem::path folder_;
  std::optional<std::pair<dev_t, ino_t>> folder_identity_;
  std::set<std::string> models_;
  std::optional<std::set<std::string>> suffixes_;
};

// The files a run reads (models, model list, flags file, native), told by
// their identity on disk, so that no name, link or relative path of one is
// written.
class RunInputs {
public:
  // An input that cannot be looked at is not recorded: the run reads it, or
  // fails reading it, later. description names it in messages ("the model
  // list list.txt").
  void add(const std::filesystem::path& path, const std::string& description);

  // Raises InputOverwrite when file is one of the inputs; what names file
  // ("the report"), fate what would become of it ("overwritten", "removed").
  void check_not(const std::filesystem::path& file, const std::string& what, const std::string& fate) const;
  // Raises InputOverwrite when an input, as the run names it or where a link
  // leads, has the name of a template the run may write.
  void check_templates(const TemplateNames& templates) const;

private:
  struct Input {
    std::filesystem::path path;
    std::string description;
  };
  std::map<std::pair<dev_t, ino_t>, Input> inputs_;
};
