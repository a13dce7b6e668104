// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/ring_buffer_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace common {
namespace {

// Checks RingBufferStream both as a queue, through Push, Peek and Skip, and as a stream whose
// positions count from the first unread byte. The tests follow three numbers, the ring length, the
// read offset and the unread count, because a wrapped, a relaid and a grown ring can all deliver
// the same bytes. The fixture starts each of its tests from one wrapped layout, and the last test
// compares the ring with a std::deque over many rounds. Calls that relay the bytes, such as Data,
// move the read offset to 0, so layout checks have to come before them.
std::string Str(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Without consume the ring is left as it was, so a test can look at the contents and carry on with
// the same layout.
std::string PeekAll(RingBufferStream& ring, bool consume) {
    std::string out(static_cast<size_t>(ring.Size()), '\0');
    EXPECT_EQ(ring.Peek(out.data(), out.size(), consume), out.size());
    return out;
}

// A ring of length 8 whose 4 unread bytes "WXYZ" sit at offsets 6, 7, 0 and 1.
class WrappedRingTest : public ::testing::Test {
protected:
    // Eight bytes fill the ring, skipping six leaves "WX" at its end, and the next two wrap to the
    // front. The assertions are fatal, so a test body does not run on a different layout.
    void SetUp() override {
        ASSERT_TRUE(ring_.Create(8, -1));
        ASSERT_EQ(ring_.Push("abcdefWX", 8), 8u);
        ASSERT_EQ(ring_.Skip(6), 6u);
        ASSERT_EQ(ring_.Push("YZ", 2), 2u);
        ASSERT_EQ(ring_.RingLength(), 8);
        ASSERT_EQ(ring_.ReadOffset(), 6);
        ASSERT_EQ(ring_.Size(), 4);
    }
    // The block itself, whatever the ring's layout.
    uint8_t* Block() { return ring_.MemoryStream::Data(); }

    RingBufferStream ring_;
};

TEST(RingBufferStreamTest, PushGrowsAFreshRingAndPeekConsumesInOrder) {
    RingBufferStream ring;
    ASSERT_TRUE(ring.Create(0, -1));
    EXPECT_EQ(ring.RingLength(), 0);
    EXPECT_EQ(ring.Push("abc", 3), 3u);
    // Growth gives the bytes needed, plus a quarter of the old length, plus 1024: here 3 + 0 +
    // 1024 = 1027.
    EXPECT_EQ(ring.RingLength(), 3 + 0 + 1024);
    EXPECT_EQ(ring.Size(), 3);

    char out[4] = {};
    EXPECT_EQ(ring.Peek(out, 2, false), 2u);
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(ring.Size(), 3) << "a peek without consume keeps the bytes";
    EXPECT_EQ(ring.Peek(out, 2, true), 2u);
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(ring.Peek(out, 2, true), 1u);
    EXPECT_EQ(out[0], 'c');
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.ReadOffset(), 3) << "a peek that empties the ring keeps its offset";
    EXPECT_EQ(ring.Peek(out, 2, true), 0u);
}

TEST(RingBufferStreamTest, LargePushGrowsByAQuarterAndKeepsOrder) {
    RingBufferStream ring;
    ASSERT_TRUE(ring.Create(0, -1));
    ASSERT_TRUE(ring.SetSize(100000));
    // Skipping -1 removes all unread bytes, which leaves an empty ring that keeps its length of
    // 100000 for the growth sum below.
    ASSERT_EQ(ring.Skip(-1), 100000u);
    ASSERT_EQ(ring.RingLength(), 100000);

    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) {
        // Adding i / 256 makes each block of 256 bytes differ from the one before: index 0 gives 0
        // and index 256 gives 1. Data displaced by a whole block would be noticed.
        data[i] = static_cast<uint8_t>(i * 31 + i / 256);
    }
    EXPECT_EQ(ring.Push(data.data(), data.size()), data.size());
    EXPECT_EQ(ring.RingLength(), 200000 + 25000 + 1024);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(ring.Peek(out.data(), out.size(), true), out.size());
    EXPECT_EQ(out, data);
}

