// kestrane-designer: a command-line form designer. It edits form files
// through the registries and property editors, as an inspector does.
#include <CLI/CLI.hpp>

#include "tools/command_line.hpp"

#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include <fstream>

#include "platform/classes/forms.hpp"
#include "platform/packages/packages.hpp"
#include "tools/designer_packages.hpp"
#include "tools/file_io.hpp"
#include "tools/designer_session.hpp"

namespace {

using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;
using kestrane::tools::InspectorRow;

constexpr int exit_failed = 1;

void print_packages(bool json) {
  const std::vector<vcl::TPackageDescription> packages = vcl::LoadedPackages();
  if (!json) {
    std::cout << kestrane::tools::packages_report(packages);
    return;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const vcl::TPackageDescription& package : packages) {
    std::vector<std::string> contains;
    for (const vcl::TPackageUnit& unit : package.Info.Contains) contains.push_back(unit.Name);
    out.push_back({{"file", package.FileName},
                   {"description", package.Description},
                   {"flags", kestrane::tools::package_flag_names(package.Info.Flags)},
                   {"requires", package.Info.Requires},
                   {"contains", contains},
                   {"units", package.UnitNames},
                   {"version", kestrane::tools::package_version_text(package)}});
  }
  std::cout << out.dump(2) << '\n';
}

// Writes the palette image of a class as a .bmp file.
void write_bitmap(const kestrane::tools::DesignerPackages& packages, const std::string& class_name,
                  const std::string& path) {
  const std::string file = kestrane::tools::palette_bitmap_file(packages, class_name);
  try {
    kestrane::tools::write_file_atomically(path, file);
  } catch (const std::exception& e) {
    throw DesignerError(path + ": " + e.what());
  }
}

void print_palette() {
  for (const auto& page : vcl::GetPalette()) {
    std::cout << page.Name << '\n';
    for (const vcl::TClass cls : page.Classes) std::cout << "  " << cls->ClassName << '\n';
  }
}

// Joins the names with a comma and a space inside brackets; a row with no attributes gives [].
std::string attribute_list(vcl::TPropertyAttributes attributes) {
  std::string text;
  for (const std::string_view name : vcl::AttributeNames(attributes)) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return "[" + text + "]";
}

void print_rows(const std::vector<InspectorRow>& rows, bool json) {
  if (json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const InspectorRow& row : rows) {
      nlohmann::ordered_json attributes = nlohmann::ordered_json::array();
      for (const std::string_view name : vcl::AttributeNames(row.attributes)) attributes.push_back(name);
      out.push_back({{"name", row.name}, {"value", row.value}, {"attributes", attributes}});
    }
    std::cout << out.dump(2) << '\n';
    return;
  }
  std::size_t name_width = 4, value_width = 5;
  for (const InspectorRow& row : rows) {
    name_width = std::max(name_width, row.name.size());
    value_width = std::max(value_width, row.value.size());
  }
  for (const InspectorRow& row : rows) {
    std::cout << std::left << std::setw(static_cast<int>(name_width) + 2) << row.name
              << std::setw(static_cast<int>(value_width) + 2) << row.value << attribute_list(row.attributes) << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kestrane-designer: edit form files through the designer's registries and property editors.",
               "kestrane-designer"};
  app.set_version_flag("--version", std::string("kestrane-designer ") + KESTRANE_VERSION);
  // Options are "--name" everywhere: CLI11 would also take "/name" on Windows,
  // and so a path such as "/tmp/x.dfm" as an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(
      "Form files are saved in the form they were read in; a failed command leaves the file as it was.\n"
      "Exit status: 0 success, 1 a failed command, 2 bad usage.\n"
      "Example: kestrane-designer new Codes.dfm && kestrane-designer drop Codes.dfm TKestrane");

  std::vector<std::string> package_files;
  app.add_option("--package", package_files,
                 "A package module to load (repeatable); by default the Mirovale module beside the program");

  auto* palette = app.add_subcommand("palette", "List the palette: pages and their components, as registered.");
  palette->footer("Example: kestrane-designer palette");

  std::string file;
  std::string root_name = "DataModule1";
  bool as_text = false, as_binary = false;
  auto* create = app.add_subcommand("new", "Write a new form file holding an empty data module.");
  create->add_option("FILE", file, "The form file to create (it must not exist)")->required();
  auto* text_flag = create->add_flag("--text", as_text, "Save in the text form (the default)");
  create->add_flag("--binary", as_binary, "Save in the binary form")->excludes(text_flag);
  create->add_option("--root", root_name, "Name of the data module (default DataModule1)");
  create->footer("Example: kestrane-designer new Codes.dfm --root CodesModule");

  std::string class_name;
  auto* drop = app.add_subcommand("drop", "Add a component of a palette class to the form's root and save.");
  drop->add_option("FILE", file, "The form file")->required();
  drop->add_option("CLASS", class_name, "A class on the palette, e.g. TKestrane")->required();
  drop->footer("The component gets the next free name: Kestrane1, Kestrane2, ...\n"
               "Example: kestrane-designer drop Codes.dfm TKestrane");

  std::string component_name;
  bool json = false;
  auto* inspect = app.add_subcommand("inspect", "Show the inspector's rows of a component.");
  inspect->add_option("FILE", file, "The form file")->required();
  inspect->add_option("COMPONENT", component_name, "A component's name, or a dotted path from the root")->required();
  inspect->add_flag("--json", json, "Print [{name, value, attributes}]");
  inspect->footer("Example: kestrane-designer inspect Codes.dfm Kestrane1 --json");

  std::string property, value;
  auto* set = app.add_subcommand("set", "Type a value into a row (the row's editor's SetValue), save, show the rows.");
  set->add_option("FILE", file, "The form file")->required();
  set->add_option("COMPONENT", component_name, "A component's name, or a dotted path from the root")->required();
  set->add_option("PROPERTY", property, "The row's property")->required();
  set->add_option("VALUE", value, "The text typed into the row")->required();
  set->add_flag("--json", json, "Print the rows as JSON");
  set->footer("A read-only row refuses (exit 1); a value that the setter ignores changes nothing.\n"
              "Example: kestrane-designer set Codes.dfm Kestrane1 Key 42");

  auto* edit = app.add_subcommand("edit", "Press a row's ellipsis button (the row's editor's Edit).");
  edit->add_option("FILE", file, "The form file")->required();
  edit->add_option("COMPONENT", component_name, "A component's name, or a dotted path from the root")->required();
  edit->add_option("PROPERTY", property, "The row's property")->required();
  edit->footer("Refused for a row without the dialog attribute.\n"
               "Example: kestrane-designer edit Codes.dfm Kestrane1 About");

  auto* packages_command = app.add_subcommand("packages", "List the loaded packages and what they declare.");
  packages_command->add_flag("--json", json,
                             "Print [{file, description, flags, requires, contains, units, version}]");
  packages_command->footer("Example: kestrane-designer packages --json");

  std::string bitmap_path;
  auto* bitmap = app.add_subcommand("bitmap", "Write a palette component's image as a .bmp file.");
  bitmap->add_option("CLASS", class_name, "A class on the palette, e.g. TKestrane")->required();
  bitmap->add_option("OUT", bitmap_path, "The .bmp file to write")->required();
  bitmap->footer("Example: kestrane-designer bitmap TKestrane kestrane.bmp");

  kestrane::tools::add_help_command(app, "set");

  if (const auto done = kestrane::tools::parse_command_line(app, argc, argv)) return *done;

  try {
    vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
    kestrane::tools::DesignerPackages packages;
    packages.load_all(package_files, kestrane::tools::program_path(argv[0]));
    if (*packages_command) {
      print_packages(json);
      return 0;
    }
    if (*bitmap) {
      write_bitmap(packages, class_name, bitmap_path);
      return 0;
    }
    if (*palette) {
      print_palette();
      return 0;
    }
    if (*create) {
      auto session = DesignerSession::create(file, root_name,
                                             as_binary ? vcl::TFormFormat::Binary : vcl::TFormFormat::Text);
      session.save();
      return 0;
    }
    auto session = DesignerSession::open(file);
    if (*drop) {
      const vcl::TComponent& added = session.drop(class_name);
      session.save();
      std::cout << added.Name() << '\n';
    } else if (*inspect) {
      vcl::TComponent& component = session.find(component_name);
      // A stand-in's note goes before its rows; with --json to stderr, so the output stays one array.
      if (const std::string note = session.inspect_note(component); !note.empty()) {
        (json ? std::cerr : std::cout) << note << '\n';
      }
      print_rows(session.inspect(component), json);
    } else if (*set) {
      vcl::TComponent& component = session.find(component_name);
      session.set(component, property, value);
      session.save();
      print_rows(session.inspect(component), json);
    } else if (*edit) {
      session.edit(session.find(component_name), property);
      session.save();
    }
    return 0;
  } catch (const DesignerError& e) {
    std::cerr << "kestrane-designer: " << e.what() << '\n';
    return exit_failed;
  } catch (const vcl::EPackageError& e) {
    std::cerr << "kestrane-designer: " << e.what() << '\n';
    return exit_failed;
  } catch (const std::exception& e) {
    std::cerr << "kestrane-designer: error: " << e.what() << '\n';
    return exit_failed;
  }
}
