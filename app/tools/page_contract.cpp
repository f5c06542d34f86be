// page-contract: reads what `quarrow-invoke --describe` prints on standard
// input and writes the page's contract.gen.ts to standard output.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "records/record_kit.hpp"
#include "shell/page_contract.hpp"

int main() {
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto contract = quarrow::records::parse_json_text(text);
  if (!contract) {
    std::fprintf(stderr, "page-contract: standard input is no command description: %s\n",
                 contract.error().c_str());
    return 1;
  }
  try {
    std::cout << quarrow::shell::page_contract_typescript(*contract);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page-contract: %s\n", e.what());
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}
