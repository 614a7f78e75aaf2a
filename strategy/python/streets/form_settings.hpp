// The saved form settings file that the host writes before a live session.
#pragma once

#include <nanobind/nanobind.h>

namespace velloran {

namespace nb = nanobind;

/// None for a zero-byte file, else the parsed JSON; through the module's os, open and json.
nb::object read_data_from_file(nb::handle file_path);

/// The pair (wait, mode) of a parsed settings object; None for an absent key.
nb::object process_data(nb::handle data);

}  // namespace velloran
