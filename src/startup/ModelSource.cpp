/*
 * Puts a model's origin into words, its number only when set.
 */
#include "startup/ModelSource.hh"

#include "startup/ModelList.hh"

std::string ModelSource::text() const {
  return shown_path(file) + (model_number ? " (model " + std::to_string(*model_number) + ")" : "");
}
