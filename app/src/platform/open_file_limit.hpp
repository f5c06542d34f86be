#pragma once
// How many descriptors the program may hold open.

#include <cstddef>

namespace quarrow {

// Desktops start programs with a soft limit of 1024 descriptors and a far higher
// hard one: every terminal, child pipe, watched file and page connection takes
// one, so the program raises its soft limit to the hard one. Called first thing
// in main; gives the limit in force afterwards.
std::size_t raise_open_file_limit();

// The soft limit in force now.
std::size_t open_file_limit();

// In a child between its start and its exec: puts back the soft limit the
// program was started with, since programs written for 1024 (select(), loops
// closing every possible descriptor) break or crawl under a high one.
// Async-signal-safe.
void restore_started_open_file_limit();

}  // namespace quarrow
