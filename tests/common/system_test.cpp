// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/stream.h"
#include "common/strings.h"
#include "support/scratch_folder.h"

namespace common {
namespace {

// A scratch folder of the test's own, removed with everything in it.
class TempFolder {
public:
    // Only joins the two parts and creates nothing on disk, so a test may also name a file that is
    // meant to be missing.
    std::string File(const char* name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    // Must stay declared before path_: members are initialised in order of declaration, and path_
    // reads folder_.Path() in its own initialiser.
    test_support::ScratchFolder folder_{"qde_system"};
    std::string path_ = folder_.Path().string();
};

// Creates or truncates the file in binary mode. The assertion returns from this helper alone, so
// after a failed fopen the calling test carries on and its later expectations fail too.
void WriteHostFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

TEST(NextPowerOfTwoTest, RoundsUpAndWrapsToZeroAboveTheTopBit) {
    // A power of two maps to itself and other values go up, so 1025 gives 2048. The largest result
    // is 0x80000000; from 0x80000001 on the answer no longer fits 32 bits and is 0, the same
    // answer as for an input of 0.
    const struct {
        uint32_t n;
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {1024, 1024},
        {1025, 2048},
        {0x40000001u, 0x80000000u},
        {0x80000000u, 0x80000000u},
        {0x80000001u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << std::hex << c.n;
    }
}

struct Sha1Case {
    std::string message;
    uint32_t h[5];
};

// Reserves the whole length first, so building the message of a million characters takes no
// repeated growth of the buffer.
std::string Repeat(const std::string& unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// Bytes (i * 7 + 3) mod 256: every byte value appears, so a byte-order slip shows.
std::string Pattern(size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // 7 shares no factor with 256, so a byte value cannot come back before 256 positions have
        // passed. The sequence starts 3, 10, 17, and index 37 gives 262, which the mask cuts to 6.
        out[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return out;
}

// Taking the expected words as a reference to an array of five makes the compiler reject a table
// of another size. The digest comes back as five 32-bit numbers, so the comparison does not depend
// on the byte order of the host.
void ExpectSha1(const std::string& message, const uint32_t (&expected)[5]) {
    uint32_t h[5] = {};
    Sha1Digest(message.data(), static_cast<uint32_t>(message.size()), &h[0], &h[1], &h[2], &h[3],
               &h[4]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(h[i], expected[i]) << "length " << message.size() << " word " << i;
    }
}

TEST(Sha1DigestTest, MatchesTheStandardExampleVectors) {
    // The lengths are 0, 3, 56, 112 and 1000000 bytes. With the marker byte and the 8-byte length,
    // 56 bytes need 65 and so spill into a second block. A million bytes are exactly 15625 blocks,
    // so there the padding forms a block of its own.
    const Sha1Case cases[] = {
        {"", {0xDA39A3EEu, 0x5E6B4B0Du, 0x3255BFEFu, 0x95601890u, 0xAFD80709u}},
        {"abc", {0xA9993E36u, 0x4706816Au, 0xBA3E2571u, 0x7850C26Cu, 0x9CD0D89Du}},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x84983E44u, 0x1C3BD26Eu, 0xBAAE4AA1u, 0xF95129E5u, 0xE54670F1u}},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         {0xA49B2446u, 0xA02C645Bu, 0xF419F995u, 0xB6709125u, 0x3A04A259u}},
        {Repeat("a", 1000000), {0x34AA973Cu, 0xD4C4DAA4u, 0xF61EEB2Bu, 0xDBAD2731u, 0x6534016Fu}},
    };
    for (const auto& c : cases) {
        ExpectSha1(c.message, c.h);
    }
}

// Lengths around the padding boundaries: 55 (marker and length just fit), 56 to 63 (one more
// block), 64 and the same again one block later.
TEST(Sha1DigestTest, MatchesAtThePaddingBoundaries) {
    // Padding adds 9 bytes at least: 55 + 9 = 64 fills one block and 119 + 9 = 128 fills two,
    // while 56 and 120 each need one block more.
    const struct {
        size_t length;
        uint32_t h[5];
    } cases[] = {
        {1, {0x9842926Au, 0xF7CA0A8Cu, 0xCA12604Fu, 0x945414F0u, 0x7B01E13Du}},
        {55, {0xDDF57317u, 0xEF34BFEEu, 0x3B6DF83Du, 0x35909893u, 0x0EB278BCu}},
        {56, {0xA0D492BBu, 0x0FC889D0u, 0xECA3BC13u, 0x7066AB6Fu, 0x4F74F369u}},
        {57, {0x11A02DCFu, 0x95859677u, 0xA62E7502u, 0x4067C22Bu, 0x165D890Fu}},
        {63, {0xC5585674u, 0x9BEF509Bu, 0xDFE6BFEBu, 0xFC7BF4E7u, 0x93E82132u}},
        {64, {0xBEDE92BEu, 0x29C3874Eu, 0x1B54DDC7u, 0x7988D606u, 0xFC857A8Eu}},
        {65, {0xB05A8052u, 0x2B053D6Du, 0xC7E0A517u, 0xD0E70212u, 0xC7DAD11Fu}},
        {119, {0x504E2737u, 0x6A6E0F0Du, 0xBA8295B8u, 0x5CB25DC4u, 0xDFA17D23u}},
        {120, {0x82134B02u, 0xFB3F7024u, 0x91BE9BEDu, 0x581EEAB5u, 0x9334ACB2u}},
        {127, {0x34D5E582u, 0x029E9B9Bu, 0x85B2FEBEu, 0x31DA3DB7u, 0xCDABAAEAu}},
        {128, {0xA09133E6u, 0x730FFE89u, 0x9EFB7020u, 0x4CB5646Cu, 0xD5DC24EEu}},
    };
    for (const auto& c : cases) {
        const std::string message = Pattern(c.length);
        // The copy has a buffer of its own, so padding written into the caller's message would
        // show up as a difference.
        const std::string copy = message;
        ExpectSha1(message, c.h);
        EXPECT_EQ(message, copy) << "the input is left untouched";
    }
}

TEST(MemoryBlockTest, FillTakesTheCountBeforeTheValue) {
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    // The order differs from std::memset. With the last two arguments swapped, the call would
    // write 65 bytes of value 3 and run past the six-byte array.
    EXPECT_EQ(FillMemoryBlock(block + 1, 3, 0x41), block + 1);
    const uint8_t expected[6] = {1, 0x41, 0x41, 0x41, 5, 6};
    EXPECT_EQ(std::memcmp(block, expected, 6), 0);

    // Works on the result of the fill above: indexes 2 and 3 become 0, while the 0x41 before them
    // and the 5 after them must stay.
    EXPECT_EQ(ZeroMemoryBlock(block + 2, 2), block + 2);
    const uint8_t zeroed[6] = {1, 0x41, 0, 0, 5, 6};
    EXPECT_EQ(std::memcmp(block, zeroed, 6), 0);
}

TEST(MemoryBlockTest, CopyToItselfLeavesTheBlockAndReturnsIt) {
    uint8_t block[4] = {9, 8, 7, 6};
    // Source and target are the same block here, an overlap that std::memcpy does not allow.
    // CopyMemoryBlock has to accept it.
    EXPECT_EQ(CopyMemoryBlock(block, block, 4), block);
    const uint8_t same[4] = {9, 8, 7, 6};
    EXPECT_EQ(std::memcmp(block, same, 4), 0);

    uint8_t target[4] = {};
    // Three of four bytes are copied, so the 0 left at the end of target proves that the count is
    // respected.
    EXPECT_EQ(CopyMemoryBlock(target, block, 3), target);
    const uint8_t copied[4] = {9, 8, 7, 0};
    EXPECT_EQ(std::memcmp(target, copied, 4), 0);
}

TEST(ClockTest, CountsNanosecondsForwardAcrossASleep) {
    uint64_t frequency = 0;
    EXPECT_TRUE(Clock::Frequency(&frequency));
    // At this frequency one tick is one nanosecond, which is why the 3 ms below are compared as
    // 3000000 ticks.
    EXPECT_EQ(frequency, 1000000000u);

    uint64_t before = 0;
    uint64_t after = 0;
    EXPECT_TRUE(Clock::Counter(&before));
    // A sleep of 0 ms has to return as well. Just a lower bound is checked for both sleeps, as the
    // scheduler may wake the thread later than asked.
    SleepMs(0);
    SleepMs(3);
    EXPECT_TRUE(Clock::Counter(&after));
    EXPECT_GE(after - before, 3000000u) << "a sleep of 3 ms lasts at least 3 ms of the counter";
}

TEST(PagesTest, RefusesEmptyAndNegativeSizes) {
    EXPECT_EQ(AllocPages(0, false), nullptr);
    // As an unsigned 64-bit number -4096 is 0xFFFFFFFFFFFFF000. The next call uses
    // 0x8000000000000000, the smallest value with the top bit set, so together they cover both
    // ends of the range that is negative when read as signed.
    EXPECT_EQ(AllocPages(static_cast<uint64_t>(-4096), false), nullptr);
    EXPECT_EQ(AllocPages(0x8000000000000000u, true), nullptr);
    FreePages(nullptr, 4096);  // nothing happens
}

TEST(PagesTest, GivesZeroFilledWritablePages) {
    for (const bool executable : {false, true}) {
        // 12388 bytes, on purpose not a multiple of 4096: the last 100 bytes lie in a fourth page,
        // which must be zeroed and writable like the others.
        const uint64_t size = 3 * 4096 + 100;
        auto* p = static_cast<uint8_t*>(AllocPages(size, executable));
        ASSERT_NE(p, nullptr);
        for (uint64_t i = 0; i < size; ++i) {
            // A fatal assertion in the loop stops at the first byte that is not zero instead of
            // reporting thousands of them.
            ASSERT_EQ(p[i], 0) << i;
        }
        std::memset(p, 0xA5, size);
        EXPECT_EQ(p[size - 1], 0xA5);
        // Freed with the same size that was asked for, not with a size rounded up to whole pages.
        FreePages(p, size);
    }
}

TEST(FileQueryTest, ReadsBytesFromTheStartOfARegularFileOnly) {
    TempFolder folder;
    const std::string path = folder.File("data.bin");
    WriteHostFile(path, "0123456789");

    char buffer[16] = {};
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asks for 16 bytes of a 10-byte file and gets the count really read. The text starts at "0"
    // again, so the earlier read of 4 bytes left no position behind.
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, sizeof(buffer)), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");

