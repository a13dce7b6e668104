// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/image_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "common/files.h"
#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;

// A memory stream that counts its destruction and can refuse to seek.
class CountedStream : public common::MemoryStream {
public:
    // The destructor writes through deaths, so the counter must outlive the stream. The 64 here is
    // the size the forwarding test expects.
    explicit CountedStream(int* deaths) : deaths_(deaths) { Create(64, 64); }
    ~CountedStream() override { ++*deaths_; }
    // The refusal is tested first, so a refused seek never reaches the base class and the position
    // stays put.
    bool Seek(int64_t position) override { return !refuseSeek && MemoryStream::Seek(position); }
    bool refuseSeek = false;

private:
    int* deaths_;
};

// The forwarding layer with a format that opens nothing.
class PlainForwarding : public ForwardingImageStream {
public:
    // Since Open always fails, a test has to attach a stream through SetInner.
    bool Open(const common::PathString&) override { return false; }
    void Close() override {}
};

TEST(ImageStreamTest, FileImageOpensExistingFilesOnly) {
    const std::string missing = test::TempPath("missing.img");
    // A file left by an earlier run would let Open succeed; with it gone, the Exists check below
    // also proves that a failed Open creates nothing.
    std::remove(missing.c_str());
    FileImageStream stream;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_FALSE(stream.Open(test::Path(missing)));
    EXPECT_FALSE(common::File::Exists(test::Path(missing)));
    EXPECT_FALSE(stream.Open(common::PathString("")));

    ImageFile first("first.img", 4096);
    ImageFile second("second.img", 1024);
    ASSERT_TRUE(stream.Open(first.Name()));
    EXPECT_TRUE(stream.CanWrite());
    // An open stream refuses a second Open and keeps its first file: the size stays 4096, not
    // 1024.
    EXPECT_FALSE(stream.Open(second.Name()));
    EXPECT_EQ(stream.Size(), 4096);

    uint8_t byte = 0;
    EXPECT_EQ(stream.ReadAt(&byte, 1000, 1), 1u);
    EXPECT_EQ(byte, test::PatternByte(1000));
    const uint8_t value = 0x5A;
    EXPECT_EQ(stream.WriteAt(&value, 7, 1), 1u);
    // A written byte is in the file at once.
    EXPECT_EQ(first.Bytes()[7], 0x5A);

    stream.Close();
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.ReadAt(&byte, 0, 1), 0u);
}

TEST(ImageStreamTest, FlatImageHasNoGeometryOrSectorAccess) {
    ImageFile file("flat.img", 4096);
    FileImageStream stream;
    ASSERT_TRUE(stream.Open(file.Name()));
    uint64_t geometry[4] = {1, 2, 3, 4};
    EXPECT_FALSE(stream.GetGeometry(&geometry[0], &geometry[1], &geometry[2], &geometry[3]));
    // The refused call must leave the caller's value alone, so the fourth marker is still 4.
    EXPECT_EQ(geometry[3], 4u);
    uint8_t buffer[512] = {};
    EXPECT_EQ(stream.ReadSector(buffer, 0, 0, 0, 512), 0u);
    EXPECT_EQ(stream.WriteSector(buffer, 0, 0, 0, 512), 0u);
    EXPECT_EQ(file.Bytes(), test::Pattern(4096));
}

TEST(ImageStreamTest, WriteDeniedFileReadsButTakesNoWrites) {
    ImageFile file("denied.img", 2048);
    FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
    FileImageStream stream;
    const bool opened = stream.Open(file.Name());
    // The policy is static and outlives this test. It is cleared before ASSERT_TRUE, which returns
    // on failure and would otherwise leave it set for later tests.
    FileImageStream::SetWriteDeniedPolicy(nullptr);
    ASSERT_TRUE(opened);
    // The policy is already cleared here, so the denial must have been settled during Open.
    EXPECT_FALSE(stream.CanWrite());
    const uint8_t value = 1;
    EXPECT_EQ(stream.WriteAt(&value, 0, 1), 0u);
    EXPECT_EQ(stream.Write(&value, 1), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(stream.ReadAt(&byte, 5, 1), 1u);
    EXPECT_EQ(file.Bytes(), test::Pattern(2048));
}

TEST(ImageStreamTest, ForwardingStreamPassesOnAndOwnsWhatItIsGiven) {
    int deaths = 0;
    {
        PlainForwarding stream;
        auto* inner = new CountedStream(&deaths);
        stream.SetInner(inner, true);
        EXPECT_TRUE(stream.IsOpen());
        EXPECT_EQ(stream.Size(), 64);
        const uint8_t value = 9;
        EXPECT_EQ(stream.WriteAt(&value, 10, 1), 1u);
        uint8_t byte = 0;
        EXPECT_EQ(stream.ReadAt(&byte, 10, 1), 1u);
        EXPECT_EQ(byte, 9);
        // With seeking refused, both calls must report 0 bytes instead of transferring at whatever
        // position the inner stream has.
        inner->refuseSeek = true;
        EXPECT_EQ(stream.ReadAt(&byte, 10, 1), 0u);
        EXPECT_EQ(stream.WriteAt(&value, 10, 1), 0u);

        // Replacing an owned inner stream deletes it; an unowned one is left alone.
        CountedStream borrowed(&deaths);
        stream.SetInner(&borrowed, false);
        EXPECT_EQ(deaths, 1);
        // This also detaches borrowed, which is declared after stream and therefore destroyed
        // before it.
        stream.SetInner(new CountedStream(&deaths), true);
        EXPECT_EQ(deaths, 1);
    }
    // The three are the first inner stream when replaced, borrowed at the end of the scope, and
    // the last owned stream along with its wrapper.
    EXPECT_EQ(deaths, 3);
}

}  // namespace
}  // namespace emu
