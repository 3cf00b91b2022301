// The main of the tests that find the device by DNS-SD: each runs in a
// network of its own with its own system bus and avahi-daemon (see
// enterPrivateServices), whatever holds the device's ports or runs Avahi on
// the machine. Where the machine allows none, the tests skip, saying why.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/private_network.h"

int main(int argc, char** argv) {
  std::string why;
  if (!lumenvale::testing::enterPrivateServices(why)) {
    std::fprintf(stderr, "These tests have no network of their own: %s\n", why.c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