    // A zero count, null arguments, a missing file and a folder all answer 0, so the result alone
    // does not tell a caller which of them it met.
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 0), 0u);
    EXPECT_EQ(ReadFileBytes(nullptr, buffer, 4), 0u);
    EXPECT_EQ(ReadFileBytes(path.c_str(), nullptr, 4), 0u);
    EXPECT_EQ(ReadFileBytes(folder.File("missing").c_str(), buffer, 4), 0u);
    EXPECT_EQ(ReadFileBytes(folder.Path().c_str(), buffer, 4), 0u) << "a folder is no file";
}

TEST(FileQueryTest, SizeIsZeroForMissingEmptyAndFolder) {
    TempFolder folder;
    WriteHostFile(folder.File("empty"), "");
    WriteHostFile(folder.File("hundred"), std::string(100, 'x'));

    EXPECT_EQ(FileSize(folder.File("hundred").c_str()), 100u);
    // An empty file gives the same 0 as a missing one or a folder; callers that need the
    // difference must ask in another way.
    EXPECT_EQ(FileSize(folder.File("empty").c_str()), 0u);
    EXPECT_EQ(FileSize(folder.File("missing").c_str()), 0u);
    EXPECT_EQ(FileSize(folder.Path().c_str()), 0u);
    EXPECT_EQ(FileSize(nullptr), 0u);
}