// Asking for more than is unread removes what there is and returns that count. Emptying the ring
// through Skip resets the read offset to 0, unlike a consuming peek.
TEST(RingBufferStreamTest, SkipRemovesUpToTheUnreadCount) {
    RingBufferStream ring;
    ASSERT_TRUE(ring.Create(0, -1));
    ASSERT_EQ(ring.Push("abc", 3), 3u);
    EXPECT_EQ(ring.Skip(5), 3u);
    EXPECT_EQ(ring.ReadOffset(), 0) << "an emptied ring starts over at offset 0";

    ASSERT_EQ(ring.Push("defgh", 5), 5u);
    EXPECT_EQ(ring.Skip(2), 2u);
    EXPECT_EQ(ring.ReadOffset(), 2);
    EXPECT_EQ(ring.Skip(-1), 3u);
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.ReadOffset(), 0);
}

// SetSize counts the 512 bytes as unread before they are written, so the caller fills them through
// Data and they can be read without a push.
TEST(RingBufferStreamTest, SetSizeGivesAWritableSectorBuffer) {
    RingBufferStream ring;
    ASSERT_TRUE(ring.Create(0, -1));
    ASSERT_TRUE(ring.SetSize(512));
    EXPECT_EQ(ring.Size(), 512);
    uint8_t* data = ring.Data();
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 512; ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    uint8_t out[512];
    EXPECT_EQ(ring.Peek(out, 512, true), 512u);
    EXPECT_EQ(out[511], 0xFF);
}

// The bytes are rearranged inside the same block, so a pointer to the block stays valid, but an
// offset worked out before the call does not.
TEST_F(WrappedRingTest, DataMakesTheBytesContiguous) {
    uint8_t* block = Block();
    EXPECT_EQ(ring_.Data(), block);
    EXPECT_EQ(ring_.ReadOffset(), 0);
    EXPECT_EQ(Str(block, 4), "WXYZ");

    ASSERT_EQ(ring_.Push("123", 3), 3u);
    EXPECT_EQ(Str(block + 4, 3), "123") << "a push after the relayout lands at offsets 4 to 6";
    EXPECT_EQ(PeekAll(ring_, true), "WXYZ123");
}

TEST_F(WrappedRingTest, PushWrapsAfterTheUnreadBytes) {
    ASSERT_EQ(ring_.Push("123", 3), 3u);
    EXPECT_EQ(Str(Block() + 2, 3), "123") << "without a relayout the push lands at offsets 2 to 4";
    EXPECT_EQ(ring_.RingLength(), 8);
    EXPECT_EQ(PeekAll(ring_, false), "WXYZ123");

    // Seven bytes are unread and two more need 9, over the length of 8, so the ring grows to 9 + 2
    // + 1024 = 1035 and the unread bytes move to offset 0.
    ASSERT_EQ(ring_.Push("45", 2), 2u) << "one more than fits grows the ring";
    EXPECT_EQ(ring_.RingLength(), 9 + 8 / 4 + 1024);
    EXPECT_EQ(ring_.ReadOffset(), 0);
    EXPECT_EQ(PeekAll(ring_, true), "WXYZ12345");
}

// The ring shrinks from 8 to 6, and the four unread bytes are kept in order at the front. The two
// counted after them are not compared, as nothing has written them.
TEST_F(WrappedRingTest, SetSizeKeepsTheUnreadBytesFirst) {
    ASSERT_TRUE(ring_.SetSize(6));
    EXPECT_EQ(ring_.Size(), 6);
    EXPECT_EQ(ring_.RingLength(), 6);
    EXPECT_EQ(Str(ring_.Data(), 4), "WXYZ");
}

