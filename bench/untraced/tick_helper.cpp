// The trace benchmark's other side: the same tick as clocktst_bench's, in a build of the machine
// and the kernel without the trace's hooks. Pinned to the core given on its command line, it
// reads a tick count per line on standard input and answers each with the seconds those ticks
// took, until its input ends.
#include <sched.h>

#include <cstdio>
#include <cstdlib>

#include "trace_workload.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(argv[1]), &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  bench::trace_workload::set_up();
  unsigned long long n = 0;
  while (std::scanf("%llu", &n) == 1) {
    std::printf("%.9f\n", bench::trace_workload::seconds_for(n));
    std::fflush(stdout);
  }
  bench::remove_kernel();
  return 0;
}
