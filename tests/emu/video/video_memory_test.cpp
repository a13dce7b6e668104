// SPDX-License-Identifier: GPL-2.0-or-later
// The video memory window, its pages and the emulated BIOS's byte access.
#include "emu/video/video_memory.h"

#include <gtest/gtest.h>

#include "video_test_support.h"

namespace emu {
namespace {

using video_test::VideoMachine;

TEST(VideoMemoryTest, WindowShowsTheSixteenKilobyteBlockTwice) {
    VideoMachine machine;
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& stub = *machine.adapter;
    ASSERT_EQ(stub.MemorySize, 16 * 1024);
    ASSERT_EQ(stub.AddressMask, 0x3FFFu);
    machine.memory->WriteByte(0xB8005, 0x12);
    EXPECT_EQ(stub.Memory[5], 0x12);
    // The 32 KB window at B8000h mirrors the 16 KB block at BC000h.
    EXPECT_EQ(machine.memory->ReadByte(0xBC005, 0), 0x12);
    machine.memory->WriteByte(0xBFFFF, 0x34);
    EXPECT_EQ(stub.Memory[0x3FFF], 0x34);
    // Outside the window the adapter sees nothing.
    machine.memory->WriteByte(0xC0000, 0x56);
    EXPECT_NE(stub.Memory[0], 0x56);
}

TEST(VideoMemoryTest, WordWriteArrivesAsTwoBytes) {
    VideoMachine machine;
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& stub = *machine.adapter;
    stub.writes.clear();
    machine.memory->WriteWord(0xB8010, 0x3412);
    EXPECT_EQ(stub.writes, (std::vector<int32_t>{0x10, 0x11}));
    EXPECT_EQ(stub.Memory[0x10], 0x12);
    EXPECT_EQ(stub.Memory[0x11], 0x34);
    EXPECT_EQ(machine.memory->ReadWord(0xB8010, 0), 0x3412);
}

TEST(VideoMemoryTest, QuietReadsReachTheAdapterAsSuchAndChangeNothing) {
    VideoMachine machine;
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& stub = *machine.adapter;
    machine.Ticks(200);  // one frame drawn: nothing left to render
    const int32_t pending = machine.renderer.LinesToRender();
    stub.readFlags.clear();
    stub.Memory[7] = 0x99;
    EXPECT_EQ(machine.memory->ReadByte(0xB8007, 1), 0x99);
    EXPECT_EQ(stub.ReadVideoByte(0xB8007, 1), 0x99u);
    EXPECT_EQ(stub.readFlags, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(machine.renderer.LinesToRender(), pending);
    // A write does invalidate the frame.
    machine.memory->WriteByte(0xB8007, 0x98);
    EXPECT_EQ(machine.renderer.LinesToRender(), 200);
}

TEST(VideoMemoryTest, ByteAccessOfTheBiosStaysInsideTheMemory) {
    VideoMachine machine;
    machine.adapter->AddressMask = 0x7FFF;
    machine.adapter->memoryKb = 16;
    ASSERT_TRUE(machine.StartAt());
    video_test::StubAdapter& stub = *machine.adapter;
    // Init's own SetPageSize put the mask back; widen it as an adapter with a partial window
    // would.
    stub.AddressMask = 0x7FFF;
    stub.WriteVideoByte(0xB8000 + 0x4000, 0x55);
    EXPECT_EQ(stub.ReadVideoByte(0xB8000 + 0x4000, 0), 0xFFFFFFFFu);
    stub.WriteVideoByte(0xB8000 + 0x3FFF, 0x66);
    EXPECT_EQ(stub.ReadVideoByte(0xB8000 + 0x3FFF, 0), 0x66u);
    EXPECT_EQ(stub.Memory[0x3FFF], 0x66);
}

TEST(VideoMemoryTest, PageWindowsAndSizes) {
    VideoMachine machine;
    video_test::StubAdapter& stub = *machine.adapter;
    const size_t children = stub.children.size();
    // Page 0 is the adapter itself.
    ASSERT_TRUE(stub.SetPageWindow(0, 0x2E0, 0x20, true, true));
    EXPECT_EQ(stub.children.size(), children);
    EXPECT_FALSE(stub.SetPageWindow(2, 0x2E0, 0x20, true, true));
    // Page 1 is made once and then reused.
    ASSERT_TRUE(stub.SetPageWindow(1, 0x2A0, 0x10, true, true));
    ASSERT_EQ(stub.children.size(), children + 1);
    VideoMemoryDevice* page = stub.Pages[1];
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name.CStr(), "Stub Video Page 1");
    EXPECT_STREQ(page->id.CStr(), "STUB_PAGE1");
    ASSERT_TRUE(stub.SetPageWindow(1, 0x2A0, 0x08, true, true));
    EXPECT_EQ(stub.children.size(), children + 1);
    EXPECT_EQ(stub.Pages[1], page);
    EXPECT_EQ(stub.AddPage(nullptr, nullptr, nullptr), -1);
    // A size whose byte count does not fit 31 bits is refused.
    EXPECT_FALSE(stub.SetPageSize(1, 0x200000, 0xFFFFFFFF));
    EXPECT_FALSE(stub.SetPageSize(1, -1, 0));
    ASSERT_TRUE(stub.SetPageSize(1, 8, 0x1FFF));
    EXPECT_EQ(page->MemorySize, 8192);

    ASSERT_TRUE(machine.StartAt());
    EXPECT_EQ(page->WindowBase, 0xA8000u);
    machine.memory->WriteByte(0xA8003, 0x21);
    EXPECT_EQ(page->Memory[3], 0x21);
    // Not while running.
    EXPECT_FALSE(stub.SetPageSize(0, 32, 0x7FFF));
    EXPECT_FALSE(stub.SetPageWindow(0, 0x2E0, 0x20, true, true));
    EXPECT_EQ(stub.MemorySize, 16 * 1024);
}

TEST(VideoMemoryTest, WindowOfSizeZeroIsRemoved) {
    VideoMachine machine;
    ASSERT_TRUE(machine.adapter->SetPageWindow(0, 0x2E0, 0, true, true));
    EXPECT_EQ(machine.adapter->params->Lookup("MEMORY"), nullptr);
    ASSERT_TRUE(machine.StartAt());
    machine.memory->WriteByte(0xB8000, 0x12);
    EXPECT_EQ(machine.adapter->Memory[0], 0);
}

TEST(VideoMemoryTest, DeviceWithoutMemoryDeclinesItsWindow) {
    VideoMemoryDevice device;
    uint8_t value = 0x5A;
    EXPECT_FALSE(
        VideoMemoryDevice::OnMemoryRead(static_cast<Device*>(&device), 0xB8000, 1, &value, 0));
    EXPECT_FALSE(
        VideoMemoryDevice::OnMemoryWrite(static_cast<Device*>(&device), 0xB8000, 1, &value));
    EXPECT_EQ(value, 0x5A);
}

}  // namespace
}  // namespace emu
