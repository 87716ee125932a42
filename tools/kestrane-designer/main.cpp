// kestrane-designer: a command-line form designer. It edits form files
// through the registries and property editors, as an inspector does.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "host/designer_dialogs.hpp"
#include "host/designer_packages.hpp"
#include "host/designer_session.hpp"
#include "host/designer_tree.hpp"
#include "host/palette_image.hpp"
#include "platform/classes/forms.hpp"
#include "platform/packages/packages.hpp"
#include "tools/common/command_line.hpp"
#include "tools/common/file_io.hpp"

namespace {

using kestrane::tools::DesignerError;
using kestrane::tools::DesignerSession;
using kestrane::tools::exit_failed;
using kestrane::tools::InspectorRow;

// What the command line names, for whichever subcommand was chosen.
struct Options {
  std::vector<std::string> package_files;
  std::string file;
  std::string root_name = "DataModule1";
  bool as_text = false, as_binary = false;
  std::string class_name, component_name, property, value, image_path;
  bool json = false, dry_run = false;
};

// ---------------------------------------------------------------------------
// Printing

void print_json(const nlohmann::ordered_json& value) { std::cout << value.dump(2) << '\n'; }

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
  print_json(out);
}

void print_palette(bool json) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& page : vcl::GetPalette()) {
    std::vector<std::string> classes;
    for (const vcl::TClass cls : page.Classes) classes.emplace_back(cls->ClassName);
    if (json) {
      out.push_back({{"page", page.Name}, {"classes", classes}});
      continue;
    }
    std::cout << page.Name << '\n';
    for (const std::string& name : classes) std::cout << "  " << name << '\n';
  }
  if (json) print_json(out);
}

std::string attribute_list(vcl::TPropertyAttributes attributes) {
  std::string text;
  for (const std::string_view name : vcl::AttributeNames(attributes)) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return "[" + text + "]";
}

// One row as JSON, as nlohmann's dump(2) lays out an array element.
void print_json_row(const InspectorRow& row, bool first) {
  nlohmann::ordered_json attributes = nlohmann::ordered_json::array();
  for (const std::string_view name : vcl::AttributeNames(row.attributes)) attributes.push_back(name);
  const nlohmann::ordered_json out = {{"name", row.name}, {"value", row.value}, {"attributes", attributes}};
  std::string text = out.dump(2);
  // Indented one level, as inside the array.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
    text.insert(at + 1, "  ");
  std::cout << (first ? "\n  " : ",\n  ") << text;
}

// The component's inspector rows as they are read, one at a time: a stand-in
// may record hundreds of thousands. As text, in columns as wide as the
// widest name and value (a first pass measures them).
void print_rows(const DesignerSession& session, vcl::TComponent& component, bool json) {
  if (json) {
    bool first = true;
    std::cout << '[';
    session.visit_rows(component, [&](const InspectorRow& row) {
      print_json_row(row, first);
      first = false;
    });
    std::cout << (first ? "]\n" : "\n]\n");
    return;
  }
  // Widths in characters, not bytes: names beyond ASCII (UTF-8) line up too.
  const auto width_of = [](std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const auto padded = [&](std::string_view text, std::size_t width) {
    std::cout << text << std::string(width + 2 - std::min(width, width_of(text)), ' ');
  };
  std::size_t name_width = 4, value_width = 5;
  session.visit_rows(component, [&](const InspectorRow& row) {
    name_width = std::max(name_width, width_of(row.name));
    value_width = std::max(value_width, width_of(row.value));
  });
  session.visit_rows(component, [&](const InspectorRow& row) {
    padded(row.name, name_width);
    padded(row.value, value_width);
    std::cout << attribute_list(row.attributes) << '\n';
  });
}

void print_boxes(const std::vector<kestrane::tools::ShownMessageBox>& boxes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& box : boxes) {
    out.push_back({{"caption", box.caption},
                   {"text", box.text},
                   {"style",
                    {{"icon", kestrane::tools::message_box_icon(box.flags)},
                     {"buttons", kestrane::tools::message_box_buttons(box.flags)},
                     {"flags", box.flags}}}});
  }
  print_json(out);
}

// ---------------------------------------------------------------------------
// The subcommands

void add_file(CLI::App* command, Options& options, const std::string& what = "The form file") {
  command->add_option("FILE", options.file, what)->required();
}

void add_component(CLI::App* command, Options& options) {
  command
      ->add_option("COMPONENT", options.component_name,
                   "A component's name, a dotted path from the root, or for one without a name its place among its "
                   "owner's components, from 1, as tree shows it (Panel1[2])")
      ->required();
}

void add_dry_run(CLI::App* command, Options& options) {
  command->add_flag("--dry-run", options.dry_run, "Print the form as text as it would be saved; leave the file");
}

