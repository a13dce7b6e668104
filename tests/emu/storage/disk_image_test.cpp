// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/disk_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emu/storage/drive_manager.h"
#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;

// A drive manager that records the announcements of its slots.
class RecordingManager : public DriveManagerInterface {
public:
    // The image pointer is compared by address and never dereferenced here, so a notice can still
    // be checked after its slot is gone.
    struct Notice {
        DiskImage* image;
        bool before;
        bool operator==(const Notice&) const = default;
    };
    void NotifyMediaChange(DiskImage* image, bool before) override {
        notices.push_back({image, before});
    }
    std::vector<Notice> notices;
};
using Notice = RecordingManager::Notice;

TEST(DiskImageTest, OpenMountsAndLatchesWithOneNotice) {
    ImageFile file("slot.img", 2048);
    RecordingManager owner;
    DiskImage slot(&owner);
    // All four flags start out true so that the check for false further down proves that Open
    // cleared them.
    slot.accepted = slot.examined = slot.read = slot.written = true;
    ASSERT_TRUE(slot.Open(file.Name()));
    EXPECT_TRUE(slot.IsMounted());
    EXPECT_EQ(slot.path.CompareC(file.path.c_str()), 0);
    EXPECT_TRUE(slot.latched);
    EXPECT_TRUE(slot.recheck);
    EXPECT_FALSE(slot.accepted || slot.examined || slot.read || slot.written);
    EXPECT_EQ(owner.notices, (std::vector<Notice>{{&slot, false}}));

    // A mounted slot refuses another file but still moves the last folder.
    owner.lastPath.Assign("/elsewhere/", -1);
    // The path need not exist: the folder part is taken from the text alone, so "/other/disk.img"
    // leaves "/other/" even though the mount is refused.
    EXPECT_FALSE(slot.Open(common::PathString("/other/disk.img")));
    EXPECT_EQ(owner.lastPath.CompareC("/other/"), 0);
    EXPECT_EQ(slot.path.CompareC(file.path.c_str()), 0);
    // The count is still the one from the first Open, so a refused open announces nothing.
    EXPECT_EQ(owner.notices.size(), 1u);

    // Close announces twice and keeps the latch; closing again does nothing.
    slot.Close();
    slot.Close();
    EXPECT_FALSE(slot.IsMounted());
    EXPECT_TRUE(slot.path.IsEmpty());
    EXPECT_TRUE(slot.latched);
    // The first entry comes from Open and the before/after pair from the first Close. The second
    // Close adds none.
    EXPECT_EQ(owner.notices, (std::vector<Notice>{{&slot, false}, {&slot, true}, {&slot, false}}));
}

TEST(DiskImageTest, FailedOpenChangesOnlyTheLastFolder) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // A forward slash wins over a backslash even when the backslash comes later, so
    // "C:/images\disk.img" is cut to "C:/". Backslashes count only when there is no forward slash,
    // and a path with neither is kept whole.
    const Case cases[] = {
        {"C:/images\\disk.img", "C:/"},
        {"C:\\images\\disk.img", "C:\\images\\"},
        {"disk.img", "disk.img"},
        {"/no/such/folder/disk.img", "/no/such/folder/"},
    };
    for (const Case& c : cases) {
        // A fresh manager for each case keeps the folder and notices of one path from hiding a
        // failure in the next.
        RecordingManager owner;
        DiskImage slot(&owner);
        EXPECT_FALSE(slot.Open(common::PathString(c.path))) << c.path;
        EXPECT_EQ(owner.lastPath.CompareC(c.folder), 0) << c.path;
        EXPECT_TRUE(owner.notices.empty());
        EXPECT_FALSE(slot.latched);
    }
    RecordingManager owner;
    owner.lastPath.Assign("/kept/", -1);
    DiskImage slot(&owner);
    EXPECT_FALSE(slot.Open(common::PathString("")));
    // The slot reads the last folder from its manager, where the failed open left it as it was.
    EXPECT_EQ(slot.GetLastPath().CompareC("/kept/"), 0);
}

TEST(DiskImageTest, LatchChangesAnnounceBeforeAndAfter) {
    RecordingManager owner;
    DiskImage slot(&owner);
    // The slot is already unlatched, so nothing is announced, yet recheck must still end up false.
    slot.SetLatch(false);
    EXPECT_FALSE(slot.recheck);
    EXPECT_TRUE(owner.notices.empty());
    slot.SetLatch(true);
    EXPECT_TRUE(slot.recheck);
    EXPECT_EQ(owner.notices, (std::vector<Notice>{{&slot, true}, {&slot, false}}));
}

TEST(DiskImageTest, DestructionAnnouncesTheRemoval) {
    ImageFile file("gone.img", 1024);
    for (bool mounted : {false, true}) {
        RecordingManager owner;
        // The slot is declared after its manager and so is destroyed first, which matters because
        // its destructor calls the manager.
        auto slot = std::make_unique<DiskImage>(&owner);
        // The address is saved now because slot.get() is null after the reset, and the expected
        // notices need it.
        DiskImage* raw = slot.get();
        if (mounted) {
            ASSERT_TRUE(slot->Open(file.Name()));
            // Drops the notice from Open so that only those from the destruction remain.
            owner.notices.clear();
        }
        slot.reset();
        // A mounted slot gives two pairs, one inside the other: both before notices arrive ahead
        // of both after notices. An empty slot gives a single pair.
        const std::vector<Notice> expected =
            mounted ? std::vector<Notice>{{raw, true}, {raw, true}, {raw, false}, {raw, false}}
                    : std::vector<Notice>{{raw, true}, {raw, false}};
        EXPECT_EQ(owner.notices, expected) << mounted;
    }
}

TEST(DiskImageTest, FileTypesForTheMountDialog) {
    // The list of file types needs no manager, and the slot must also be destroyed cleanly without
    // one.
    DiskImage slot(nullptr);
    slot.AddFileType(common::NarrowString("img"), common::NarrowString(""));
    slot.AddFileType(common::NarrowString(""), common::NarrowString("ignored"));
    slot.AddFileType(common::NarrowString("ima"), common::NarrowString("Raw Disk Images"));
    common::NarrowString extension;
    common::NarrowString description;
    ASSERT_TRUE(slot.GetFileType(0, extension, description));
    EXPECT_EQ(extension.CompareC("img"), 0);
    EXPECT_EQ(description.CompareC("img"), 0);
    // The second AddFileType call stored no entry, so "ima" sits at index 1 rather than 2.
    ASSERT_TRUE(slot.GetFileType(1, extension, description));
    EXPECT_EQ(description.CompareC("Raw Disk Images"), 0);
    // With two entries stored, 2 is the first index past the end. A negative index is refused in
    // the same way.
    EXPECT_FALSE(slot.GetFileType(2, extension, description));
    EXPECT_FALSE(slot.GetFileType(-1, extension, description));
}

}  // namespace
}  // namespace emu
