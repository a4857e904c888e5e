#pragma once

#include <stdexcept>

// A list file that cannot be opened or read; the text names it and the reason.
class ListFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A model file of the list that cannot be read or used; the text names the
// file and the reason.
class ModelReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