TEST_F(WrappedRingTest, StreamInterfaceWorksOnTheUnreadBytes) {
    char out[8] = {};
    // Position 1 is the second unread byte, at ring offset 7, so the read continues at offsets 0
    // and 1 and ends after 3 bytes.
    ASSERT_TRUE(ring_.Seek(1));
    EXPECT_EQ(ring_.Read(out, 8), 3u) << "reads across the wrap";
    EXPECT_EQ(std::string(out, 3), "XYZ");
    EXPECT_EQ(ring_.Position(), 4);
    EXPECT_EQ(ring_.Read(out, 8), 0u);
    EXPECT_EQ(ring_.Size(), 4) << "reading consumes nothing";

    // Seeking to the unread count itself is allowed, as that is where a write appends; one further
    // is refused.
    EXPECT_TRUE(ring_.Seek(4));
    EXPECT_FALSE(ring_.Seek(5));
    EXPECT_FALSE(ring_.Seek(-1));
    EXPECT_EQ(ring_.ReadAt(out, 9, 2), 0u);
    EXPECT_EQ(ring_.Position(), 4) << "a read past the unread count starts at its end";
    EXPECT_EQ(ring_.ReadAt(out, 2, 8), 2u);
    EXPECT_EQ(std::string(out, 2), "YZ");

    // The target wraps: the bytes are relaid to offset 0 and the write overwrites, then extends.
    EXPECT_EQ(ring_.WriteAt("xyz!", 2, 4), 4u);
    EXPECT_EQ(ring_.Size(), 6);
    EXPECT_EQ(ring_.Position(), 6);
    EXPECT_EQ(ring_.ReadOffset(), 0);
    EXPECT_EQ(ring_.RingLength(), 8);
    EXPECT_EQ(PeekAll(ring_, false), "WXxyz!");

    // Position 7 lies beyond the 6 unread bytes. The write is refused, since it would leave a gap
    // of undefined bytes.
    EXPECT_EQ(ring_.WriteAt("no", 7, 2), 0u);
    EXPECT_EQ(ring_.Position(), 6);
    EXPECT_EQ(ring_.Write("0123", 4), 4u) << "a write past the ring grows it";
    EXPECT_EQ(ring_.RingLength(), 10 + 8 / 4 + 1024);
    EXPECT_EQ(PeekAll(ring_, true), "WXxyz!0123");
}

TEST_F(WrappedRingTest, WriteWithinTheRingNeedsNoRelayout) {
    ASSERT_TRUE(ring_.Seek(1));
    EXPECT_EQ(ring_.Write("x", 1), 1u);
    EXPECT_EQ(Block()[7], 'x') << "written in place, at read offset + position";
    EXPECT_EQ(ring_.ReadOffset(), 6);
    EXPECT_EQ(PeekAll(ring_, false), "WxYZ");
}

// Skipping up to the last byte of the ring leaves the read offset at the ring length; the next
// bytes are still found at offset 0.
TEST_F(WrappedRingTest, ReadOffsetAtTheRingLength) {
    // The offset becomes 6 + 2 = 8 and is not folded back to 0, so code that uses it has to take
    // it modulo the ring length.
    ASSERT_EQ(ring_.Skip(2), 2u);
    EXPECT_EQ(ring_.ReadOffset(), 8);
    EXPECT_EQ(PeekAll(ring_, false), "YZ");
    ASSERT_EQ(ring_.Push("12", 2), 2u);
    EXPECT_EQ(Str(Block() + 2, 2), "12");
    EXPECT_EQ(Str(ring_.Data(), 4), "YZ12");
    EXPECT_EQ(ring_.ReadOffset(), 0);

    // Data has just moved "YZ12" to the front, so this leaves "12". The write at position 1
    // replaces the "2" and adds one byte.
    ASSERT_EQ(ring_.Skip(2), 2u);
    ASSERT_TRUE(ring_.Seek(1));
    EXPECT_EQ(ring_.Write("ab", 2), 2u);
    EXPECT_EQ(PeekAll(ring_, true), "1ab");
}