// palette, packages, bitmap: what the loaded packages bring.
void add_package_commands(CLI::App& app, Options& options) {
  auto* palette = app.add_subcommand("palette", "List the palette: pages and their components, as registered.");
  palette->add_flag("--json", options.json, "Print [{page, classes}]");
  palette->footer("Example: kestrane-designer palette");
  auto* packages = app.add_subcommand("packages", "List the loaded packages and what they declare.");
  packages->add_flag("--json", options.json, "Print [{file, description, flags, requires, contains, units, version}]");
  packages->footer("Example: kestrane-designer packages --json");

  auto* bitmap = app.add_subcommand("bitmap", "Write a palette component's image: PNG for a .png name, BMP otherwise.");
  bitmap->add_option("CLASS", options.class_name, "A class on the palette, e.g. TKestrane")->required();
  bitmap->add_option("OUT", options.image_path, "The image file to write")->required();
  bitmap->footer("Example: kestrane-designer bitmap TKestrane kestrane.png");
}

// new, drop, delete, set, edit: the commands that change a form file.
void add_editing_commands(CLI::App& app, Options& options) {
  auto* create = app.add_subcommand("new", "Write a new form file holding an empty data module.");
  add_file(create, options, "The form file to create (it must not exist)");
  auto* text_flag = create->add_flag("--text", options.as_text, "Save in the text form (the default)");
  create->add_flag("--binary", options.as_binary, "Save in the binary form")->excludes(text_flag);
  create->add_option("--root", options.root_name, "Name of the data module (default DataModule1)");
  create->footer("Example: kestrane-designer new Codes.dfm --root CodesModule");

  auto* drop = app.add_subcommand("drop", "Add a component of a palette class to the form's root and save.");
  add_file(drop, options);
  drop->add_option("CLASS", options.class_name, "A class on the palette, e.g. TKestrane")->required();
  add_dry_run(drop, options);
  drop->footer(
      "The component gets the next free name: Kestrane1, Kestrane2, ...\n"
      "Example: kestrane-designer drop Codes.dfm TKestrane");

  auto* remove = app.add_subcommand("delete", "Delete a component (and what it owns) from the form and save.");
  add_file(remove, options);
  add_component(remove, options);
  add_dry_run(remove, options);
  remove->footer("The root cannot be deleted.\nExample: kestrane-designer delete Codes.dfm Kestrane2");

  auto* set = app.add_subcommand("set", "Type a value into a row (the row's editor's SetValue), save, show the rows.");
  add_file(set, options);
  add_component(set, options);
  set->add_option("PROPERTY", options.property, "The row's property")->required();
  set->add_option("VALUE", options.value, "The text typed into the row; a date in any notation kestrane takes")
      ->required();
  set->add_flag("--json", options.json, "Print the rows as JSON");
  add_dry_run(set, options);
  set->footer(
      "A read-only row refuses (exit 1); a value that the component ignores changes nothing and is said on stderr.\n"
      "A VALUE that begins with '-' is taken as the value (set F Kestrane1 Date -inf).\n"
      "Example: kestrane-designer set Codes.dfm Kestrane1 Key 42");

  auto* edit = app.add_subcommand("edit", "Press a row's ellipsis button (the row's editor's Edit).");
  add_file(edit, options);
  add_component(edit, options);
  edit->add_option("PROPERTY", options.property, "The row's property")->required();
  edit->add_flag("--json", options.json, "Print the boxes the editor showed, unseen: [{caption, text, style}]");
  edit->footer(
      "Refused for a row without the dialog attribute, and when its box cannot be shown (exit 1).\n"
      "Example: kestrane-designer edit Codes.dfm Kestrane1 About");
}

// inspect, tree, show: the commands that only read a form file.
void add_viewing_commands(CLI::App& app, Options& options) {
  auto* inspect = app.add_subcommand("inspect", "Show the inspector's rows of a component.");
  add_file(inspect, options);
  add_component(inspect, options);
  inspect->add_flag("--json", options.json, "Print [{name, value, attributes}]");
  inspect->footer(
      "A component of a class that is not installed shows its values as the file records them, read-only: binary\n"
      "data, lists and collections by their size ({300 bytes}, (12 values), <3 items>), a string of more than 1,024\n"
      "characters or a set of more than 1,024 elements by its first 1,024 and its length ('abc'... (33554432\n"
      "characters)).\n"
      "Example: kestrane-designer inspect Codes.dfm Kestrane1 --json");

  auto* tree = app.add_subcommand("tree", "Show every component with its class and design position, as nested.");
  add_file(tree, options);
  tree->add_flag("--json", options.json, "Print {name, class, left, top, components} from the root");
  tree->footer("Example: kestrane-designer tree Codes.dfm");

  auto* show = app.add_subcommand("show", "Print the form as text, whichever form the file is in.");
  add_file(show, options);
  show->footer("Example: kestrane-designer show Codes.dfm");
}

// Prints a form on standard output as it is made, piece by piece, so that
// it is never held whole. It is made once unseen first: a form that cannot
// be written prints nothing. A failed write leaves standard output failed,
// which the program's end reports (exit status 1), as for every command.
void print_form(const kestrane::tools::ContentWriter& write_form) {
  try {
    kestrane::tools::write_file_atomically("-", write_form);
  } catch (const kestrane::tools::FileError&) {
    // Said at the end, with the reason, by finish_standard_output.
  }
}

