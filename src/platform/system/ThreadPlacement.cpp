#include "platform/system/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

namespace ovrenta {

namespace {

void keepOffCallersProcessor(pthread_t thread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed)) return;
  CPU_CLR(here, &allowed);
  if (CPU_COUNT(&allowed) == 0) return;
  // Only a placement hint: where it cannot be applied the thread runs where it is.
  (void)pthread_setaffinity_np(thread, sizeof allowed, &allowed);
}

}  // namespace

void keepOffCallersProcessor(std::thread& thread) {
  keepOffCallersProcessor(thread.native_handle());
}

void keepOffCallersProcessor(std::jthread& thread) {
  keepOffCallersProcessor(thread.native_handle());
}

}  // namespace ovrenta
