/*
 * Prints a session's component rows either as indented text or as nested JSON, rebuilding the
 * nesting from each row's depth.
 */
#include "tools/designer_tree.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane::tools {

void print_tree(const DesignerSession& session, bool json, std::ostream& out) {
  const std::vector<TreeRow> rows = session.tree();
  if (!json) {
    for (const auto& row : rows) {
      out << std::string(2 * static_cast<std::size_t>(row.depth), ' ') << (row.name.empty() ? "(unnamed)" : row.name)
          << ": " << row.class_name;
      if (row.depth > 0) out << "  Left=" << row.position.left << " Top=" << row.position.top;
      out << '\n';
    }
    return;
  }
  nlohmann::ordered_json root;
  std::vector<nlohmann::ordered_json*> open;  // the component at each depth
  for (const auto& row : rows) {
    nlohmann::ordered_json node{{"name", row.name}, {"class", row.class_name}};
    if (row.depth > 0) {
      node["left"] = row.position.left;
      node["top"] = row.position.top;
    }
    node["components"] = nlohmann::ordered_json::array();
    // Cuts the stack back to the row's ancestors, leaving its parent last. Depths 0, 1, 2, 1 put
    // the fourth row under the first. Rows must list owners before what they own. Pointers to
    // earlier siblings are dropped here, before push_back can move those nodes.
    open.resize(static_cast<std::size_t>(row.depth));
    if (open.empty()) {
      root = std::move(node);
      open.push_back(&root);
    } else {
      auto& siblings = (*open.back())["components"];
      siblings.push_back(std::move(node));
      open.push_back(&siblings.back());
    }
  }
  out << root.dump(2) << '\n';
}

}  // namespace kestrane::tools