// Saves the session, or with --dry-run prints what saving would write.
void save_or_show(DesignerSession& session, const Options& options) {
  if (options.dry_run) {
    print_form([&](vcl::ByteSink& out) { session.write_text(out); });
  } else {
    session.save();
  }
}

void run_form_command(const std::string& command, const Options& options) {
  if (command == "show") {
    print_form(kestrane::tools::form_file_text_writer(options.file));
    return;
  }
  // A command that saves holds the form's lock from before it reads the file
  // until it has replaced it, so that commands on one form take turns.
  const bool saves =
      (command == "drop" || command == "delete" || command == "set" || command == "edit") && !options.dry_run;
  // Listing a tree and showing rows only read the form.
  const bool only_reads = command == "tree" || command == "inspect";
  auto session = only_reads ? DesignerSession::open_to_read(options.file)
                            : DesignerSession::open(options.file, saves ? kestrane::tools::FormLocking::until_closed
                                                                        : kestrane::tools::FormLocking::while_saving);
  if (command == "tree") {
    kestrane::tools::print_tree(session, options.json, std::cout);
  } else if (command == "inspect") {
    vcl::TComponent& component = session.find(options.component_name);
    // A stand-in's note goes before its rows; with --json to stderr as a
    // message, so the output stays one array.
    if (const std::string note = session.inspect_note(component); !note.empty()) {
      if (options.json) {
        std::cerr << "kestrane-designer: note: " << note << '\n';
      } else {
        std::cout << note << '\n';
      }
    }
    print_rows(session, component, options.json);
  } else if (command == "drop") {
    const vcl::TComponent& added = session.drop(options.class_name);
    if (!options.dry_run) std::cout << added.Name() << '\n';
    save_or_show(session, options);
  } else if (command == "delete") {
    session.remove(session.find(options.component_name));
    save_or_show(session, options);
  } else if (command == "set") {
    vcl::TComponent& component = session.find(options.component_name);
    if (const auto ignored = session.set(component, options.property, options.value)) {
      std::cerr << "kestrane-designer: " << *ignored << '\n';
    }
    save_or_show(session, options);
    if (!options.dry_run) print_rows(session, component, options.json);
  } else if (command == "edit") {
    const kestrane::tools::MessageBoxWatch boxes(!options.json);
    session.edit(session.find(options.component_name), options.property);
    session.save();
    if (options.json) print_boxes(boxes.boxes());
  }
}

int run_command(const std::string& command, const Options& options, const char* argv0) {
  vcl::RegisterClass(&vcl::TDataModule::ClassInfo);
  kestrane::tools::DesignerPackages packages;
  for (const std::string& note : packages.load_all(options.package_files, kestrane::tools::program_path(argv0))) {
    std::cerr << "kestrane-designer: note: " << note << '\n';
  }
  if (command == "packages") {
    print_packages(options.json);
  } else if (command == "palette") {
    print_palette(options.json);
  } else if (command == "bitmap") {
    kestrane::tools::write_palette_image(packages, options.class_name, options.image_path);
  } else if (command == "new") {
    auto session = DesignerSession::create(options.file, options.root_name,
                                           options.as_binary ? vcl::TFormFormat::Binary : vcl::TFormFormat::Text,
                                           kestrane::tools::FormLocking::until_closed);
    session.save();
  } else {
    run_form_command(command, options);
  }
  return 0;
}

}  // namespace

namespace {

int run_program(int argc, char** argv) {
  CLI::App app{"kestrane-designer: edit form files through the designer's registries and property editors.",
               "kestrane-designer"};
  app.set_version_flag("--version", std::string("kestrane-designer ") + KESTRANE_VERSION);
  // Options are "--name" everywhere: CLI11 would also take "/name" on Windows,
  // and so a path such as "/tmp/x.dfm" as an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.footer(
      "Form files are saved in the form they were read in; a failed command leaves the file as it was.\n"
      "Exit status: 0 success, 1 a failed command, 2 bad usage. A VALUE that begins with '-' is taken as the value;\n"
      "after '--' every argument is a positional value.\n"
      "Example: kestrane-designer new Codes.dfm && kestrane-designer drop Codes.dfm TKestrane");
  Options options;
  app.add_option("--package", options.package_files,
                 "A package module to load (repeatable); by default the Mirovale module beside the program");
  add_package_commands(app, options);
  add_editing_commands(app, options);
  add_viewing_commands(app, options);
  kestrane::tools::add_help_command(app, "set");

  if (const auto done = kestrane::tools::parse_command_line(app, argc, argv)) return *done;

  try {
    return run_command(app.get_subcommands().front()->get_name(), options, argv[0]);
  } catch (const DesignerError& e) {
    std::cerr << "kestrane-designer: " << e.what() << '\n';
  } catch (const vcl::EPackageError& e) {
    std::cerr << "kestrane-designer: " << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "kestrane-designer: " << e.what() << '\n';
  }
  return exit_failed;
}

}  // namespace

// A failed write to standard output fails the job, whatever the command.
int main(int argc, char** argv) {
  return kestrane::tools::finish_standard_output("kestrane-designer", run_program(argc, argv));
}
