// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/drive_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/files.h"
#include "common/settings_node.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/storage/storage_test_support.h"
#include "support/temporary_name.h"

namespace emu {
namespace {

using MediaClass = DriveManagerInterface::MediaClass;

struct Notice {
    DiskImage* image;
    bool before;
    bool operator==(const Notice&) const = default;
};

struct NoticeLog {
    static void Record(void* context, DiskImage* image, bool before) {
        static_cast<NoticeLog*>(context)->notices.push_back({image, before});
    }
    std::vector<Notice> notices;
};

std::string TempPath(const char* name) {
    return test::TempPath(std::string("drive_manager_") + name);
}

// Adds an empty slot of the class, as the count setters do.
DiskImage* AddSlot(DriveManager& drives, MediaClass media) {
    auto& slots = drives.Slots(media);
    slots.slots.push_back(std::make_unique<DiskImage>(&drives));
    slots.count = static_cast<int32_t>(slots.slots.size());
    drives.allSlots.push_back(slots.slots.back().get());
    return slots.slots.back().get();
}

// Reads a drive-list file with a node bound to the keys of interest.
struct DriveFile {
    explicit DriveFile(const std::string& path) {
        node.BindString(common::NarrowString("lastPath"), &lastPath);
        node.BindU8(common::NarrowString("fddMax"), &fddMax);
        node.BindU8(common::NarrowString("hddMax"), &hddMax);
        for (int i = 0; i < 8; ++i) {
            common::NarrowString key;
            key.Format("fdd%dPath", i);
            node.BindString(key, &paths[i]);
            key.Format("fdd%dLatch", i);
            node.BindBool(key, &latches[i]);
        }
        common::FileStream file;
        ok = file.Open(common::PathString(path.c_str()), false) && node.Read(file, "QORINI");
    }
    common::SettingsNode node;
    common::PathString lastPath;
    uint8_t fddMax = 0xEE;
    uint8_t hddMax = 0xEE;
    common::PathString paths[8];
    bool latches[8] = {true, true, true, true, true, true, true, true};
    bool ok = false;
};

TEST(DriveManagerTest, ConstructionAndTheMediaCallback) {
    DriveManager drives;
    EXPECT_TRUE(drives.name.IsEmpty());
    EXPECT_TRUE(drives.id.IsEmpty());
    EXPECT_TRUE(drives.enabled);
    EXPECT_EQ(drives.mediaCallback, nullptr);
    EXPECT_EQ(drives.UsableCount(MediaClass::kFloppy), 0);
    drives.NotifyMediaChange(nullptr, true);  // no callback: nothing

    NoticeLog log;
    drives.mediaCallback = &NoticeLog::Record;
    drives.mediaContext = &log;
    DiskImage image(&drives);
    drives.NotifyMediaChange(&image, true);
    drives.NotifyMediaChange(nullptr, false);
    EXPECT_EQ(log.notices, (std::vector<Notice>{{&image, true}, {nullptr, false}}));
}

TEST(DriveManagerTest, SlotChangesAreAnnouncedBeforeAndAfter) {
    DriveManager drives;
    NoticeLog log;
    drives.mediaCallback = &NoticeLog::Record;
    drives.mediaContext = &log;
    auto image = std::make_unique<DiskImage>(&drives);
    DiskImage* slot = image.get();

    image->SetLatch(false);  // unchanged: no notice
    EXPECT_TRUE(log.notices.empty());
    EXPECT_FALSE(image->recheck);
    image->SetLatch(true);
    EXPECT_TRUE(image->latched);
    EXPECT_TRUE(image->recheck);
    image->recheck = false;
    image->NotifyOwner(true);
    EXPECT_FALSE(image->recheck);
    image->NotifyOwner(false);
    EXPECT_TRUE(image->recheck);
    image.reset();
    EXPECT_EQ(log.notices, (std::vector<Notice>{{slot, true},
                                                {slot, false},
                                                {slot, true},
                                                {slot, false},
                                                {slot, true},
                                                {slot, false}}));
}

TEST(DriveManagerTest, SlotsDeletedWithTheManagerReachNobody) {
    NoticeLog log;
    test::ImageFile file("deleted.img", 512);
    {
        DriveManager drives;
        AddSlot(drives, MediaClass::kFloppy);
        ASSERT_TRUE(AddSlot(drives, MediaClass::kHardDisk)->Open(file.Name()));
        drives.mediaCallback = &NoticeLog::Record;
        drives.mediaContext = &log;
    }
    EXPECT_TRUE(log.notices.empty());
}

TEST(DriveManagerTest, SavedDriveListHoldsTheUsableSlots) {
    DriveManager drives;
    DiskImage* first = AddSlot(drives, MediaClass::kFloppy);
    AddSlot(drives, MediaClass::kFloppy);
    first->path.Assign("/images/dos.img", -1);
    first->latched = true;
    drives.lastPath.Assign("/images/", -1);

    const std::string path = TempPath("save.drv");
    ASSERT_TRUE(drives.SaveDriveFile(common::PathString(path.c_str())));
    DriveFile file(path);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.fddMax, 2);
    EXPECT_EQ(file.hddMax, 0);
    EXPECT_EQ(file.paths[0].CompareC("/images/dos.img"), 0);
    EXPECT_TRUE(file.latches[0]);
    EXPECT_TRUE(file.paths[1].IsEmpty());
    EXPECT_FALSE(file.latches[1]);
    // Entries beyond the maximum are not written.
    EXPECT_TRUE(file.latches[2]);
    EXPECT_EQ(file.lastPath.CompareC("/images/"), 0);
    std::remove(path.c_str());

