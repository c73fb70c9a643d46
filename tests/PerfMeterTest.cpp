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

// The meter's samples, fed as its thread would take them: a reading needs two
// samples of the same scan, and an interval across the tick count's wrap is the
// true one.
TEST(ThroughputSampler, ReadingsFromSuccessiveSamples) {
  ThroughputSampler sampler;
  EXPECT_FALSE(sampler.Sample(0, 0xFFFFFF00u, false)) << "nothing to compare the first sample with";
  EXPECT_EQ(sampler.Sample(1234567, 0x000000F4u, false).value_or("none"), "2.355 MBytes/s")
      << "500 ms across the wrap";
  EXPECT_EQ(sampler.Sample(1234567 + (5 << 20), 0x000000F4u + 500, false).value_or("none"), "10 MBytes/s");
  // A new scan's counter, which may stand higher than the last one's did.
  EXPECT_FALSE(sampler.Sample(40 << 20, 0x000000F4u + 1000, true)) << "a new scan's first sample";
  EXPECT_EQ(sampler.Sample((40 << 20) + (5 << 20), 0x000000F4u + 1500, false).value_or("none"), "10 MBytes/s");
  EXPECT_FALSE(sampler.Sample(50 << 20, 0x000000F4u + 3500, false)) << "a pause";
}

}  // namespace
