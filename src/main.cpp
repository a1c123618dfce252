/*
 * Hands the standard streams to the dialogue.
 */
#include <iostream>

#include "dialogue.h"

int main() {
  // Must precede any input or output.
  std::ios::sync_with_stdio(false);
  return allele::run_dialogue(std::cin, std::cout);
}
