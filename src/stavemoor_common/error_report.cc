/*
 * Renders an error chain as text: the outermost message, then no causes, one plain cause or a
 * numbered list.
 */
#include "stavemoor/common/error_report.h"

#include "stavemoor/common/text.h"

namespace stavemoor {

std::string format_error_report(const Error& error) {
  const std::vector<std::string>& chain = error.chain();
  std::string out = "Error: " + chain.front() + "\n";
  if (chain.size() == 2) {
    out += "\nCaused by:\n    ";
    append_indented(out, chain[1], "    ");
    out += "\n";
  } else if (chain.size() > 2) {
    out += "\nCaused by:\n";
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const std::string number = std::to_string(i - 1);
      // Pads the number to five columns; with ": " that makes seven, the indent of continuation
      // lines.
      out.append(number.size() < 5 ? 5 - number.size() : 0, ' ');
      out += number + ": ";
      append_indented(out, chain[i], "       ");
      out += "\n";
    }
  }
  return out;
}

}  // namespace stavemoor
