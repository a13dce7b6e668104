// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/strings.h"
#include "common/system.h"
#include "support/scratch_folder.h"

namespace common {
namespace {

// ---------------------------------------------------------------------------------------------
// MemoryStream

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
    // Byte i is seed + i * 13, kept modulo 256, so seed 1 gives 1, 14, 27. As 13 is odd, the
    // pattern repeats after 256 bytes, and a block copied to a slightly wrong offset compares
    // unequal.
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return out;
}

// The second argument of Create selects the growth: 0 fixes the block, -1 grows it automatically
// and a positive value is a minimum step. A size of 0 is therefore accepted with growth, but is
// refused along with growth 0.
TEST(MemoryStreamTest, CreateRefusesBadArgumentsAndAnOpenStream) {
    MemoryStream s;
    EXPECT_FALSE(s.Create(0, 0)) << "neither a size nor growth";
    EXPECT_FALSE(s.Create(-1, -1));
    EXPECT_FALSE(s.IsOpen());
    ASSERT_TRUE(s.Create(16, 0));
    EXPECT_FALSE(s.Create(16, 0)) << "already open";
    EXPECT_TRUE(s.IsOpen());
    EXPECT_FALSE(s.CanGrow());
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Capacity(), 16);

    // Close resets size, position and growth step as well as releasing the stream, so nothing of
    // the old setup shows through afterwards.
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.GrowthStep(), 0);
}

TEST(MemoryStreamTest, EmptyGrowableStreamStartsWith1024BytesAndGrowsPastThem) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(0, -1));
    EXPECT_TRUE(s.CanGrow());
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Capacity(), 1024);

    const auto head = Bytes(10, 1);
    EXPECT_EQ(s.Write(head.data(), 10), 10u);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Capacity(), 1024) << "no reallocation within the first block";

    // end = 10 + 70000 runs past 1024: the new capacity is size + max(65536, end - size + 1).
    const auto tail = Bytes(70000, 7);
    // Here end is 70010 and size is 10, so the write needs 70010 - 10 + 1 = 70001 bytes. That
    // exceeds 65536 and becomes the step, which leaves one spare byte above the new size.
    EXPECT_EQ(s.Write(tail.data(), tail.size()), tail.size());
    EXPECT_EQ(s.Size(), 70010);
    EXPECT_EQ(s.Capacity(), 10 + 70001);

    std::vector<uint8_t> back(70010);
    // The writes left the position at the end, so reading back needs a seek to 0. The comparison
    // below covers both parts, since the first 10 bytes must survive the move to a larger block.
    ASSERT_TRUE(s.Seek(0));
    EXPECT_EQ(s.Read(back.data(), back.size()), back.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), back.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), back.begin() + 10));
}

// Automatic growth measures the step from the logical size, for a write that needs less.
TEST(MemoryStreamTest, AutomaticGrowthStepFollowsTheContentSize) {
    // The rows sit on both sides of each boundary. Below 65536 the step is 65536; from there to
    // 1048576 it is size / 2, up to 10485760 it is size / 3, and above that size / 4, rounded
    // down. For example 1048577 / 3 gives 349525.
    const struct {
        int64_t size;
        int64_t step;
    } cases[] = {
        {1, 65536},        {65535, 65536},      {65536, 32768},      {1048576, 524288},
        {1048577, 349525}, {10485760, 3495253}, {10485761, 2621440},
    };
    for (const auto& c : cases) {
        MemoryStream s;
        ASSERT_TRUE(s.Create(c.size, -1));
        // The new stream is already full, so one byte written at its end has to trigger growth.
        // Without the seek the byte would land inside the existing content and the capacity would
        // stay as it was.
        ASSERT_TRUE(s.Seek(c.size));
        const uint8_t byte = 0x5A;
        EXPECT_EQ(s.Write(&byte, 1), 1u);
        EXPECT_EQ(s.Capacity(), c.size + c.step) << "size " << c.size;
        EXPECT_EQ(s.Size(), c.size + 1);
        EXPECT_EQ(s.Data()[c.size], 0x5A);
    }
}

