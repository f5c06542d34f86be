#pragma once
// The worker thread of one chat turn: runs the CLI's runtime to the end,
// records the turn in the conversation memory and the task kernel, closes the
// assistant message with the final chunk, unregisters the turn and pushes the
// application state. One procedure for every CLI; what differs per CLI lives
// in its row of runtimes/cli_driver.hpp.

#include <stop_token>

#include "turns/chat_turn_job.hpp"

namespace quarrow::turns {

// A stop request (the program ending) interrupts the turn like the user's stop.
void chat_turn_worker(std::stop_token stop, ChatTurnJob job);

}  // namespace quarrow::turns
