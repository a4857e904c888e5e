/*
 * Keeps a run from overwriting or removing the files it reads. A file is known by its device and
 * inode numbers with links followed, so different spellings of one path give the same key. add
 * fills the map that both checks consult, so the inputs must be added first. check_not compares an
 * existing file by identity, while check_templates goes by folder and name, because the templates
 * may not exist yet.
 */
#include "output/RunInputs.hh"

#include <sys/stat.h>

#include <system_error>

#include "output/OutputFolder.hh"

namespace fs = std::filesystem;

namespace {

std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::make_pair(status.st_dev, status.st_ino);
}

}  // namespace

// The identity is taken from folder_, after an empty path has become ".", so folder_ must stay
// declared before it. The folder has to exist by now, or contains answers false for every file.
TemplateNames::TemplateNames(fs::path folder, std::set<std::string> models,
                             std::optional<std::set<std::string>> suffixes)
    : folder_(folder.empty() ? fs::path(".") : std::move(folder)),
      folder_identity_(identity(folder_)),
      models_(std::move(models)),
      suffixes_(std::move(suffixes)) {}

bool TemplateNames::contains(const fs::path& file) const {
  const std::string name = file.filename().string();
  const std::string extension = ".pdb";
  if (name.size() <= extension.size() || !name.ends_with(extension)) return false;
  const std::string stem = name.substr(0, name.size() - extension.size());
  // MODEL_FIRST_LAST: the suffix is the part after the second last '_'.
  const auto last = stem.rfind('_');
  // An underscore at 0 is turned away here, as last - 1 below would wrap round.
  if (last == std::string::npos || last == 0) return false;
  // my_model_012_105 splits at 8 into my_model and 012_105, so a model name may itself hold
  // underscores.
  const auto first = stem.rfind('_', last - 1);
  if (first == std::string::npos) return false;
  const bool suffix_written =
      suffixes_ ? suffixes_->count(stem.substr(first + 1)) > 0 : OutputFolder::template_named(name);
  if (!suffix_written || !models_.count(stem.substr(0, first))) return false;
  const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // The first test is needed because two missing identities would compare equal.
  return folder_identity_ && folder_identity_ == identity(parent);
}

void RunInputs::add(const fs::path& path, const std::string& description) {
  // emplace keeps the first entry, so a file added twice goes by its first description.
  if (const auto key = identity(path)) inputs_.emplace(*key, Input{path, description});
}

void RunInputs::check_not(const fs::path& file, const std::string& what, const std::string& fate) const {
  const auto key = identity(file);
  // A file that does not exist yet cannot be an input.
  if (!key) return;
  const auto input = inputs_.find(*key);
  if (input == inputs_.end()) return;
  throw InputOverwrite(what + " " + file.string() + " is " + input->second.description +
                       ", which this run reads: it would be " + fate + "; choose another name or folder");
}

void RunInputs::check_templates(const TemplateNames& templates) const {
  for (const auto& [key, input] : inputs_) {
    std::error_code error;
    const fs::path target = fs::canonical(input.path, error);
    if (templates.contains(input.path) || (!error && templates.contains(target)))
      throw InputOverwrite(input.description +
                           " has the name of a template file this run writes: it would be overwritten; choose another "
                           "--output_dir");
  }
}
