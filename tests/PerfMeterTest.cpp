#include <gtest/gtest.h>

#include "job/PerfMeter.h"

namespace {

TEST(ThroughputText, Readings) {
  const struct {
    int64_t bytes;
    uint32_t elapsed;
    const char* text;  // nullptr: no reading
  } cases[] = {
      {1234567, 500, "2.355 MBytes/s"},
      {5 << 20, 500, "10 MBytes/s"},
      {0, 500, "0 MBytes/s"},
      {5 << 20, 2000, nullptr},
      {5 << 20, 1999, "2.502 MBytes/s"},
      {-100, 500, nullptr},  // the counter was reset inside the interval
      {100, 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto text = ThroughputText(c.bytes, c.elapsed);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.bytes << "/" << c.elapsed;
    } else {
      EXPECT_EQ(text.value_or("none"), c.text) << c.bytes << "/" << c.elapsed;
    }
  }
}

TEST(ThroughputText, TickWrapGivesTheTrueInterval) {
  const uint32_t before = 0xFFFFFF00u, after = 0x000000F4u;
  EXPECT_EQ(ThroughputText(1234567, after - before), ThroughputText(1234567, 500));
}

}  // namespace
