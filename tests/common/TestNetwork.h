// The network around the tests: a process environment without proxy variables, and loopback
// ports for servers that pick none themselves.
#pragma once

namespace test_net {

// Proxy variables of the machine running the tests would send loopback requests elsewhere.
void ClearProxyEnvironment();

// A loopback port where nothing listened a moment ago: the system's pick of a free one.
int FreeLoopbackPort();

}  // namespace test_net
