#include <iostream>

#include "sample_table.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const int status = allele::table::run(argc, argv, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? status : 1;  // results that could not be written are a failure
}