    EXPECT_FALSE(drives.SaveDriveFile(common::PathString("")));
    EXPECT_FALSE(drives.SaveDriveFile(common::PathString("/nonexistent-folder/x/list.drv")));
}

TEST(DriveManagerTest, SaveFailsWhenTheHostRefusesTheList) {
    DriveManager drives;
    AddSlot(drives, MediaClass::kFloppy)->path.Assign("/images/dos.img", -1);
    const std::string path = TempPath("refused.drv");
    bool saved = true;
    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        saved = drives.SaveDriveFile(common::PathString(path.c_str()));
    }
    EXPECT_FALSE(saved);
    std::remove(path.c_str());
}

TEST(DriveManagerTest, LoadedDriveListKeepsEntriesOfSlotsThisMachineLacks) {
    // A list written by a machine with twelve floppy slots and a folder that exists.
    const std::string source = TempPath("twelve.drv");
    {
        common::SettingsNode node;
        uint8_t max = 12;
        common::PathString folder(testing::TempDir().c_str());
        common::PathString third("/images/third.img");
        bool latch = true;
        node.BindU8(common::NarrowString("fddMax"), &max);
        node.BindString(common::NarrowString("lastPath"), &folder);
        node.BindString(common::NarrowString("fdd2Path"), &third);
        node.BindBool(common::NarrowString("fdd2Latch"), &latch);
        common::FileStream file;
        ASSERT_TRUE(file.Create(common::PathString(source.c_str()), true));
        ASSERT_TRUE(node.Write(file, "QORINI"));
    }
    DriveManager drives;
    AddSlot(drives, MediaClass::kFloppy);
    ASSERT_TRUE(drives.LoadDriveFile(common::PathString(source.c_str())));
    EXPECT_EQ(drives.lastPath.CompareC(testing::TempDir().c_str()), 0);

    // The next save keeps the third entry and writes the maximum as eight.
    const std::string saved = TempPath("resaved.drv");
    ASSERT_TRUE(drives.SaveDriveFile(common::PathString(saved.c_str())));
    DriveFile file(saved);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.fddMax, 8);
    EXPECT_EQ(file.paths[2].CompareC("/images/third.img"), 0);
    EXPECT_TRUE(file.latches[2]);
    EXPECT_FALSE(file.latches[7]);
    std::remove(source.c_str());
    std::remove(saved.c_str());
}

TEST(DriveManagerTest, LoadFailuresResetTheStoredSettings) {
    common::Folders::Init();
    const std::string garbage = TempPath("garbage.drv");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("NOTINI and more", f);
        std::fclose(f);
    }
    for (const std::string& path : {std::string(), TempPath("missing.drv"), garbage}) {
        DriveManager drives;
        drives.Slots(MediaClass::kFloppy).storedMax = 3;
        drives.lastPath.Assign("/somewhere/", -1);
        EXPECT_FALSE(drives.LoadDriveFile(common::PathString(path.c_str()))) << path;
        EXPECT_EQ(drives.Slots(MediaClass::kFloppy).storedMax, 0) << path;
        EXPECT_EQ(drives.lastPath.CompareWide(common::Folders::ProgramFolder), 0) << path;
    }
    std::remove(garbage.c_str());
    std::remove((garbage + ".bad").c_str());

    // A last folder that no longer exists comes back as the program folder.
    const std::string stale = TempPath("stale.drv");
    {
        common::SettingsNode node;
        common::PathString folder("/no/such/folder/");
        node.BindString(common::NarrowString("lastPath"), &folder);
        common::FileStream file;
        ASSERT_TRUE(file.Create(common::PathString(stale.c_str()), true));
        ASSERT_TRUE(node.Write(file, "QORINI"));
    }
    DriveManager drives;
    EXPECT_TRUE(drives.LoadDriveFile(common::PathString(stale.c_str())));
    EXPECT_EQ(drives.lastPath.CompareWide(common::Folders::ProgramFolder), 0);
    std::remove(stale.c_str());
}

// ---- Slot sets, state and the drive list with real slots --------------------------------------

using test::ImageFile;

class DriveManagerSlotsTest : public ::testing::Test {
protected:
    DriveManagerSlotsTest() {
        drives.mediaCallback = &NoticeLog::Record;
        drives.mediaContext = &log;
        drives.console = &console;
    }
    ~DriveManagerSlotsTest() override { drives.console = nullptr; }

    // The bytes of a drive list saved by another manager with two floppy slots and image
    // mounted in the first (empty when that failed).
    static std::vector<uint8_t> SavedList(const std::string& list, const ImageFile& image) {
        DriveManager two;
        if (!two.SetFloppyCount(2) || !two.GetImage(MediaClass::kFloppy, 0)->Open(image.Name()) ||
            !two.SaveDriveFile(test::Path(list))) {
            return {};
        }
        return test::ReadFile(list);
    }

    common::TextConsole console;
    NoticeLog log;
    DriveManager drives;
};

