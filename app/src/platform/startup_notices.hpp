#pragma once
// What the program repaired or set aside on its own (a damaged store copied
// aside, a settings file that could not be read, a stored row read with
// U+FFFD): kept until the page takes them, so the user is told once.

#include <string>
#include <vector>

namespace quarrow {

// Adds one notice; the same text twice is kept once.
void add_startup_notice(std::string text);

// The notices so far, oldest first; they are then gone.
std::vector<std::string> take_startup_notices();

}  // namespace quarrow
