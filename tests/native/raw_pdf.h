#pragma once

// A PDF written object by object with a classic cross-reference table, so a
// test can make any tree, damaged ones included.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlane::testing_support {

// Object n is bodies[n - 1]; a stream body is "<< dict >>" followed by its
// data after a '|'. `trailer_extra` goes into the trailer as written.
inline std::string raw_pdf(const std::vector<std::string>& bodies, const std::string& trailer_extra = "") {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n";
    const auto bar = bodies[i].find('|');
    if (bar == std::string::npos) {
      out += bodies[i];
    } else {
      const std::string data = bodies[i].substr(bar + 1);
      std::string dict = bodies[i].substr(0, bar);
      dict.insert(dict.rfind(">>"), " /Length " + std::to_string(data.size()) + " ");
      out += dict + "\nstream\n" + data + "\nendstream";
    }
    out += "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace vorlane::testing_support