TEST_F(DriveManagerSlotsTest, CountSettersCreateAndRemoveSlots) {
    EXPECT_FALSE(drives.AnyImageAccessed());
    ASSERT_TRUE(drives.SetFloppyCount(2));
    EXPECT_EQ(log.notices, (std::vector<Notice>{{nullptr, true}, {nullptr, false}}));
    EXPECT_FALSE(drives.SetFloppyCount(2));
    EXPECT_FALSE(drives.SetFloppyCount(-1));
    ASSERT_TRUE(drives.SetHardDiskCount(1));
    DiskImage* floppy0 = drives.GetImage(MediaClass::kFloppy, 0);
    DiskImage* floppy1 = drives.GetImage(MediaClass::kFloppy, 1);
    DiskImage* disk0 = drives.GetImage(MediaClass::kHardDisk, 0);
    EXPECT_EQ(drives.allSlots, (std::vector<DiskImage*>{floppy0, floppy1, disk0}));
    EXPECT_FALSE(floppy0->latched);
    EXPECT_EQ(floppy0->owner, &drives);

    ImageFile file("count.img", 1024);
    ASSERT_TRUE(floppy1->Open(file.Name()));
    log.notices.clear();
    ASSERT_TRUE(drives.SetFloppyCount(1));
    // The set's change, the close of the mounted slot and its removal, in that order.
    EXPECT_EQ(log.notices, (std::vector<Notice>{{nullptr, true},
                                                {floppy1, true},
                                                {floppy1, false},
                                                {floppy1, true},
                                                {floppy1, false},
                                                {nullptr, false}}));
    EXPECT_EQ(drives.allSlots, (std::vector<DiskImage*>{floppy0, disk0}));
    EXPECT_EQ(drives.UsableCount(MediaClass::kFloppy), 1);

    // Only the classes that have slots change.
    log.notices.clear();
    drives.RemoveAllImages();
    EXPECT_EQ(log.notices.size(), 8u);
    EXPECT_TRUE(drives.allSlots.empty());
    EXPECT_FALSE(drives.RemoveImage(MediaClass::kFloppy, floppy0));
    EXPECT_FALSE(drives.AddImage(MediaClass::kCd, nullptr));
}

TEST_F(DriveManagerSlotsTest, FirstSlotOfAClassByName) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ASSERT_TRUE(drives.SetHardDiskCount(1));
    struct Case {
        const char* name;
        DiskImage* expected;
    };
    const Case cases[] = {
        {"fdd", drives.GetImage(MediaClass::kFloppy, 0)},
        {"Hdd", drives.GetImage(MediaClass::kHardDisk, 0)},
        {"FD", nullptr},
        {"CDROM", nullptr},
        {"floppy", nullptr},
    };
    for (const Case& c : cases) {
        common::NarrowString name(c.name);
        EXPECT_EQ(drives.GetFirstImageByClass(name), c.expected) << c.name;
    }
    common::NarrowString name("disk");
    EXPECT_EQ(drives.GetFirstImageByClass(name, nullptr, "DISK"),
              drives.GetImage(MediaClass::kHardDisk, 0));
    EXPECT_EQ(name.CompareC("DISK"), 0);
}

TEST_F(DriveManagerSlotsTest, AccessMarksAreClearedByInit) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    drives.GetImage(MediaClass::kFloppy, 1)->written = true;
    EXPECT_TRUE(drives.AnyImageAccessed());
    int32_t rate = 0;
    EXPECT_TRUE(drives.Init(&rate));
    EXPECT_FALSE(drives.AnyImageAccessed());
}

// Two slots on one file would each read it through a buffer of their own that misses what the
// other wrote, and the guest would spoil the image. A slot therefore refuses a file that another
// slot holds, by the same name or by another name of it (a symbolic or a hard link), and the
// console names the slot that holds it. A slot may take its own file again, and a file that a
// slot gave up may go into another one.
TEST_F(DriveManagerSlotsTest, AFileThatAnotherSlotHoldsIsRefused) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ASSERT_TRUE(drives.SetHardDiskCount(1));
    DiskImage* floppy0 = drives.GetImage(MediaClass::kFloppy, 0);
    DiskImage* floppy1 = drives.GetImage(MediaClass::kFloppy, 1);
    DiskImage* disk0 = drives.GetImage(MediaClass::kHardDisk, 0);
    ImageFile held("held.img", 1024);
    const std::string link = TempPath("held-link.img");
    const std::string hard = TempPath("held-hard.img");
    std::filesystem::create_symlink(held.path, link);
    std::filesystem::create_hard_link(held.path, hard);
    ASSERT_TRUE(floppy0->Open(held.Name()));
    struct Case {
        DiskImage* slot;
        std::string file;
        std::string line;
    };
    const Case cases[] = {
        {floppy1, held.path,
         "[FDD_1 ERROR] Can not open file \"" + held.path + "\" (FDD_0 holds it already)!"},
        {floppy1, link,
         "[FDD_1 ERROR] Can not open file \"" + link + "\" (FDD_0 holds it already)!"},
        {disk0, hard, "[HDD_0 ERROR] Can not open file \"" + hard + "\" (FDD_0 holds it already)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        console.Clear();
        log.notices.clear();
        EXPECT_FALSE(c.slot->Open(test::Path(c.file)));
        EXPECT_EQ(test::ConsoleLines(console), std::vector<std::string>{c.line});
        EXPECT_FALSE(c.slot->IsMounted());
        EXPECT_TRUE(log.notices.empty());
        EXPECT_EQ(floppy0->path.CompareC(held.path.c_str()), 0);
    }
    // The slot that holds the file takes it again, by either name.
    console.Clear();
    for (const std::string& file : {held.path, link}) {
        floppy0->Close();
        EXPECT_TRUE(floppy0->Open(test::Path(file))) << file;
    }
    EXPECT_TRUE(test::ConsoleLines(console).empty());
    // Given up, the file goes into another slot.
    floppy0->Close();
    EXPECT_TRUE(floppy1->Open(held.Name()));
    EXPECT_TRUE(test::ConsoleLines(console).empty());
    std::remove(link.c_str());
    std::remove(hard.c_str());
}

// Two floppy slots (the first mounted, the second unlatched and empty) and a mounted hard disk.
class DrivesStateTest : public DriveManagerSlotsTest {
protected:
    DrivesStateTest() : floppy("state-fd.img", 4096), disk("state-hd.img", 8192) {}

