// The pages an index keeps between holds of its lock: what it finds is the
// last page put for that offset and never an older one, whatever was
// dropped, pushed out by newer pages or put again in between.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "pagestore.h"

using xbase::PageStore;
using xbase::cdxfmt::kPage;

namespace {

std::vector<std::uint8_t> pageOf(std::uint32_t off, std::uint32_t version) {
  std::vector<std::uint8_t> p(kPage);
  for (std::uint32_t i = 0; i < kPage; ++i) p[i] = static_cast<std::uint8_t>(off * 31 + version * 7 + i);
  return p;
}

TEST(PageStore, FindsTheLastPagePutOrNothing) {
  constexpr std::size_t kLimit = 64;
  PageStore store(kLimit);
  std::map<std::uint32_t, std::uint32_t> version;  // what was last put, per offset
  std::map<std::uint32_t, bool> live;              // not dropped since
  std::mt19937 rng(99);
  // Offsets crowd a few buckets' worth of pages, so that probes run long and
  // a dropped entry sits between others.
  auto offset = [&] { return static_cast<std::uint32_t>(1 + rng() % 300) * kPage; };
  for (int step = 0; step < 60000; ++step) {
    const std::uint32_t off = offset();
    switch (rng() % 4) {
      case 0: case 1: {
        const std::uint32_t v = ++version[off];
        const auto p = pageOf(off, v);
        store.put(off, p.data());
        live[off] = true;
        break;
      }
      case 2:
        store.erase(off);
        live[off] = false;
        break;
      default:
        if (rng() % 500 == 0) {
          store.clear();
          live.clear();
        }
        break;
    }
    ASSERT_LE(store.size(), kLimit);
    const std::uint32_t probe = offset();
    if (const std::uint8_t* got = store.find(probe)) {
      ASSERT_TRUE(live[probe]) << "a dropped page came back, step " << step;
      ASSERT_EQ(std::vector<std::uint8_t>(got, got + kPage), pageOf(probe, version[probe])) << "step " << step;
    }
  }
  // The newest pages stay: the last kLimit offsets put are all there.
  store.clear();
  for (std::uint32_t k = 1; k <= 3 * kLimit; ++k) store.put(k * kPage, pageOf(k, 1).data());
  for (std::uint32_t k = 1; k <= 3 * kLimit; ++k)
    EXPECT_EQ(store.find(k * kPage) != nullptr, k > 2 * kLimit) << k;
}

}  // namespace