// A negative position is a failed seek: nothing before the block is read or written.
TEST_F(WrappedRingTest, NegativePositionsFailWithoutTouchingMemory) {
    // The position starts at 2 so that a failed call that moved it, to 0 or to the end, would
    // show.
    ASSERT_TRUE(ring_.Seek(2));
    const std::string before = Str(Block(), 8);
    char out[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(ring_.ReadAt(out, -3, 4), 0u);
    EXPECT_EQ(out[0], '-');
    EXPECT_EQ(ring_.WriteAt("oops", -3, 4), 0u);
    EXPECT_EQ(ring_.Position(), 2);
    EXPECT_EQ(ring_.Size(), 4);
    EXPECT_EQ(Str(Block(), 8), before);
}

TEST(RingBufferStreamTest, AttachedRingNeverGrows) {
    uint8_t block[4] = {};
    RingBufferStream ring;
    ASSERT_TRUE(ring.Attach(block, 4));
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.Push("abc", 3), 3u);
    // Three bytes plus two exceed the block of 4, and an attached block cannot grow. The push is
    // all or nothing: the one byte that would fit is not queued either.
    EXPECT_EQ(ring.Push("de", 2), 0u) << "growth fails: nothing queued";
    EXPECT_EQ(ring.Size(), 3);
    EXPECT_EQ(PeekAll(ring, false), "abc");

    EXPECT_FALSE(ring.SetSize(8));
    EXPECT_EQ(ring.Size(), 4) << "a failed SetSize counts the whole ring as unread";
    EXPECT_TRUE(ring.SetSize(4));

    ring.Close();
    EXPECT_EQ(ring.Size(), 0);
    EXPECT_EQ(ring.Push("x", 1), 0u) << "a closed ring takes nothing";
}

// The ring against a plain double-ended queue, over pushes and peeks of many sizes, so that the
// unread bytes wrap at every offset and the ring grows a few times.
TEST(RingBufferStreamTest, BehavesAsAFifoAcrossWrapsAndGrowth) {
    RingBufferStream ring;
    ASSERT_TRUE(ring.Create(0, -1));
    std::deque<uint8_t> model;
    uint8_t next = 0;
    uint32_t seed = 12345;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    // The fixed seed makes each run identical, and the range must not be 0.
    auto random = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 3000; ++round) {
        // Pushes average about 350 bytes in the first half, more than the peeks consume, so the
        // ring fills and grows. After round 1500 they average about 150 and the backlog shrinks.
        const uint32_t push = random(round < 1500 ? 700 : 300);
        std::vector<uint8_t> data(push);
        for (auto& b : data) {
            b = next++;
            model.push_back(b);
        }
        ASSERT_EQ(ring.Push(data.data(), push), push);
        const uint32_t take = random(650);
        std::vector<uint8_t> out(take);
        // Every third round only looks, so the model drops its bytes in the other rounds alone. Of
        // the rounds that only look, those divisible by 7 skip up to 5 bytes instead.
        const uint64_t got = ring.Peek(out.data(), take, round % 3 != 0);
        ASSERT_EQ(got, std::min<uint64_t>(take, model.size()));
        for (uint64_t i = 0; i < got; ++i) {
            ASSERT_EQ(out[i], model[i]) << "round " << round << " byte " << i;
        }
        if (round % 3 != 0) {
            model.erase(model.begin(), model.begin() + static_cast<long>(got));
        } else if (round % 7 == 0) {
            ASSERT_EQ(ring.Skip(5), std::min<uint64_t>(5, model.size()));
            model.erase(model.begin(),
                        model.begin() + std::min<long>(5, static_cast<long>(model.size())));
        }
        ASSERT_EQ(ring.Size(), static_cast<int64_t>(model.size()));
    }
    // Data makes whatever is left contiguous, so a single comparison covers the remaining bytes
    // even if they were wrapped.
    uint8_t* data = ring.Data();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::equal(model.begin(), model.end(), data));
}

}  // namespace
}  // namespace common
