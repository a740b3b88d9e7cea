#pragma once

namespace ovrenta::test {

// A loopback TCP port nothing listens on now (0 when none could be found). Another program may
// still take it before the caller binds it.
int freeLoopbackPort();

// Whether something accepts a TCP connection on the loopback port now.
bool loopbackPortAnswers(int port);

}  // namespace ovrenta::test