TEST(MemoryStreamTest, FixedGrowthStepIsAMinimum) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(16, 100));
    ASSERT_TRUE(s.Seek(16));
    const auto data = Bytes(300, 3);
    EXPECT_EQ(s.Write(data.data(), 1), 1u);
    // The write needs 17 - 16 + 1 = 2 bytes, less than the step of 100, so the step wins: 16 + 100
    // = 116.
    EXPECT_EQ(s.Capacity(), 116) << "one byte more grows by the step";
    ASSERT_TRUE(s.Seek(17));
    EXPECT_EQ(s.Write(data.data(), 300), 300u);
    // The write ends at 317, past the capacity of 116. Growth counts from the size of 17, not from
    // the capacity: 317 - 17 + 1 = 301 bytes are added, giving 318.
    EXPECT_EQ(s.Capacity(), 17 + 301) << "a longer write grows by what it needs, plus one";
    EXPECT_EQ(s.Size(), 317);
}

TEST(MemoryStreamTest, AttachedBlockCutsWritesAtItsEndAndIsNotReleased) {
    std::vector<uint8_t> block(100, 0xEE);
    MemoryStream s;
    EXPECT_FALSE(s.Attach(nullptr, 10));
    EXPECT_FALSE(s.Attach(block.data(), -1));
    ASSERT_TRUE(s.Attach(block.data(), 100));
    EXPECT_FALSE(s.Attach(block.data(), 100)) << "already open";
    EXPECT_FALSE(s.CanGrow());
    EXPECT_EQ(s.Data(), block.data());

    ASSERT_TRUE(s.Seek(80));
    const auto data = Bytes(50, 9);
    // From position 80 there is room for 20 of the 50 bytes. The write is cut short and returns
    // the count it stored, so callers must compare that count with what they asked for.
    EXPECT_EQ(s.Write(data.data(), 50), 20u);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 100);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 20, block.begin() + 80));
    EXPECT_FALSE(s.SetSize(120)) << "an attached block never changes size";
    EXPECT_FALSE(s.Grow(10));

    s.Close();
    block[0] = 1;  // still the caller's block (ASan reports a use after free otherwise)
    EXPECT_EQ(block[0], 1);
}

TEST(MemoryStreamTest, SeekStaysWithinTheContent) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(10, -1));
    // The size itself is a valid position, because appending starts there. One past it is refused,
    // and a refused seek leaves the position where it was.
    EXPECT_TRUE(s.Seek(10));
    EXPECT_FALSE(s.Seek(11));
    EXPECT_EQ(s.Position(), 10);
    EXPECT_FALSE(s.Seek(-1));
    EXPECT_EQ(s.Position(), 10);
    EXPECT_TRUE(s.Seek(0));
}

TEST(MemoryStreamTest, TransfersAtPositions) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(0, -1));
    const auto data = Bytes(32, 0x20);
    ASSERT_EQ(s.Write(data.data(), 32), 32u);

    uint8_t buffer[40] = {};
    // Only bytes 30 and 31 lie below the size of 32, so 2 of the 4 are read. The position then
    // stands after them, at 32.
    EXPECT_EQ(s.ReadAt(buffer, 30, 8), 2u) << "a read stops at the size";
    EXPECT_EQ(buffer[0], data[30]);
    EXPECT_EQ(s.Position(), 32);

    // Moving to 5 first makes the next check meaningful: the position was already 32, so a ReadAt
    // that left it alone would otherwise look the same as one that moves it.
    ASSERT_TRUE(s.Seek(5));
    EXPECT_EQ(s.ReadAt(buffer, 33, 4), 0u);
    EXPECT_EQ(s.Position(), 32) << "past the size the position moves to the size";
    ASSERT_TRUE(s.Seek(5));
    // A memory stream makes no gap: a write starting past the size stores nothing and leaves the
    // size at 32, though the position still moves to the end.
    EXPECT_EQ(s.WriteAt(buffer, 40, 4), 0u);
    EXPECT_EQ(s.Position(), 32);
    EXPECT_EQ(s.Size(), 32);

    EXPECT_EQ(s.WriteAt(data.data(), 32, 4), 4u) << "writing at the size appends";
    EXPECT_EQ(s.Size(), 36);
}