    static void Layout(DriveManager& manager) {
        ASSERT_TRUE(manager.SetFloppyCount(2));
        ASSERT_TRUE(manager.SetHardDiskCount(1));
    }
    std::vector<uint8_t> Save() {
        Layout(drives);
        EXPECT_TRUE(drives.GetImage(MediaClass::kFloppy, 0)->Open(floppy.Name()));
        EXPECT_TRUE(drives.GetImage(MediaClass::kHardDisk, 0)->Open(disk.Name()));
        drives.GetImage(MediaClass::kHardDisk, 0)->SetLatch(false);
        test::StateBuffer out;
        EXPECT_TRUE(drives.SaveState(out.block));
        return out.Bytes();
    }
    static bool Load(DriveManager& manager, const std::vector<uint8_t>& bytes) {
        test::StateBuffer in(bytes);
        common::NarrowString context;
        return manager.LoadState(in.block, context);
    }

    ImageFile floppy;
    ImageFile disk;
};

TEST_F(DrivesStateTest, SlotsRoundTripIntoAFreshManager) {
    const std::vector<uint8_t> saved = Save();
    DriveManager fresh;
    Layout(fresh);
    fresh.lastPath.Assign("/last/", -1);
    ASSERT_TRUE(Load(fresh, saved));
    const DiskImage* floppy0 = fresh.GetImage(MediaClass::kFloppy, 0);
    EXPECT_EQ(floppy0->path.CompareC(floppy.path.c_str()), 0);
    EXPECT_TRUE(floppy0->latched);
    EXPECT_TRUE(floppy0->read);
    EXPECT_FALSE(fresh.GetImage(MediaClass::kFloppy, 1)->IsMounted());
    EXPECT_TRUE(fresh.GetImage(MediaClass::kFloppy, 1)->read);
    EXPECT_TRUE(fresh.GetImage(MediaClass::kHardDisk, 0)->IsMounted());
    EXPECT_FALSE(fresh.GetImage(MediaClass::kHardDisk, 0)->latched);
    EXPECT_EQ(fresh.lastPath.CompareC("/last/"), 0);

    // Read marks are not restored from the state, so a second save differs only there.
    for (DiskImage* slot : fresh.allSlots) {
        slot->read = false;
    }
    test::StateBuffer again;
    ASSERT_TRUE(fresh.SaveState(again.block));
    EXPECT_EQ(again.Bytes(), saved);
}

// Another program writes the mounted files over in place (the same files, the same sizes) before
// a state is loaded back into the running manager: the slots keep their open files, and the guest
// then reads the bytes that the host has now, as a manager just started would, at the places
// the slots had read before as well as elsewhere.
TEST_F(DrivesStateTest, AFileWrittenOverInPlaceIsReadAsTheHostHasItAfterALoad) {
    const std::vector<uint8_t> saved = Save();
    const struct {
        MediaClass media;
        const ImageFile& file;
    } mounted[] = {{MediaClass::kFloppy, floppy}, {MediaClass::kHardDisk, disk}};
    std::vector<uint8_t> sector(512);
    std::vector<std::vector<uint8_t>> changed;
    for (const auto& m : mounted) {
        DiskImage* slot = drives.GetImage(m.media, 0);
        ASSERT_EQ(slot->stream.ReadAt(sector.data(), 0, sector.size()), sector.size());
        std::vector<uint8_t> bytes = m.file.Bytes();
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(~byte);
        }
        ASSERT_TRUE(test::WriteFile(m.file.path, bytes));
        changed.push_back(std::move(bytes));
    }
    ASSERT_TRUE(Load(drives, saved));
    for (size_t k = 0; k < changed.size(); ++k) {
        DiskImage* slot = drives.GetImage(mounted[k].media, 0);
        for (const int64_t at : {0, 512, 3584}) {
            ASSERT_EQ(slot->stream.ReadAt(sector.data(), at, sector.size()), sector.size());
            EXPECT_EQ(sector,
                      std::vector<uint8_t>(changed[k].begin() + at, changed[k].begin() + at + 512))
                << mounted[k].file.path << " at " << at;
        }
    }
}

TEST_F(DrivesStateTest, RecordedImagesMustStillOpenWithTheirSize) {
    const std::vector<uint8_t> saved = Save();
    drives.RemoveAllImages();
    ASSERT_TRUE(test::WriteFile(floppy.path, test::Pattern(4097)));
    DriveManager resized;
    resized.console = &console;
    Layout(resized);
    EXPECT_FALSE(Load(resized, saved));
    std::vector<std::string> lines = test::ConsoleLines(console);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[FDD_0 ERROR] Incorrect file \"" + floppy.path + "\" size (need 4096)!");

    std::remove(floppy.path.c_str());
    DriveManager missing;
    missing.console = &console;
    Layout(missing);
    EXPECT_FALSE(Load(missing, saved));
    lines = test::ConsoleLines(console);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[FDD_0 ERROR] Can not open file \"" + floppy.path + "\" (no such file)!");
    EXPECT_EQ(lines[2], "[FDD_0 ERROR] Can not load file \"" + floppy.path + "\"!");
    EXPECT_FALSE(missing.GetImage(MediaClass::kFloppy, 0)->IsMounted());
    resized.console = nullptr;
    missing.console = nullptr;
}

// A hard-disk image of gigabytes that has another size since the save is named with the size the
// state needs, all of its digits.
TEST_F(DrivesStateTest, ResizedLargeImageIsRefusedWithTheSizeItNeeds) {
    for (const uint64_t size :
         {uint64_t{0x80000000}, uint64_t{3071803392}, uint64_t{0x100002000}}) {
        SCOPED_TRACE(size);
        DriveManager saving;
        Layout(saving);
        std::filesystem::resize_file(disk.path, size);  // sparse
        ASSERT_TRUE(saving.GetImage(MediaClass::kHardDisk, 0)->Open(disk.Name()));
        test::StateBuffer out;
        ASSERT_TRUE(saving.SaveState(out.block));
        saving.RemoveAllImages();
        std::filesystem::resize_file(disk.path, size + 512);
        DriveManager loading;
        loading.console = &console;
        Layout(loading);
        console.Clear();
        EXPECT_FALSE(Load(loading, out.Bytes()));
        const std::vector<std::string> lines = test::ConsoleLines(console);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "[HDD_0 ERROR] Incorrect file \"" + disk.path + "\" size (need " +
                                std::to_string(size) + ")!");
        loading.console = nullptr;
    }
}

