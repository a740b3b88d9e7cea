#pragma once

#include <thread>

namespace ovrenta {

// Keeps a thread just started off the processor its caller runs on. A new
// thread is often queued on its creator's processor, where it waits until the
// creator sleeps; for work meant to overlap the caller's own (a picture decoded
// while the app starts), that wait is the whole gain. Does nothing where the
// caller may use only one processor.
void keepOffCallersProcessor(std::thread& thread);
void keepOffCallersProcessor(std::jthread& thread);

}  // namespace ovrenta