// Runs query in a thread of its own and tells whether it ended within a second. An open that
// waits for a writer of the FIFO is released afterwards by opening the FIFO for writing.
bool EndsWithinASecond(const std::string& fifo, const std::function<void()>& query) {
    // The async policy forces a real thread; a deferred task would run inside the wait. The
    // future's destructor also blocks until the thread ends, so a query stuck on the FIFO has to
    // be released before this function can return.
    std::future<void> done = std::async(std::launch::async, query);
    if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
        return true;
    }
    // With O_NONBLOCK this open cannot hang itself: it fails when nobody has the FIFO open for
    // reading, and succeeds when the query waits there as a reader.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // The query writes to the caller's local variables by reference, so it must have ended before
    // the caller goes on. The writer stays open until then.
    done.wait();
    if (writer >= 0) {
        close(writer);
    }
    return false;
}

// A FIFO without a writer would hold an ordinary open for ever: every file query refuses it at
// once, as it refuses a folder, and tells why.
TEST(FileQueryTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
    TempFolder folder;
    const std::string fifo = folder.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        FileRefusal why;
    } cases[] = {{fifo, FileRefusal::kNotRegular},
                 {folder.Path(), FileRefusal::kFolder},
                 {folder.File("missing"), FileRefusal::kMissing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* mode : {"rb", "r+b", "w+b"}) {
            if (c.why == FileRefusal::kMissing && mode[0] == 'w') {
                continue;  // it would create the file
            }
            // Starts as kNone, which no case expects, so a reason that was never stored fails the
            // comparison below.
            FileRefusal why = FileRefusal::kNone;
            std::FILE* file = nullptr;
            EXPECT_TRUE(EndsWithinASecond(fifo, [&] {
                file = OpenRegularFile(c.path.c_str(), mode, &why);
            })) << mode;
            EXPECT_EQ(file, nullptr) << mode;
            // Closes a file that was opened against expectation, so one failure does not leave a
            // handle behind for the remaining modes.
            if (file != nullptr) {
                std::fclose(file);
            }
            EXPECT_EQ(why, c.why) << mode;
        }
        // Starts at 1 because the expected answer is 0; a query that stored nothing would
        // otherwise pass. The read count and the opened flag below follow the same rule.
        uint64_t size = 1;
        EXPECT_TRUE(EndsWithinASecond(fifo, [&] { size = FileSize(c.path.c_str()); }));
        EXPECT_EQ(size, 0u);
        char buffer[4];
        uint64_t read = 1;
        EXPECT_TRUE(EndsWithinASecond(
            fifo, [&] { read = ReadFileBytes(c.path.c_str(), buffer, sizeof(buffer)); }));
        EXPECT_EQ(read, 0u);
        // A new stream for each case, so the refusal checked below cannot be left over from the
        // case before.
        FileStream stream;
        bool opened = true;
        EXPECT_TRUE(EndsWithinASecond(
            fifo, [&] { opened = stream.Open(NarrowString(c.path.c_str()), false); }));
        EXPECT_FALSE(opened);
        EXPECT_EQ(stream.Refusal(), c.why);
    }
    EXPECT_STREQ(FileRefusalText(FileRefusal::kFolder), "a folder, not a file");
    EXPECT_STREQ(FileRefusalText(FileRefusal::kNotRegular), "not a regular file");
}