// A refused load is undone: the slots hold again what they held, read-only mounts included, and
// a file the state named is no longer mounted.
TEST_F(DrivesStateTest, RestoredMountsUndoARefusedLoad) {
    const std::vector<uint8_t> saved = Save();
    ASSERT_TRUE(test::WriteFile(floppy.path, test::Pattern(4097)));
    ImageFile before("before.img", 2048);
    DiskImage* floppy0 = drives.GetImage(MediaClass::kFloppy, 0);
    DiskImage* floppy1 = drives.GetImage(MediaClass::kFloppy, 1);
    floppy0->Close();
    ASSERT_TRUE(floppy0->Open(before.Name(), true));
    floppy0->SetLatch(false);
    ASSERT_TRUE(floppy1->Open(floppy.Name()));
    drives.Slots(MediaClass::kFloppy).storedLatch[0] = true;
    const DriveManager::Mounts mounts = drives.RecordMounts();
    drives.lastPath.Assign("/last/", -1);

    EXPECT_FALSE(Load(drives, saved));
    EXPECT_EQ(floppy0->path.CompareC(floppy.path.c_str()), 0) << "the load got that far";
    drives.RestoreMounts(mounts);
    EXPECT_EQ(floppy0->path.CompareC(before.path.c_str()), 0);
    EXPECT_TRUE(floppy0->IsReadOnly());
    EXPECT_FALSE(floppy0->stream.CanWrite());
    EXPECT_FALSE(floppy0->latched);
    EXPECT_EQ(floppy1->path.CompareC(floppy.path.c_str()), 0);
    EXPECT_FALSE(floppy1->IsReadOnly());
    EXPECT_TRUE(floppy1->latched);
    EXPECT_TRUE(drives.Slots(MediaClass::kFloppy).storedLatch[0]);
    EXPECT_EQ(drives.lastPath.CompareC("/last/"), 0);
}

TEST_F(DrivesStateTest, AnotherSlotLayoutFailsBeforeAnySlotChanges) {
    const std::vector<uint8_t> saved = Save();
    // Another total fails at "DCNT", the same total split otherwise at "FDCNT".
    for (int disks : {1, 2}) {
        DriveManager other;
        ASSERT_TRUE(other.SetFloppyCount(1));
        ASSERT_TRUE(other.SetHardDiskCount(disks));
        ImageFile mounted("layout.img", 512);
        ASSERT_TRUE(other.GetImage(MediaClass::kFloppy, 0)->Open(mounted.Name()));
        EXPECT_FALSE(Load(other, saved)) << disks;
        EXPECT_EQ(other.GetImage(MediaClass::kFloppy, 0)->path.CompareC(mounted.path.c_str()), 0);
    }
}

