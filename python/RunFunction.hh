#pragma once

#include <pybind11/pybind11.h>

namespace python_module {

// Adds run(), which runs the main program's road in-process (InProcessRun),
// its exceptions (OptionError, RunError, FolderInUse, OutputRefusal) and its
// warning category (RunWarning) to the module. model_read_error is the
// module's exception for models that cannot be read.
void define_run(pybind11::module_& module, pybind11::handle model_read_error);

}  // namespace python_module
