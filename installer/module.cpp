// The Add_strategy_Velloran module: importing it registers the Velloran strategy
// in the host's strategy drop-down, in the page index.html beside the host.
#include <nanobind/nanobind.h>

#include <string>

#include "add_code_after_line.hpp"
#include "module_init.hpp"
#include "names.hpp"

namespace nb = nanobind;
using namespace nb::literals;

// nanobind initialises the module in its exec slot, which runs after the import
// system has set __file__, so the module can find its own folder here.
INSTALLER_MODULE(Add_strategy_Velloran, m) {
  installer::bind_namespace(m);

  nb::module_ os = nb::module_::import_("os");
  m.attr("os") = os;
  nb::module_ sys = nb::module_::import_("sys");
  m.attr("sys") = sys;

  m.def("add_code_after_line", &installer::add_code_after_line, "file_path"_a.none(),
        "code_to_add"_a.none(), "target_line"_a.none(),
        "Inserts code_to_add after the first line of the text file file_path that contains "
        "target_line, unless the file already holds that code; reports by printing.");

  const std::string option = "<option value=\"Velloran\">Velloran</option>";
  m.attr("code1") = nb::str(("\n" + std::string(48, ' ') + option + "\n").c_str());

  // A one-file bundle of the host unpacks itself, page included, into sys._MEIPASS;
  // otherwise the page sits beside this module.
  if (nb::hasattr(sys, "_MEIPASS")) {
    m.attr("base_path") = sys.attr("_MEIPASS");
  } else {
    m.attr("base_path") =
        os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(m.attr("__file__")));
  }
  m.attr("file_path_html") = os.attr("path").attr("join")(m.attr("base_path"), "index.html");

  // The blank after </option> belongs to the target, as the host's page writes it.
  installer::global("add_code_after_line")(
      installer::global("file_path_html"), installer::global("code1"),
      "<option value=\"Grand Meridian\">Grand Meridian</option> ");
}
