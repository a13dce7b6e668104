// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/drive_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/file_size_limit.h"
#include "common/files.h"
#include "common/settings_node.h"
#include "common/stream.h"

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
    return testing::TempDir() + "drive_manager_test_" + name;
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
    {
        DriveManager drives;
        drives.mediaCallback = &NoticeLog::Record;
        drives.mediaContext = &log;
        AddSlot(drives, MediaClass::kFloppy);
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

}  // namespace
}  // namespace emu
