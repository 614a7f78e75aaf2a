// Inserting a block of text into a text file after the first line that holds a target.
#pragma once

#include <nanobind/nanobind.h>

namespace installer {

namespace nb = nanobind;

/// Inserts `code_to_add` after the first line of the text file `file_path` that
/// contains `target_line`, unless a line of the file already is that code (compared
/// without surrounding white space). Anything but a regular file is refused. The file
/// is read in the platform's default encoding with universal line breaks and rewritten
/// through a temporary file in the same folder (in place where the folder refuses new
/// files), with the platform's line breaks. Reports by printing; ordinary errors
/// are printed as "An error occurred: <message>", interrupts and exits propagate.
void add_code_after_line(nb::handle file_path, nb::handle code_to_add, nb::handle target_line);

}  // namespace installer