// The text record of a path as a state holds it: its length with the terminator, then the
// characters and the terminator, two bytes each.
std::vector<uint8_t> TextRecord(const std::string& text) {
    std::vector<uint8_t> bytes;
    const auto count = static_cast<uint32_t>(text.size() + 1);
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    }
    for (const char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// A state may name one file for two slots (one written before two slots were kept off one file):
// the second slot refuses it, with the slot that holds it and the line of a state that does not
// load, and the refused load is undone. Files that merely changed places between the save and the
// load are no such case: each slot takes its file, and an undone load puts them back as they were.
TEST_F(DrivesStateTest, OneFileForTwoSlotsIsRefusedAndSwappedFilesAreNot) {
    ImageFile one("state-one.img", 4096);
    ImageFile two("state-two.img", 4096);
    Layout(drives);
    DiskImage* floppy0 = drives.GetImage(MediaClass::kFloppy, 0);
    DiskImage* floppy1 = drives.GetImage(MediaClass::kFloppy, 1);
    DiskImage* disk0 = drives.GetImage(MediaClass::kHardDisk, 0);
    ASSERT_TRUE(floppy0->Open(one.Name()));
    ASSERT_TRUE(floppy1->Open(two.Name()));
    ASSERT_TRUE(disk0->Open(disk.Name()));
    test::StateBuffer out;
    ASSERT_TRUE(drives.SaveState(out.block));
    const std::vector<uint8_t> saved = out.Bytes();
    std::vector<uint8_t> twice = saved;
    const std::vector<uint8_t> first = TextRecord(one.path);
    const std::vector<uint8_t> second = TextRecord(two.path);
    const auto at = std::search(twice.begin(), twice.end(), second.begin(), second.end());
    ASSERT_NE(at, twice.end());
    std::copy(first.begin(), first.end(), at);

    // The slots hold the two files the other way round.
    auto swap = [&] {
        floppy0->Close();
        floppy1->Close();
        ASSERT_TRUE(floppy0->Open(two.Name()));
        ASSERT_TRUE(floppy1->Open(one.Name()));
    };
    swap();
    console.Clear();
    ASSERT_TRUE(Load(drives, saved));
    EXPECT_TRUE(test::ConsoleLines(console).empty());
    EXPECT_EQ(floppy0->path.CompareC(one.path.c_str()), 0);
    EXPECT_EQ(floppy1->path.CompareC(two.path.c_str()), 0);

    struct Case {
        const char* what;
        bool swapped;
        const std::vector<uint8_t>* state;
        bool resized;  // the hard disk has another size now
        std::vector<std::string> lines;
    };
    const std::string held =
        "[FDD_1 ERROR] Can not open file \"" + one.path + "\" (FDD_0 holds it already)!";
    const std::string notLoaded = "[FDD_1 ERROR] Can not load file \"" + one.path + "\"!";
    const std::string resized =
        "[HDD_0 ERROR] Incorrect file \"" + disk.path + "\" size (need 8192)!";
    const Case cases[] = {
        {"one file twice", false, &twice, false, {held, notLoaded}},
        {"one file twice into swapped slots", true, &twice, false, {held, notLoaded}},
        {"swapped, refused later", true, &saved, true, {resized}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        floppy0->Close();
        floppy1->Close();
        ASSERT_TRUE(floppy0->Open(one.Name()));
        ASSERT_TRUE(floppy1->Open(two.Name()));
        if (c.swapped) {
            swap();
        }
        disk0->Close();
        ASSERT_TRUE(test::WriteFile(disk.path, test::Pattern(c.resized ? 4096 : 8192)));
        ASSERT_TRUE(disk0->Open(disk.Name()));
        const DriveManager::Mounts mounts = drives.RecordMounts();
        console.Clear();
        EXPECT_FALSE(Load(drives, *c.state));
        EXPECT_EQ(test::ConsoleLines(console), c.lines);
        drives.RestoreMounts(mounts);
        EXPECT_EQ(floppy0->path.CompareC((c.swapped ? two : one).path.c_str()), 0);
        EXPECT_EQ(floppy1->path.CompareC((c.swapped ? one : two).path.c_str()), 0);
        EXPECT_TRUE(floppy0->IsMounted());
        EXPECT_TRUE(floppy1->IsMounted());
    }
}

// A state whose path is longer than any host path (a damaged or made-up file) is refused with
// both lines, the path shown cut to the longest path a host opens: the formatter refuses a line
// of a megabyte or more, and its exception would end the program.
TEST_F(DrivesStateTest, APathOfMegabytesInAStateIsToldCut) {
    const std::vector<uint8_t> saved = Save();
    const std::vector<uint8_t> record = TextRecord(floppy.path);
    for (const size_t extra : {size_t{5000}, size_t{2} << 20}) {
        SCOPED_TRACE(extra);
        const std::string path = floppy.path + "/" + std::string(extra, 'x');
        const std::vector<uint8_t> longer = TextRecord(path);
        std::vector<uint8_t> state = saved;
        const auto at = std::search(state.begin(), state.end(), record.begin(), record.end());
        ASSERT_NE(at, state.end());
        const auto offset = at - state.begin();
        state.erase(state.begin() + offset, state.begin() + offset + record.size());
        state.insert(state.begin() + offset, longer.begin(), longer.end());

        DriveManager target;
        target.console = &console;
        Layout(target);
        console.Clear();
        bool loaded = true;
        EXPECT_NO_THROW(loaded = Load(target, state));
        EXPECT_FALSE(loaded);
        const std::string shown = path.substr(0, 4096);
        const std::vector<std::string> lines = test::ConsoleLines(console);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("[FDD_0 ERROR] Can not open file \"" + shown + "\" (", 0), 0u);
        EXPECT_EQ(lines[1], "[FDD_0 ERROR] Can not load file \"" + shown + "\"!");
        EXPECT_FALSE(target.GetImage(MediaClass::kFloppy, 0)->IsMounted());
        target.console = nullptr;
    }
}

// ---- Drive-list file ------------------------------------------------------------------------

TEST_F(DriveManagerSlotsTest, DriveListRemountsImagesAndKeepsEntriesOfMissingSlots) {
    ImageFile images[4] = {
        {"list0.img", 1024}, {"list1.img", 1024}, {"list2.img", 1024}, {"list3.img", 1024}};
    const std::string list = test::TempPath("list.drv");
    {
        DriveManager four;
        ASSERT_TRUE(four.SetFloppyCount(4));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(four.GetImage(MediaClass::kFloppy, i)->Open(images[i].Name()));
        }
        four.GetImage(MediaClass::kFloppy, 1)->SetLatch(false);
        four.lastPath.AssignAny(common::PathString(testing::TempDir().c_str()));
        ASSERT_TRUE(four.SaveDriveFile(test::Path(list)));
    }
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ASSERT_TRUE(drives.LoadDriveFile(test::Path(list)));
    const DiskImage* slot0 = drives.GetImage(MediaClass::kFloppy, 0);
    const DiskImage* slot1 = drives.GetImage(MediaClass::kFloppy, 1);
    EXPECT_EQ(slot0->path.CompareC(images[0].path.c_str()), 0);
    EXPECT_TRUE(slot0->latched);
    EXPECT_EQ(slot1->path.CompareC(images[1].path.c_str()), 0);
    EXPECT_FALSE(slot1->latched);
    // The folder from the file, not that of the images re-opened.
    EXPECT_EQ(drives.lastPath.CompareC(testing::TempDir().c_str()), 0);

    // A stored image that is gone leaves its slot empty, and the next save stores it so.
    std::remove(images[0].path.c_str());
    ASSERT_TRUE(drives.LoadDriveFile(test::Path(list)));
    EXPECT_FALSE(drives.GetImage(MediaClass::kFloppy, 0)->IsMounted());
    ASSERT_TRUE(drives.SaveDriveFile(test::Path(list)));
    DriveFile file(list);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.fddMax, 4);
    EXPECT_TRUE(file.paths[0].IsEmpty());
    EXPECT_EQ(file.paths[1].CompareC(images[1].path.c_str()), 0);
    EXPECT_FALSE(file.latches[1]);
    EXPECT_EQ(file.paths[2].CompareC(images[2].path.c_str()), 0);
    EXPECT_EQ(file.paths[3].CompareC(images[3].path.c_str()), 0);
    EXPECT_TRUE(file.latches[3]);
    std::remove(list.c_str());
}

