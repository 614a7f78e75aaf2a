#include "add_code_after_line.hpp"

#include "names.hpp"

namespace installer {

namespace {

// Tries to create a fresh temporary file this many times before giving up
// (the same bound as the standard library's own temporary files).
constexpr int kTempAttempts = 10000;

bool truthy(nb::handle value) {
  int result = PyObject_IsTrue(value.ptr());
  if (result < 0) nb::raise_python_error();
  return result != 0;
}

// `needle in haystack`, with the haystack's own containment rules.
bool contains(nb::handle haystack, nb::handle needle) {
  int result = PySequence_Contains(haystack.ptr(), needle.ptr());
  if (result < 0) nb::raise_python_error();
  return result != 0;
}

// Closes a file while another error is already on its way out; that error is the
// one the caller must see, so a failure of the close itself is dropped.
void close_quietly(nb::handle file) noexcept {
  try {
    file.attr("close")();
  } catch (const std::exception&) {
  }
}

// Removes a leftover temporary file; see close_quietly for why failures are dropped.
// The file may already carry a read-only page's permission bits, which on Windows
// would refuse the removal, so it is made writable first.
void remove_quietly(nb::handle path) noexcept {
  try {
    nb::module_ os = nb::module_::import_("os");
    try {
      os.attr("chmod")(path, 0600);
    } catch (const std::exception&) {
    }
    os.attr("remove")(path);
  } catch (const std::exception&) {
  }
}

// Every line of the file, each with its line feed (the last one may lack it):
// the platform's default encoding, CR LF, CR and LF all read as one line feed.
nb::object read_lines(nb::handle path) {
  nb::object file = global("open")(path, "r");
  nb::object lines;
  try {
    lines = file.attr("readlines")();
  } catch (...) {
    close_quietly(file);
    throw;
  }
  file.attr("close")();
  return lines;
}

// True when a line of the file, without surrounding white space, is the code itself.
bool already_present(nb::handle lines, nb::handle code_to_add) {
  nb::object code = code_to_add.attr("strip")();
  for (nb::handle line : lines) {
    if (line.attr("strip")().equal(code)) return true;
  }
  return false;
}

// Opens a new, uniquely named temporary file for writing next to `target`, as text
// in the platform's default encoding and line breaks. Exclusive creation never
// touches a file that exists already. Returns (path, file).
std::pair<nb::object, nb::object> open_temporary_beside(nb::handle target) {
  nb::module_ os = nb::module_::import_("os");
  nb::object path = os.attr("path");
  nb::object folder = path.attr("dirname")(target);
  nb::object name = path.attr("basename")(target);
  for (int attempt = 1;; ++attempt) {
    nb::object temp_name = nb::str(".{}.{}.tmp").format(name, os.attr("urandom")(6).attr("hex")());
    nb::object temp_path = path.attr("join")(folder, temp_name);
    try {
      return {temp_path, global("open")(temp_path, "x")};
    } catch (nb::python_error& error) {
      if (!error.matches(PyExc_FileExistsError) || attempt >= kTempAttempts) throw;
    }
  }
}

// Replaces the file at `target` by one holding `lines`, written one after the other.
// The lines go to a temporary file in the same folder that then takes the page's
// place in one step, with the page's permission bits: a failure on the way leaves
// the page as it was and removes the temporary file.
void rewrite(nb::handle target, nb::handle lines) {
  nb::module_ os = nb::module_::import_("os");
  auto [temp_path, file] = open_temporary_beside(target);
  try {
    file.attr("writelines")(lines);
    file.attr("flush")();
    os.attr("fsync")(file.attr("fileno")());
    file.attr("close")();
    nb::module_::import_("shutil").attr("copymode")(target, temp_path);
    os.attr("replace")(temp_path, target);
  } catch (...) {
    close_quietly(file);
    remove_quietly(temp_path);
    throw;
  }
}

void insert_after_target(nb::handle file_path, nb::handle code_to_add, nb::handle target_line) {
  nb::module_ os = nb::module_::import_("os");
  // Text or bytes or a path object; the temporary file's name is built from it.
  nb::object path = os.attr("fsdecode")(file_path);
  nb::object lines = read_lines(path);

  // Importing the installer again in a later process must not add a second copy.
  if (already_present(lines, code_to_add)) {
    global("print")("Code already present in file. Code not added.");
    return;
  }

  nb::list new_lines;
  bool found = false;
  for (nb::handle line : lines) {
    if (!found && contains(line, target_line)) {
      // The code brings its own line breaks: the target line gives up its own.
      new_lines.append(truthy(line.attr("endswith")("\n")) ? line.attr("rstrip")("\n")
                                                           : nb::borrow(line));
      new_lines.append(code_to_add);
      found = true;
    } else {
      new_lines.append(line);
    }
  }
  if (!found) {
    global("print")(
        nb::str("Target line '{}' not found in file. Code not added.").format(target_line));
    return;
  }
  // A link keeps pointing at the page: the file it leads to is the one replaced.
  rewrite(os.attr("path").attr("realpath")(path), new_lines);
}

}  // namespace

void add_code_after_line(nb::handle file_path, nb::handle code_to_add, nb::handle target_line) {
  try {
    insert_after_target(file_path, code_to_add, target_line);
  } catch (nb::python_error& error) {
    // Ordinary errors are reported and swallowed, so that importing the installer
    // always succeeds; KeyboardInterrupt and SystemExit go on to the caller.
    if (!error.matches(PyExc_Exception)) throw;
    global("print")(nb::str("An error occurred: {}").format(error.value()));
  }
}

}  // namespace installer
