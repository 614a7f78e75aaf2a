#include "add_code_after_line.hpp"

#include <tuple>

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

// Only a regular file is a page. Opening a FIFO for reading waits for a writer, a
// device may never end, and either would be replaced by a regular file on the
// rewrite. The test follows a symbolic link, as the rewrite does; a path that does
// not exist is left to open(), which reports it in its own words.
void require_regular_file(nb::handle path) {
  nb::object os_path = nb::module_::import_("os").attr("path");
  if (truthy(os_path.attr("exists")(path)) && !truthy(os_path.attr("isfile")(path))) {
    PyErr_Format(PyExc_OSError, "not a regular file: %R", path.ptr());
    nb::raise_python_error();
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

// Writes `data` back over the file at `target` after a failed rewrite in place; see
// close_quietly for why failures are dropped.
void put_back_quietly(nb::handle target, nb::handle data) noexcept {
  try {
    nb::object file = global("open")(target, "wb");
    try {
      file.attr("write")(data);
    } catch (...) {
      close_quietly(file);
      return;
    }
    file.attr("close")();
  } catch (const std::exception&) {
  }
}

// Rewrites the file at `target` itself: opening it for writing empties it, so its
// bytes are kept first and written back should the rewrite fail half-way.
void rewrite_in_place(nb::handle target, nb::handle lines) {
  nb::module_ os = nb::module_::import_("os");
  nb::object original = global("open")(target, "rb");
  nb::object data;
  try {
    data = original.attr("read")();
  } catch (...) {
    close_quietly(original);
    throw;
  }
  original.attr("close")();

  nb::object file = global("open")(target, "w");
  try {
    file.attr("writelines")(lines);
    file.attr("flush")();
    os.attr("fsync")(file.attr("fileno")());
  } catch (...) {
    close_quietly(file);
    put_back_quietly(target, data);
    throw;
  }
  file.attr("close")();
}

// True when the file at `target` has hard links besides this name.
bool has_other_names(nb::handle target) {
  nb::object links = nb::module_::import_("os").attr("stat")(target).attr("st_nlink");
  int result = PyObject_RichCompareBool(links.ptr(), nb::int_(1).ptr(), Py_GT);
  if (result < 0) nb::raise_python_error();
  return result != 0;
}

// Replaces the file at `target` by one holding `lines`, written one after the other.
// The lines go to a temporary file in the same folder that then takes the page's
// place in one step, with the page's permission bits: a failure on the way leaves
// the page as it was and removes the temporary file.
//
// A page with further hard links loses them: the other names keep the old text.
// Hard links to a page are mostly made by package caches and backup snapshots,
// whose copies must not change with this one; a page meant to be shared is a
// symbolic link, which is followed.
//
// A folder that refuses new files (while the page is writable) gets the page
// rewritten in place instead, so the strategy is still installed; not when the page
// has other names, which a rewrite in place would change too. Only a refusal leads
// there: a folder out of space would likely fail the page half-way too.
void rewrite(nb::handle target, nb::handle lines) {
  nb::module_ os = nb::module_::import_("os");
  nb::object temp_path, file;
  try {
    std::tie(temp_path, file) = open_temporary_beside(target);
  } catch (nb::python_error& error) {
    if (!error.matches(PyExc_PermissionError) || has_other_names(target)) throw;
    rewrite_in_place(target, lines);
    return;
  }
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
  require_regular_file(path);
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
