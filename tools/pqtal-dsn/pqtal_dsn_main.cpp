// pqtal-dsn: see dsn_tool.h.

#include <iostream>
#include <string>
#include <vector>

#include "tools/pqtal-dsn/dsn_tool.h"

int main(int argc, char** argv) {
  return pqtal::dsn_tool::Run(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
