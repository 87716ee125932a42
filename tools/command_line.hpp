// Command-line parsing shared by the programs.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

namespace kestrane::tools {

// Exit status for bad usage.
inline constexpr int exit_usage = 2;

// Parses the command line. Returns the exit status when the program is done
// already: 0 after --help or --version, exit_usage (with the message on
// stderr) for bad usage; nothing when the program goes on.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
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
  return std::nullopt;
}

}  // namespace kestrane::tools