// A folder or a FIFO is no image: the slot stays empty and the console tells why, also for a
// drive list read at start-up, which no one else reports on.
TEST_F(DriveManagerSlotsTest, AFileThatDoesNotOpenIsReportedWithTheReason) {
    ASSERT_TRUE(drives.SetFloppyCount(1));
    const std::string folder = TempPath("folder");
    const std::string fifo = TempPath("fifo");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    DiskImage* slot = drives.GetImage(MediaClass::kFloppy, 0);
    EXPECT_FALSE(slot->Open(test::Path(folder)));
    EXPECT_FALSE(slot->Open(test::Path(fifo)));
    EXPECT_FALSE(slot->IsMounted());

    const std::string list = TempPath("folder.drv");
    {
        DriveManager none;
        none.Slots(MediaClass::kFloppy).storedMax = 1;
        none.Slots(MediaClass::kFloppy).storedPath[0].Assign(folder.c_str(), -1);
        ASSERT_TRUE(none.SaveDriveFile(test::Path(list)));
    }
    EXPECT_TRUE(drives.LoadDriveFile(test::Path(list)));
    EXPECT_FALSE(slot->IsMounted());
    const std::string atFolder =
        "[FDD_0 ERROR] Can not open file \"" + folder + "\" (a folder, not a file)!";
    EXPECT_EQ(
        test::ConsoleLines(console),
        (std::vector<std::string>{
            atFolder, "[FDD_0 ERROR] Can not open file \"" + fifo + "\" (not a regular file)!",
            atFolder}));
    // The console is cleared for a run: a start tells it again while the slot stays empty.
    console.Clear();
    int32_t rate = 0;
    ASSERT_TRUE(drives.Init(&rate));
    EXPECT_EQ(test::ConsoleLines(console), std::vector<std::string>{atFolder});
    ImageFile image("after-folder.img", 1024);
    ASSERT_TRUE(slot->Open(image.Name()));
    console.Clear();
    ASSERT_TRUE(drives.Init(&rate));
    EXPECT_TRUE(test::ConsoleLines(console).empty());
    std::remove(list.c_str());
    std::remove(fifo.c_str());
    std::filesystem::remove(folder);
}

// A drive list names files the user chose, in folders of any language: a file that is gone is
// named on the console with every character of its path, in the console's code page ("?" for
// what it lacks), not cut at a character whose low byte is 0 (U+0100, U+4E00) nor shown as
// unrelated letters (U+0414 as "\x14", U+0441 as "A").
TEST_F(DriveManagerSlotsTest, AMissingFileInAFolderOfAnyLanguageIsNamedWhole) {
    ASSERT_TRUE(drives.SetFloppyCount(1));
    const std::string base = TempPath("gone");
    const std::string list = TempPath("gone.drv");
    // "/Āb/Диск/一é.img" below the test folder.
    const std::u16string tail = u"/\u0100b/\u0414\u0438\u0441\u043A/\u4E00\u00E9.img";
    common::PathString path(base.c_str());
    path.AppendW(tail.c_str());
    {
        DriveManager none;
        none.Slots(MediaClass::kFloppy).storedMax = 1;
        none.Slots(MediaClass::kFloppy).storedPath[0].AssignWide(path);
        ASSERT_TRUE(none.SaveDriveFile(test::Path(list)));
    }
    console.Clear();
    EXPECT_TRUE(drives.LoadDriveFile(test::Path(list)));
    EXPECT_FALSE(drives.GetImage(MediaClass::kFloppy, 0)->IsMounted());
    EXPECT_EQ(test::ConsoleLines(console),
              std::vector<std::string>{"[FDD_0 ERROR] Can not open file \"" + base +
                                       "/?b/\?\?\?\?/?\x82.img\" (no such file)!"});
    std::remove(list.c_str());
}

// The old list is replaced only by a complete new one.
TEST_F(DriveManagerSlotsTest, RefusedSaveKeepsThePreviousList) {
    ASSERT_TRUE(drives.SetFloppyCount(1));
    const std::string list = test::TempPath("kept.drv");
    ASSERT_TRUE(drives.SaveDriveFile(test::Path(list)));
    const std::vector<uint8_t> before = test::ReadFile(list);
    ASSERT_FALSE(before.empty());
    drives.lastPath.Assign("/a/much/longer/folder/than/before/", -1);
    bool saved = true;
    {
        test_support::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        saved = drives.SaveDriveFile(test::Path(list));
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::ReadFile(list), before);
    EXPECT_FALSE(common::File::Exists(test::Path(test_support::TemporaryFor(list, ".new"))));
    std::remove(list.c_str());
}

