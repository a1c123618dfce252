// The version of the calculator: the one number of every front end. The
// programs print it, the page and the R package read it through their
// bindings, CMake's project takes it from this line and
// scripts/r-package.sh writes it into the R package's DESCRIPTION.
#pragma once

#define ALLELE_VERSION "1.2.0"