TEST(FileQueryTest, AnEmptyingOpenEmptiesOnlyARegularFile) {
    TempFolder folder;
    const std::string path = folder.File("data.bin");
    WriteHostFile(path, "0123456789");
    // Starts with a failure reason, so the test shows that a successful open resets it to kNone.
    FileRefusal why = FileRefusal::kFailed;
    std::FILE* file = OpenRegularFile(path.c_str(), "w+b", &why);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(why, FileRefusal::kNone);
    std::fclose(file);
    EXPECT_EQ(FileSize(path.c_str()), 0u);
    // The reason argument is left out here; a caller who does not need it may do so.
    EXPECT_EQ(OpenRegularFile(path.c_str(), "a+"), nullptr) << "a mode this host does not offer";
}

TEST(FileQueryTest, TellGivesTheStreamPosition) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileTell64(f), 0u);
    std::fwrite("seven!!", 1, 7, f);
    // The seven bytes may still sit in the stdio buffer, yet the position must count them.
    EXPECT_EQ(FileTell64(f), 7u);
    std::fclose(f);
}

TEST(FileQueryTest, HostNamesAreUtf8) {
    NarrowString narrow("/tmp/\xE9t\xE9");
    EXPECT_EQ(HostFileName(narrow), "/tmp/\xE9t\xE9") << "8-bit names go byte for byte";

    WideString wide;
    wide.AssignW(u"a\u00E9\u20AC\U0001F600/b");
    // The last character is a surrogate pair in UTF-16. It has to become one sequence of four
    // bytes, F0 9F 98 80, and not two sequences of three.
    EXPECT_EQ(HostFileName(wide), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/b");

    // A lone DC80h-DCFFh is a host byte that was not UTF-8; other lone surrogates stay distinct.
    wide.AssignW(u"\xDC80\xDCE9\xDCFF|\xDC7F|\xD800");
    // DC80, DCE9 and DCFF give their low byte alone. DC7F lies one below that range and D800
    // outside it, so both are written in the three-byte form, ED B1 BF and ED A0 80.
    EXPECT_EQ(HostFileName(wide), "\x80\xE9\xFF|\xED\xB1\xBF|\xED\xA0\x80");
}

TEST(SystemQueryTest, AnswersForThisHost) {
    EXPECT_GE(ProcessorCount(), 1u);
    EXPECT_EQ(OsPlatform(), 2u);
    // Asked a second time on purpose: the answer has to stay the same on repeated calls.
    EXPECT_EQ(OsPlatform(), 2u);

    uint32_t major = 0;
    uint32_t minor = 0;
    ASSERT_TRUE(OsVersion(&major, &minor));
    EXPECT_EQ(OsMajorVersion(), major);
    EXPECT_GE(major, 2u);

    uint32_t total = 0;
    uint32_t available = 0;
    MemoryStatusMb(&total, &available);
    EXPECT_NE(total, 0xFFFFFFFFu);
    // Both values start at 0, so without this check the comparison after it would also hold if
    // nothing had been stored.
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);

    int width = 0;
    int height = 0;
    EXPECT_TRUE(ScreenSize(&width, &height));
    // The expected size is a constant, so the answer must not follow the display the test happens
    // to run on.
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_TRUE(PlatformInit());
}

TEST(BuildInfoTest, ReplacesTheTextWithTheBuildDescription) {
    NarrowString text("old text");
    BuildInfo::Text(text);
#if defined(__clang__)
    // Clang is tested for first because it defines __GNUC__ as well. The version comes from the
    // compiler of this test, so the library has to be built with the same one for the texts to
    // match.
    const std::string expected = "Unicode, x86-64, Clang " + std::to_string(__clang_major__) + "." +
                                 std::to_string(__clang_minor__) + "." +
                                 std::to_string(__clang_patchlevel__);
#else
    const std::string expected = "Unicode, x86-64, GCC " + std::to_string(__GNUC__) + "." +
                                 std::to_string(__GNUC_MINOR__) + "." +
                                 std::to_string(__GNUC_PATCHLEVEL__);
#endif
    EXPECT_EQ(std::string(text.CStr()), expected);
}

}  // namespace
}  // namespace common