// A negative position is a failed seek: nothing before the block is read or written.
TEST(MemoryStreamTest, NegativePositionsFailWithoutTouchingMemory) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(8, 0));
    // The block holds 0x11 and the buffer 0xAA, so a stray transfer in either direction changes a
    // value that is checked below.
    std::memset(s.Data(), 0x11, 8);
    ASSERT_TRUE(s.Seek(3));
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(s.ReadAt(buffer, -2, 4), 0u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(s.WriteAt(buffer, -4, 4), 0u);
    // Unlike a position past the size, which moves to the end, a negative one leaves the current
    // position unchanged.
    EXPECT_EQ(s.Position(), 3);
    EXPECT_EQ(s.Size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.Data()[i], 0x11);
    }
}

TEST(MemoryStreamTest, ScalarsRoundTrip) {
    MemoryStream s;
    ASSERT_TRUE(s.Create(0, -1));
    const uint8_t b = 0x81;
    const uint16_t w = 0xBEEF;
    const uint32_t d = 0xDEADBEEFu;
    const uint64_t q = 0x0123456789ABCDEFull;
    EXPECT_EQ(s.Write(&b, 1), 1u);
    EXPECT_EQ(s.Write(&w, 2), 2u);
    EXPECT_EQ(s.Write(&d, 4), 4u);
    EXPECT_EQ(s.Write(&q, 8), 8u);
    EXPECT_EQ(s.Size(), 15);
    // The expected bytes are the little-endian forms of the four values, packed without padding:
    // they start at offsets 0, 1, 3 and 7. The wider values are thus unaligned in the block.
    const uint8_t golden[15] = {0x81, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE, 0xEF,
                                0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(std::memcmp(s.Data(), golden, 15), 0);

    uint8_t b2 = 0;
    uint16_t w2 = 0;
    uint32_t d2 = 0;
    uint64_t q2 = 0;
    ASSERT_TRUE(s.Seek(0));
    EXPECT_EQ(s.Read(&b2, 1), 1u);
    EXPECT_EQ(s.Read(&w2, 2), 2u);
    EXPECT_EQ(s.Read(&d2, 4), 4u);
    EXPECT_EQ(s.Read(&q2, 8), 8u);
    // A read at the end must also leave the destination alone, since q2 is still compared with q
    // below.
    EXPECT_EQ(s.Read(&q2, 8), 0u) << "at the end";
    EXPECT_EQ(b2, b);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(q2, q);
}

TEST(MemoryStreamTest, SetSizeReallocatesGrowableBlocksOnly) {
    MemoryStream fixed;
    ASSERT_TRUE(fixed.Create(8, 0));
    // Asking for the current size succeeds even on a fixed block, as nothing has to change.
    EXPECT_TRUE(fixed.SetSize(8));
    EXPECT_FALSE(fixed.SetSize(9));

    MemoryStream s;
    ASSERT_TRUE(s.Create(0, -1));
    const auto data = Bytes(20, 4);
    ASSERT_EQ(s.Write(data.data(), 20), 20u);
    EXPECT_FALSE(s.SetSize(-1));
    // Shrinking reallocates to exactly 6 bytes and drops the spare capacity. The position was 20
    // after the write, so it has to be pulled back to stay within the content.
    ASSERT_TRUE(s.SetSize(6));
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Capacity(), 6);
    EXPECT_EQ(s.Position(), 6) << "the position follows a shrink";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 6, s.Data()));

    ASSERT_TRUE(s.SetSize(4000));
    EXPECT_EQ(s.Size(), 4000);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 6, s.Data()));

    // Size 0 does not leave the stream without a block: it returns to the 1024 bytes that an empty
    // growable stream starts with, and stays usable.
    ASSERT_TRUE(s.SetSize(0));
    EXPECT_EQ(s.Capacity(), 1024);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStreamTest, ClosedStreamTransfersNothing) {
    MemoryStream s;
    uint8_t buffer[4] = {};
    EXPECT_EQ(s.Read(buffer, 4), 0u);
    EXPECT_EQ(s.Write(buffer, 4), 0u);
    // A closed stream has size 0, so a request for 0 already holds and succeeds, while any real
    // size needs an open stream.
    EXPECT_TRUE(s.SetSize(0));
    EXPECT_FALSE(s.SetSize(4));
    EXPECT_EQ(s.Data(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// FileStream

class FileStreamTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test gets its own fresh
    // folder and the fixed file names used below cannot collide between tests.
    void SetUp() override {
        folder_ = test_support::MakeFreshFolder("qde_stream").string();
    }
    // Removing a file depends on the permissions of its folder rather than its own, so the
    // read-only files some tests leave behind are deleted too.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string HostPath(const char* name) const { return folder_ + "/" + name; }
    NarrowString Path(const char* name) const { return NarrowString(HostPath(name).c_str()); }

    // Host files are written and read with plain stdio, so the checks do not depend on the class
    // under test. A failed ASSERT here returns from this helper alone; the calling test carries
    // on.
    void WriteHostFile(const char* name, const std::string& content) const {
        std::FILE* f = std::fopen(HostPath(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    // This sees what has reached the host, not what an open stream still holds in its buffer.
    // Close or Sync the stream before checking written content.
    std::string ReadHostFile(const char* name) const {
        std::string out;
        std::FILE* f = std::fopen(HostPath(name).c_str(), "rb");
        if (f == nullptr) {
            // A marker instead of an empty string lets tests tell a file that is absent from one
            // that exists with no content.
            return "<missing>";
        }
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
            // Appending by count keeps zero bytes, which the SetSize tests need in their results.
            out.append(buffer, n);
        }
        std::fclose(f);
        return out;
    }

    std::string folder_;
};

TEST_F(FileStreamTest, OpenMeasuresTheSizeAndWritesDoNotChangeIt) {
    WriteHostFile("hundred.bin", std::string(100, 'h'));
    FileStream s;
    ASSERT_TRUE(s.Open(Path("hundred.bin"), false));
    EXPECT_TRUE(s.IsOpen());
    EXPECT_TRUE(s.CanRead());
    EXPECT_TRUE(s.CanWrite());
    EXPECT_TRUE(s.CanSeek());
    EXPECT_FALSE(s.CanGrow());
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Position(), 0);

    ASSERT_TRUE(s.Seek(100));
    // The write starts at the recorded size and still stores all 10 bytes: the recorded size does
    // not limit a file stream as it does a fixed memory block. Position and host file reach 110
    // while Size stays at the value measured on opening.
    EXPECT_EQ(s.Write("0123456789", 10), 10u);
    EXPECT_EQ(s.Position(), 110);
    EXPECT_EQ(s.Size(), 100) << "the recorded size";
    s.Close();
    EXPECT_EQ(ReadHostFile("hundred.bin"), std::string(100, 'h') + "0123456789");
    EXPECT_EQ(FileSize(HostPath("hundred.bin").c_str()), 110u);
}

TEST_F(FileStreamTest, OpenOfAMissingFileCreatesItOnlyWhenAsked) {
    FileStream s;
    EXPECT_FALSE(s.Open(Path("new.bin"), false));
    EXPECT_FALSE(s.IsOpen());
    // A refused open must not leave an empty file behind.
    EXPECT_EQ(ReadHostFile("new.bin"), "<missing>");

    ASSERT_TRUE(s.Open(Path("new.bin"), true));
    EXPECT_TRUE(s.CanWrite());
    EXPECT_EQ(s.Size(), 0);
    EXPECT_FALSE(s.Open(Path("new.bin"), true)) << "already open";
    s.Close();
    EXPECT_EQ(ReadHostFile("new.bin"), "");
    EXPECT_FALSE(s.Open(NarrowString(""), true)) << "no name";
}

TEST_F(FileStreamTest, FileNobodyMayWriteOpensReadOnlyAndIsNeverOverwritten) {
    // Root could open such a file for update: a disk image marked read-only must still be kept
    // as it is, whoever runs the emulator.
    const std::string path = HostPath("readonly.bin");
    WriteHostFile("readonly.bin", "ro");
    chmod(path.c_str(), 0444);
    {
        FileStream s;
        // Without write permission, Open still succeeds and falls back to reading. Callers have to
        // ask CanWrite, because success alone does not promise that writes will work.
        ASSERT_TRUE(s.Open(NarrowString(path.c_str()), false));
        EXPECT_TRUE(s.CanRead());
        EXPECT_FALSE(s.CanWrite());
        EXPECT_EQ(s.Write("x", 1), 0u);
    }
    {
        FileStream s;
        // Overwriting would truncate, so the refusal has to come before the file is touched. The
        // content check at the end of the test covers this as well as the rejected write.
        EXPECT_FALSE(s.Create(NarrowString(path.c_str()), true));
        EXPECT_EQ(s.Refusal(), FileRefusal::kDenied);
    }
    EXPECT_EQ(ReadHostFile("readonly.bin"), "ro");
}

// A file mask without the owner's write bit gives a new file no write permission bit, yet the
// open that creates it may write it: a save goes through such a new temporary file.
TEST_F(FileStreamTest, FileCreatedUnderAMaskWithoutWriteBitsIsWrittenByItsCreator) {
    // The three ways of making a new file share one body through a plain function pointer, which
    // lambdas without captures convert to.
    struct Case {
        const char* name;
        bool (*make)(FileStream&, const NarrowString&);
    };
    const Case cases[] = {
        {"create.bin", [](FileStream& s, const NarrowString& n) { return s.Create(n, false); }},
        {"overwrite.bin", [](FileStream& s, const NarrowString& n) { return s.Create(n, true); }},
        {"open.bin", [](FileStream& s, const NarrowString& n) { return s.Open(n, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mask 0277 turns a requested 0666 into 0400: the owner can read the file back but not
        // write it. The mask belongs to the whole process, so it is restored right after the call,
        // before an ASSERT could leave the test with it still set.
        const mode_t saved = umask(0277);
        FileStream s;
        const bool made = c.make(s, Path(c.name));
        umask(saved);
        ASSERT_TRUE(made) << FileRefusalText(s.Refusal());
        EXPECT_TRUE(s.CanWrite());
        EXPECT_EQ(s.Write("new", 3), 3u);
        EXPECT_TRUE(s.Close());
        EXPECT_EQ(ReadHostFile(c.name), "new");
        // Once made, the file is one nobody may write.
        FileStream again;
        // Permissions are checked when a file is opened. The creating stream kept its write
        // access, whereas this new open meets the read-only mode and falls back to reading.
        ASSERT_TRUE(again.Open(Path(c.name), false));
        EXPECT_FALSE(again.CanWrite());
    }
}

TEST_F(FileStreamTest, FoldersAreNotFiles) {
    FileStream s;
    // POSIX allows a directory to be opened for reading, so the read-only fallback of Open would
    // not by itself keep folders out. The create flag must make no difference either.
    EXPECT_FALSE(s.Open(NarrowString(folder_.c_str()), false));
    EXPECT_FALSE(s.Open(NarrowString(folder_.c_str()), true));
    EXPECT_FALSE(s.Create(NarrowString(folder_.c_str()), true));
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(FileStreamTest, CreateWithoutOverwriteLeavesAnExistingFileAlone) {
    WriteHostFile("keep.bin", "precious");
    FileStream s;
    EXPECT_FALSE(s.Create(Path("keep.bin"), false));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(ReadHostFile("keep.bin"), "precious");

    ASSERT_TRUE(s.Create(Path("keep.bin"), true));
    EXPECT_TRUE(s.CanRead());
    EXPECT_TRUE(s.CanWrite());
    EXPECT_EQ(s.Size(), 0);
    // The stream is still open here, so the truncation has to happen in Create and not wait for
    // Close.
    EXPECT_EQ(ReadHostFile("keep.bin"), "") << "overwrite truncates";

    FileStream fresh;
    EXPECT_TRUE(fresh.Create(Path("fresh.bin"), false));
}

// C stdio requires a flush or a positioning call when an update stream switches between reading
// and writing. Callers of FileStream are spared that, and this test switches in both directions
// without a Seek.
TEST_F(FileStreamTest, ReadsAndWritesMayFollowEachOtherWithoutASeek) {
    FileStream s;
    ASSERT_TRUE(s.Create(Path("mixed.bin"), true));
    ASSERT_EQ(s.Write("hello world", 11), 11u);
    ASSERT_TRUE(s.Seek(0));
    ASSERT_EQ(s.Write("HE", 2), 2u);
    char buffer[8] = {};
    EXPECT_EQ(s.Read(buffer, 3), 3u) << "a read right after a write";
    EXPECT_EQ(std::string(buffer, 3), "llo");
    // The position is 5 after "HE" and "llo", so the underscore replaces the space. The next read
    // starts at 6 and gets the remaining 5 of the 8 bytes asked for.
    EXPECT_EQ(s.Write("_", 1), 1u) << "a write right after a read";
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Read(buffer, 8), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    s.Close();
    EXPECT_EQ(ReadHostFile("mixed.bin"), "HEllo_world");
}

TEST_F(FileStreamTest, TransfersAtPositions) {
    WriteHostFile("at.bin", "abcdefgh");
    FileStream s;
    ASSERT_TRUE(s.Open(Path("at.bin"), false));
    char buffer[4] = {};
    EXPECT_EQ(s.ReadAt(buffer, 6, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "gh");
    // The bytes at offsets 2 and 3 are replaced in place. The failed calls that follow must add
    // nothing, which the final content confirms.
    EXPECT_EQ(s.WriteAt("XY", 2, 2), 2u);
    EXPECT_EQ(s.ReadAt(buffer, -1, 4), 0u) << "a failed seek reads nothing";
    EXPECT_EQ(s.WriteAt("Z", -1, 1), 0u);
    s.Close();
    EXPECT_EQ(ReadHostFile("at.bin"), "abXYefgh");
}

TEST_F(FileStreamTest, PositionsBeyond4GiB) {
    FileStream s;
    ASSERT_TRUE(s.Create(Path("sparse.bin"), true));
    // This is 4294967312. An offset cut to 32 bits would become 16, so the data would land near
    // the start and the file would end at 20 bytes.
    const int64_t far = (int64_t{1} << 32) + 16;
    // Unlike a memory stream, a file stream accepts a write beyond its end. The skipped range
    // reads as zeros, and file systems with sparse files store no blocks for it.
    EXPECT_EQ(s.WriteAt("FAR!", far, 4), 4u);
    EXPECT_EQ(s.Position(), far + 4);
    char buffer[4] = {};
    // The recorded size is still 0 after Create, so this read also shows that the recorded size
    // does not bound reads.
    EXPECT_EQ(s.ReadAt(buffer, far, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "FAR!");
    s.Close();
    EXPECT_EQ(FileSize(HostPath("sparse.bin").c_str()), static_cast<uint64_t>(far + 4));

    // Opening again measures the file anew, which is how Size catches up with the earlier write
    // and proves able to hold a value above 32 bits.
    ASSERT_TRUE(s.Open(Path("sparse.bin"), false));
    EXPECT_EQ(s.Size(), far + 4);
}

TEST_F(FileStreamTest, SetSizeAppendsZerosAndNeverTruncates) {
    WriteHostFile("ten.bin", "0123456789");
    FileStream s;
    ASSERT_TRUE(s.Open(Path("ten.bin"), false));
    EXPECT_TRUE(s.SetSize(10));
    // Extending from 10 to 14 appends four zeros and leaves the position at the new end.
    ASSERT_TRUE(s.SetSize(14));
    EXPECT_EQ(s.Size(), 14);
    EXPECT_EQ(s.Position(), 14);
    EXPECT_FALSE(s.SetSize(5));
    EXPECT_EQ(s.Size(), 14);
    s.Close();
    // The explicit length of 14 is needed, as a string built from the literal alone would stop at
    // the first zero byte.
    EXPECT_EQ(ReadHostFile("ten.bin"), std::string("0123456789\0\0\0\0", 14));
}

// Writes do not update the recorded size; extending must start at the real end of the file and
// keep what was written.
TEST_F(FileStreamTest, SetSizeKeepsDataWrittenPastTheRecordedSize) {
    FileStream s;
    ASSERT_TRUE(s.Create(Path("grown.bin"), true));
    ASSERT_EQ(s.Write("0123456789", 10), 10u);
    EXPECT_EQ(s.Size(), 0);
    // The recorded size is 0 but the file holds 10 bytes. Padding from the recorded size would
    // overwrite the digits, so four zeros go in at offset 10.
    ASSERT_TRUE(s.SetSize(14));
    EXPECT_EQ(s.Size(), 14);
    EXPECT_FALSE(s.SetSize(12));
    ASSERT_TRUE(s.Seek(14));
    ASSERT_EQ(s.Write("ab", 2), 2u);
    // 15 is above the recorded size of 14 yet below the real 16, so comparing with the recorded
    // size alone would let this through.
    EXPECT_FALSE(s.SetSize(15)) << "the file already holds 16 bytes";
    EXPECT_EQ(s.Position(), 16) << "a refused SetSize leaves the position";
    // The position was at the end of the file before. Repeating the refusal from 11 shows that the
    // position is restored, not merely left at the end by measuring the length.
    ASSERT_TRUE(s.Seek(11));
    EXPECT_FALSE(s.SetSize(15));
    EXPECT_EQ(s.Position(), 11);
    // 16 equals the real length, so the call succeeds with nothing to append.
    EXPECT_TRUE(s.SetSize(16));
    s.Close();
    EXPECT_EQ(ReadHostFile("grown.bin"), std::string("0123456789\0\0\0\0ab", 16));
}

TEST_F(FileStreamTest, ClosedStreamFailsQuietlyAndKeepsItsName) {
    FileStream s;
    char buffer[4] = {};
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    // Even a seek to 0 fails here, although Position reports 0: a position on a closed stream is a
    // default and not a place in a file.
    EXPECT_FALSE(s.Seek(0));
    EXPECT_EQ(s.Read(buffer, 4), 0u);
    EXPECT_EQ(s.Write(buffer, 4), 0u);
    EXPECT_EQ(s.ReadAt(buffer, 0, 4), 0u);
    EXPECT_EQ(s.WriteAt(buffer, 0, 4), 0u);
    EXPECT_TRUE(s.SetSize(0));
    EXPECT_FALSE(s.SetSize(1));

    ASSERT_TRUE(s.Create(Path("named.bin"), true));
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.CanRead());
    EXPECT_FALSE(s.CanWrite());
    // The name outlives Close, so a caller can still say which file it was, for instance after a
    // failed close.
    EXPECT_EQ(HostFileName(s.Name()), HostPath("named.bin"));
}

TEST_F(FileStreamTest, CloseReportsDataTheHostRefused) {
    FileStream file;
    ASSERT_TRUE(file.Create(Path("full.bin"), true));
    const std::string content(100, 'x');
    {
        // The limit lasts for this block, so the host accepts no more than 16 of the 100 bytes. It
        // must be gone before the second file is written, which is expected to succeed in full.
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        // The write lands in stdio's buffer and reports success; the host refuses it at close.
        EXPECT_EQ(file.Write(content.data(), content.size()), content.size());
        EXPECT_FALSE(file.Close());
    }
    // A failed Close still ends the use of the old file, and the same object can create another.
    // One failure must not spoil the result of the next Close.
    ASSERT_TRUE(file.Create(Path("fine.bin"), true));
    EXPECT_EQ(file.Write(content.data(), content.size()), content.size());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadHostFile("fine.bin"), content);
}

// Sync hands the buffered data to the host, so a write that the host refuses shows there, before
// the file could replace another.
TEST_F(FileStreamTest, SyncReportsDataTheHostRefused) {
    FileStream file;
    const std::string content(100, 'x');
    ASSERT_TRUE(file.Create(Path("full.bin"), true));
    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(file.Write(content.data(), content.size()), content.size());
        EXPECT_FALSE(file.Sync());
        // Sync has already reported the loss, so this result is not checked. Closing inside the
        // block keeps the limit in force for whatever is still buffered.
        file.Close();
    }
    ASSERT_TRUE(file.Create(Path("fine.bin"), true));
    EXPECT_EQ(file.Write(content.data(), content.size()), content.size());
    EXPECT_TRUE(file.Sync());
    EXPECT_EQ(ReadHostFile("fine.bin"), content);  // on the host before the file is closed
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Sync());  // nothing open
}

TEST_F(FileStreamTest, WideNamesBecomeUtf8) {
    PathString name(folder_.c_str());
    // The two characters need two and three bytes in UTF-8: U+00E9 becomes C3 A9 and U+20AC
    // becomes E2 82 AC. The host file is looked up below by exactly those bytes.
    name.AppendW(u"/caf\u00E9\u20AC.bin");
    FileStream s;
    ASSERT_TRUE(s.Create(name, false));
    ASSERT_EQ(s.Write("wide", 4), 4u);
    s.Close();
    EXPECT_EQ(ReadHostFile("caf\xC3\xA9\xE2\x82\xAC.bin"), "wide");

    ASSERT_TRUE(s.Open(name, false));
    EXPECT_EQ(s.Size(), 4);
    // The stored name must still equal the wide original, so the conversion for the host does not
    // alter what Name returns.
    EXPECT_EQ(s.Name().CompareWide(name), 0);
}

}  // namespace
}  // namespace common
