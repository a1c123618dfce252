// allele-sample-size: the interactive calculator on the standard streams.
#include <iostream>

#include "console/dialogue.h"

int main() {
  std::ios::sync_with_stdio(false);
  return allele::run_dialogue(std::cin, std::cout);
}
