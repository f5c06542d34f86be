#include "shell/quit_deadline.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/instance_lock.hpp"

namespace quarrow::shell {

void arm_quit_deadline(std::chrono::milliseconds limit, std::function<void()> leave) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  auto until = std::chrono::steady_clock::now() + limit;
  try {
    // Detached on purpose: it must outlive whatever the orderly stop is stuck on.
    std::thread([until, leave = std::move(leave)] {
      std::this_thread::sleep_until(until);
      if (leave) leave();
      std::cout.flush();
      std::cerr << "quarrow: the stop took too long; leaving what still runs\n";
      std::fflush(nullptr);
      // What still runs may be held by the kernel past this exit (a call into a dead mount):
      // the data folder is not held with it.
      give_back_folder_lock();
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the orderly stop is all there is.
  }
}

}  // namespace quarrow::shell