// A drive list that names one file for two slots (written before two slots were kept off one
// file, or by hand) mounts it into the first slot only; the second stays empty, and the console
// names the slot that holds the file, again at the start of a run. Files that merely changed
// places since the list was written go back as listed.
TEST_F(DriveManagerSlotsTest, ADriveListNamingOneFileTwiceMountsItOnce) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ImageFile one("list-one.img", 1024);
    ImageFile two("list-two.img", 1024);
    DiskImage* slot0 = drives.GetImage(MediaClass::kFloppy, 0);
    DiskImage* slot1 = drives.GetImage(MediaClass::kFloppy, 1);
    const std::string list = TempPath("twice.drv");
    auto write = [&](const std::string& first, const std::string& second) {
        DriveManager none;
        none.Slots(MediaClass::kFloppy).storedMax = 2;
        none.Slots(MediaClass::kFloppy).storedPath[0].Assign(first.c_str(), -1);
        none.Slots(MediaClass::kFloppy).storedPath[1].Assign(second.c_str(), -1);
        none.Slots(MediaClass::kFloppy).storedLatch[0] = true;
        none.Slots(MediaClass::kFloppy).storedLatch[1] = true;
        ASSERT_TRUE(none.SaveDriveFile(test::Path(list)));
    };

    write(one.path, one.path);
    ASSERT_TRUE(slot1->Open(two.Name()));
    console.Clear();
    EXPECT_TRUE(drives.LoadDriveFile(test::Path(list)));
    EXPECT_EQ(slot0->path.CompareC(one.path.c_str()), 0);
    EXPECT_FALSE(slot1->IsMounted());
    const std::vector<std::string> held = {"[FDD_1 ERROR] Can not open file \"" + one.path +
                                           "\" (FDD_0 holds it already)!"};
    EXPECT_EQ(test::ConsoleLines(console), held);
    console.Clear();
    int32_t rate = 0;
    ASSERT_TRUE(drives.Init(&rate));
    EXPECT_EQ(test::ConsoleLines(console), held);
    // Once the first slot gives the file up, a start no longer names it as the holder.
    slot0->Close();
    console.Clear();
    ASSERT_TRUE(drives.Init(&rate));
    EXPECT_TRUE(test::ConsoleLines(console).empty());

    write(one.path, two.path);
    slot0->Close();
    slot1->Close();
    ASSERT_TRUE(slot0->Open(two.Name()));
    ASSERT_TRUE(slot1->Open(one.Name()));
    console.Clear();
    EXPECT_TRUE(drives.LoadDriveFile(test::Path(list)));
    EXPECT_TRUE(test::ConsoleLines(console).empty());
    EXPECT_EQ(slot0->path.CompareC(one.path.c_str()), 0);
    EXPECT_EQ(slot1->path.CompareC(two.path.c_str()), 0);
    std::remove(list.c_str());
}

// A drive list that does not read as one (another file's bytes, or a list cut short) is told on
// the console; a list that does not exist yet is not. The entries before the damage still count.
TEST_F(DriveManagerSlotsTest, DamagedDriveListIsReported) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ImageFile image("damaged0.img", 1024);
    const std::string list = TempPath("damaged.drv");
    const std::vector<uint8_t> whole = SavedList(list, image);
    ASSERT_GT(whole.size(), 40u);
    const std::string damaged = "[ERROR] Drive list file \"" +
                                std::filesystem::path(list).filename().string() +
                                "\" is damaged: the entries after the damage are not read!";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: no file
        bool reported;
    };
    const Case cases[] = {
        {"whole list", whole, false},
        {"no list yet", {}, false},
        {"another file", std::vector<uint8_t>(whole.size(), 'x'), true},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 20), true},
    };
    for (const Case& c : cases) {
        std::remove(list.c_str());
        std::remove((list + ".bad").c_str());
        if (!c.bytes.empty()) {
            ASSERT_TRUE(test::WriteFile(list, c.bytes)) << c.name;
        }
        console.Clear();
        EXPECT_EQ(drives.LoadDriveFile(test::Path(list)), !c.reported && !c.bytes.empty())
            << c.name;
        const std::string kept = "[ERROR] The damaged file is kept as \"" +
                                 std::filesystem::path(list).filename().string() + ".bad\".";
        const std::vector<std::string> told =
            c.reported ? std::vector<std::string>{damaged, kept} : std::vector<std::string>{};
        EXPECT_EQ(test::ConsoleLines(console), told) << c.name;
    }
    // The list cut short still had the first slot's entry.
    EXPECT_EQ(drives.GetImage(MediaClass::kFloppy, 0)->path.CompareC(image.path.c_str()), 0);
    std::remove(list.c_str());
    std::remove((list + ".bad").c_str());
}

// The save after a damaged list was read writes it whole again: the damaged list is kept beside
// it before, byte for byte under the first free name (an older copy is left as it is), and the
// copy outlives the save. A list that reads whole is not copied.
TEST_F(DriveManagerSlotsTest, ADamagedDriveListIsKeptBesideItBeforeTheSaveWritesItAnew) {
    ASSERT_TRUE(drives.SetFloppyCount(2));
    ImageFile image("kept0.img", 1024);
    const test_support::ScratchFolder folder("qde-kept-list");
    const std::string list = (folder.Path() / "pc_xt.drv").string();
    const std::vector<uint8_t> whole = SavedList(list, image);
    ASSERT_GT(whole.size(), 40u);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 20);
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    const std::string damaged =
        "[ERROR] Drive list file \"pc_xt.drv\" is damaged: the entries after the damage are not "
        "read!";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool olderCopy;    // "pc_xt.drv.bad" is there before the load
        const char* copy;  // null: no copy
    };
    const Case cases[] = {
        {"cut short", cut, false, "pc_xt.drv.bad"},
        {"cut short, an older copy kept", cut, true, "pc_xt.drv.bad2"},
        {"whole", whole, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            std::filesystem::remove(entry.path());
        }
        ASSERT_TRUE(test::WriteFile(list, c.bytes));
        if (c.olderCopy) {
            ASSERT_TRUE(test::WriteFile(list + ".bad", older));
        }
        console.Clear();
        EXPECT_EQ(drives.LoadDriveFile(test::Path(list)), c.copy == nullptr);
        std::vector<std::string> told;
        if (c.copy != nullptr) {
            told = {damaged,
                    std::string("[ERROR] The damaged file is kept as \"") + c.copy + "\"."};
        }
        EXPECT_EQ(test::ConsoleLines(console), told);
        ASSERT_TRUE(drives.SaveDriveFile(test::Path(list)));
        DriveFile file(list);
        EXPECT_TRUE(file.ok);
        EXPECT_EQ(file.paths[0].CompareC(image.path.c_str()), 0);
        std::vector<std::string> expected = {"pc_xt.drv"};
        if (c.copy != nullptr) {
            EXPECT_EQ(test::ReadFile((folder.Path() / c.copy).string()), c.bytes);
            expected.emplace_back(c.copy);
        }
        if (c.olderCopy) {
            EXPECT_EQ(test::ReadFile(list + ".bad"), older);
            expected.emplace_back("pc_xt.drv.bad");
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
}  // namespace emu
