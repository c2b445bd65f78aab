// The type-ahead queue between the terminal's input thread and the program.
#include "terminal/type_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace puntamov {
namespace {

std::vector<Key> bytes(std::initializer_list<int> codes) {
  std::vector<Key> keys;
  for (int c : codes) keys.push_back(Key::byte(static_cast<std::uint8_t>(c)));
  return keys;
}

// The five keys are of different kinds, so the test also shows that a function, named or alt key
// comes out as it went in.
TEST(TypeAhead, TakeReturnsKeysInOrderUpToTheLimit) {
  TypeAhead q;
  const std::vector<Key> typed = {Key::byte('1'), Key::fn(1), Key::byte('\r'),
                                  Key::named(kKeyBreak), Key::alt('x')};
  ASSERT_EQ(q.push(typed.data(), typed.size()), typed.size());

  EXPECT_EQ(q.take(2), (std::vector<Key>{typed[0], typed[1]}));
  // A limit of 0 gives an empty result and removes nothing: the next take still finds the
  // remaining three keys.
  EXPECT_EQ(q.take(0), std::vector<Key>{});
  EXPECT_EQ(q.take(16), (std::vector<Key>{typed[2], typed[3], typed[4]}));
  EXPECT_EQ(q.take(16), std::vector<Key>{});
}

TEST(TypeAhead, KeysBeyondTheCapacityAreDroppedAndRoomComesBack) {
  TypeAhead q(4);
  const std::vector<Key> six = bytes({'a', 'b', 'c', 'd', 'e', 'f'});
  // push returns how many keys it accepted. With room for 4, a to d stay and the newest, e and f,
  // are lost.
  EXPECT_EQ(q.push(six.data(), six.size()), 4u);
  EXPECT_FALSE(q.push(Key::byte('g')));
  EXPECT_EQ(q.size(), 4u);

  EXPECT_EQ(q.take(1), bytes({'a'}));
  EXPECT_TRUE(q.push(Key::byte('h')));
  // The one key taken frees one place, which h gets behind d; e, f and g do not come back.
  EXPECT_EQ(q.take(10), bytes({'b', 'c', 'd', 'h'}));
}

TEST(TypeAhead, DefaultCapacitySurvivesAFlood) {
  TypeAhead q;
  std::vector<Key> flood(TypeAhead::kDefaultCapacity + 1000, Key::byte('x'));
  EXPECT_EQ(q.push(flood.data(), flood.size()), TypeAhead::kDefaultCapacity);
  EXPECT_EQ(q.size(), TypeAhead::kDefaultCapacity);
}

TEST(TypeAhead, ClearForgetsEveryKey) {
  TypeAhead q;
  const std::vector<Key> typed = bytes({'1', '2', '3'});
  q.push(typed.data(), typed.size());
  q.clear();
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.take(10), std::vector<Key>{});
  q.push(Key::byte('4'));
  EXPECT_EQ(q.take(10), bytes({'4'}));
}

TEST(TypeAhead, AWakeWithNobodyWaitingIsKeptForTheNextWait) {
  TypeAhead q;
  q.wake();
  EXPECT_EQ(q.wait_key(), std::nullopt);  // returns at once, with no key

  // A key and a wake both pending: the key first, then the wake-up.
  q.wake();
  // The wake is set before the key arrives, yet the key is returned first and the wake stays
  // pending for the following wait.
  q.push(Key::byte('k'));
  EXPECT_EQ(q.wait_key(), Key::byte('k'));
  EXPECT_EQ(q.wait_key(), std::nullopt);
}

TEST(TypeAhead, AWaitingReaderSleepsUntilAKeyComes) {
  TypeAhead q;
  // The flag is atomic because it is read while the reader runs. `got` can be a plain variable,
  // being read only after join.
  std::atomic<bool> returned{false};
  std::optional<Key> got;
  std::thread reader([&] {
    got = q.wait_key();
    returned = true;
  });
  // Time for the reader to block. If the thread starts late, the flag is still false, so a loaded
  // machine cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  q.push(Key::byte('z'));
  reader.join();
  EXPECT_EQ(got, Key::byte('z'));
}

TEST(TypeAhead, EndOfInputWakesTheReaderAfterTheLastKeys) {
  TypeAhead q;
  // Starts with a key, so the empty value checked below can only have come from wait_key.
  std::optional<Key> got = Key::byte('-');
  std::thread reader([&] { got = q.wait_key(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(q.input_ended());
  q.end_input();
  reader.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_TRUE(q.input_ended());

  // Keys that came before the end are still taken first; then every wait returns.
  TypeAhead r;
  r.push(Key::byte('a'));
  r.push(Key::fn(3));
  r.end_input();
  EXPECT_EQ(r.wait_key(), Key::byte('a'));
  EXPECT_EQ(r.wait_key(), Key::fn(3));
  EXPECT_EQ(r.wait_key(), std::nullopt);
  // The end of input lasts, unlike a wake, which a single wait uses up.
  EXPECT_EQ(r.wait_key(), std::nullopt);
}

TEST(TypeAhead, ProducerAndWaitingConsumerKeepTheOrder) {
  constexpr int kKeys = 20000;
  // Room for all the keys at once: a slow consumer causes no drop, which would shift every code
  // after it.
  TypeAhead q(kKeys);
  std::thread producer([&] {
    std::vector<Key> batch;
    for (int i = 0; i < kKeys; ++i) {
      batch.push_back(Key::byte(static_cast<std::uint8_t>(i % 251)));
      if (batch.size() == static_cast<std::size_t>(1 + i % 7)) {
        q.push(batch.data(), batch.size());
        batch.clear();
      }
    }
    // Hands over what is still in the batch; the consumer counts up to kKeys and would otherwise
    // sleep in wait_key.
    q.push(batch.data(), batch.size());
  });
  int next = 0;
  while (next < kKeys) {
    std::optional<Key> key = q.wait_key();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->code, next % 251) << "key number " << next;
    ++next;
    // Both ways of taking share one counter, so a key lost, repeated or swapped between them shows
    // as a wrong code: key 253 must carry 253 % 251 = 2. take may return nothing here, and the
    // loop then waits again.
    for (const Key& k : q.take(3)) {
      ASSERT_EQ(k.code, next % 251) << "key number " << next;
      ++next;
    }
  }
  producer.join();
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace puntamov
