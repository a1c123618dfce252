// Console dialogue: the banner, the prompts and messages, the marker and end
// questions and the result lines, over the readers of readers.h.
#pragma once

#include <iosfwd>

namespace allele {

// Runs the whole dialogue on the given streams until the user answers "e" or
// input ends. Output is flushed before every read of input and before
// returning, so it appears in the order it is written. A failure to write
// does not stop the dialogue, but the exit status returned is then 1
// instead of 0.
[[nodiscard]] int run_dialogue(std::istream& in, std::ostream& out);

}  // namespace allele
