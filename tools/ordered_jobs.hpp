// Work split into numbered parts, done on several threads, taken in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <future>
#include <thread>

namespace kestrane::tools {

// The threads that --jobs N asks for: N, or one per processor core for 0.
inline unsigned job_threads(unsigned jobs) {
  return jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
}

// Calls take(make(i)) for each part i from 0 to parts - 1, in that order, on
// the calling thread; make runs on up to `jobs` threads at once (on the
// calling thread when jobs is 1), with at most two parts per thread made and
// not yet taken, so that memory stays flat. An exception from make reaches
// the caller when its part's turn comes; the parts already started finish.
template <class Make, class Take>
void in_order(std::size_t parts, unsigned jobs, const Make& make, const Take& take) {
  if (jobs <= 1) {
    for (std::size_t i = 0; i < parts; ++i) take(make(i));
    return;
  }
  using Part = decltype(make(std::size_t{0}));
  std::deque<std::future<Part>> started;
  std::size_t next = 0;
  while (next < parts || !started.empty()) {
    while (next < parts && started.size() < 2 * static_cast<std::size_t>(jobs)) {
      started.push_back(std::async(std::launch::async, [&make, i = next] { return make(i); }));
      ++next;
    }
    Part part = started.front().get();
    started.pop_front();
    take(std::move(part));
  }
}

}  // namespace kestrane::tools
