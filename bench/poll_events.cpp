// The statement boundary when no key has been pressed: poll_events against a call of an
// empty function, in the same run, and the allocations it makes (goal: a load and a
// test, no allocation). The star browser's loop runs it before each of its statements,
// tens of millions of times a minute while it spins.
//
//   bench_poll_events            100 million boundaries per kind
//   bench_poll_events --quick    10 million (for CI)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/boundary.h"
#include "console/key_trap.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The baseline: a call that the compiler must make and that does nothing.
[[gnu::noinline]] void empty_function() { asm volatile(""); }

// The boundary as the program body has it, in a function of its own so that both loops
// have the same shape: one call per statement.
[[gnu::noinline]] void boundary() {
  poll_events();
  asm volatile("");
}

template <class F>
double ns_per_call(F f, long n) {
  const auto start = Clock::now();
  for (long i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(n);
}

int run(long n) {
  // F1 to F3 armed and bound, as in the browser: nothing is pressed.
  arm_key(1);
  arm_key(2);
  arm_key(3);
  take_events();

  // Warm up, then alternate the two kinds so that neither gets a better moment.
  ns_per_call(empty_function, n / 10);
  ns_per_call(boundary, n / 10);
  double empty_ns = 0, poll_ns = 0;
  long allocations = 0;
  for (int round = 0; round < 5; ++round) {
    empty_ns += ns_per_call(empty_function, n / 5);
    const long before = g_allocations.load();
    poll_ns += ns_per_call(boundary, n / 5);
    allocations += g_allocations.load() - before;
  }
  empty_ns /= 5;
  poll_ns /= 5;

  std::printf("statement boundary with nothing pressed, %ld calls of each\n", n);
  std::printf("  empty function       : %6.2f ns per call\n", empty_ns);
  std::printf("  poll_events          : %6.2f ns per call\n", poll_ns);
  std::printf("  difference           : %6.2f ns (one load and one test)\n", poll_ns - empty_ns);
  std::printf("  ratio                : %6.2f\n", poll_ns / empty_ns);
  std::printf("  allocations          : %ld (goal 0)\n", allocations);
  return allocations == 0 ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return puntamov::bench::run(quick ? 10'000'000 : 100'000'000);
}
