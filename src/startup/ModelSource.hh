#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Where a model was read.
struct ModelSource {
  // The file as the model list names it (folder/name for a folder's file).
  std::string file;
  // Its line in the list, from 1; 0 where there is no list (a folder, files
  // given in-process).
  std::size_t line = 0;
  // The model's number in a file of several models; none in a file of one.
  std::optional<int> model_number;

  // "FILE", or "FILE (model 3)" for a model of a file of several; what does
  // not show in the path escaped.
  std::string text() const;
};
