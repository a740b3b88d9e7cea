#include "platform/system/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

namespace ovrenta {

void keepOffCallersProcessor(std::thread& thread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed)) return;
  CPU_CLR(here, &allowed);
  if (CPU_COUNT(&allowed) == 0) return;
  // Only a placement hint: where it cannot be applied the thread runs where it is.
  (void)pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

}  // namespace ovrenta
