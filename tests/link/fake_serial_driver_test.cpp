/*
 * Checks the scripted serial port that stands in for a real one in the link tests. A virtual clock
 * decides when scripted bytes become readable and stamps each logged call, while failures are
 * scripted per operation.
 */
#include "link/fake_serial_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/virtual_tick_clock.h"

namespace kova::link {
namespace {

using testing::ElementsAre;

bool Open(FakeSerialDriver& driver) {
  int16_t irq = 0;
  return driver.SerialOpen(1, irq, 8, 0, 1, 4800, 0, 0);
}

// The clock starts at 1573038, two ticks before midnight, and the byte is due at tick 1, three
// ticks later. A plain comparison of 1 with 1573038 would deliver it at once.
TEST(FakeSerialDriver, BytesArriveAtTheirTickAcrossMidnight) {
  VirtualTickClock clock(kTicksPerDay - 2);
  FakeSerialDriver driver(clock);
  ASSERT_TRUE(Open(driver));
  driver.ArriveAt(1, "\x06");
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kNone);
  clock.SleepUntilTick(0);
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kNone);
  clock.SleepUntilTick(1);
  EXPECT_EQ(driver.SerialDataWaiting(), DataWaiting::kSome);
  EXPECT_EQ(driver.SerialReadByte(), (ByteRead{ByteRead::Status::kByte, 0x06}));
  EXPECT_EQ(driver.SerialReadByte(), (ByteRead{ByteRead::Status::kNone, 0}));
  EXPECT_THAT(driver.Log(), ElementsAre("@1573038 SerialOpen(1, 0, 8, 0, 1, 4800, 0, 0)",
                                        "@1573038 SerialDataWaiting() = 0",
                                        "@0 SerialDataWaiting() = 0", "@1 SerialDataWaiting() = 1",
                                        "@1 SerialReadByte() = 06", "@1 SerialReadByte() = 00"));
}

// The write of "a" comes before the script and is not counted, so "b" is the first and "c" the
// second, which fails.
TEST(FakeSerialDriver, FailuresCountFromWhenTheyAreScripted) {
  VirtualTickClock clock;
  FakeSerialDriver driver(clock);
  ASSERT_TRUE(Open(driver));
  EXPECT_TRUE(driver.SerialWrite("a"));
  driver.FailFrom(SerialOp::kWrite, 2, "Input/output error");
  EXPECT_TRUE(driver.SerialSetDtr(1));  // another operation does not count
  EXPECT_TRUE(driver.SerialWrite("b"));
  EXPECT_FALSE(driver.SerialWrite("c"));
  EXPECT_FALSE(driver.SerialWrite("d"));  // and it stays failed
  EXPECT_EQ(driver.LastError(), "Input/output error");
  EXPECT_EQ(driver.Written(), "ab");

  // Without this the next write would fail by the script and prove nothing about the closed port.
  driver.ClearFailures();
  driver.SerialClose();
  // A closed port takes nothing.
  EXPECT_FALSE(driver.SerialWrite("e"));
  EXPECT_EQ(driver.Written(), "ab");
}

}  // namespace
}  // namespace kova::link
