// kestrane-designer: a command-line form designer. It edits form files
// through the registries and property editors, as an inspector does.
#include <CLI/CLI.hpp>

#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "designer/register.hpp"
#include "platform/forms.hpp"
#include "tools/designer_session.hpp"

namespace {

using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;
using kestrane::tools::InspectorRow;

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// What a designer does once its packages are loaded: each package's Register.
void register_packages() {
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  kestrane::Register();
}

void print_palette() {
  for (const auto& page : vcl::GetPalette()) {
    std::cout << page.Name << '\n';
    for (const vcl::TClass cls : page.Classes) std::cout << "  " << cls->ClassName << '\n';
  }
}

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

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return exit_usage;
  }

  try {
    register_packages();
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
      print_rows(session.inspect(session.find(component_name)), json);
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
  } catch (const std::exception& e) {
    std::cerr << "kestrane-designer: error: " << e.what() << '\n';
    return exit_failed;
  }
}
