// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/drive_manager.h"

#include <algorithm>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/stream.h"

namespace emu {

namespace {

constexpr const char* kDriveFileHeader = "QORINI";
// Settings-key prefixes of the classes, in class order.
constexpr const char* kSettingsPrefix[DriveManagerInterface::kClassCount] = {"fdd", "hdd", "cart",
                                                                             "cdd"};

common::NarrowString SlotKey(const char* prefix, int32_t index, const char* suffix) {
    common::NarrowString key;
    key.Format("%s%.1ld%s", prefix, index, suffix);
    return key;
}

}  // namespace

// ---- DriveManagerInterface ------------------------------------------------------------------

void DriveManagerInterface::NotifyMediaChange(DiskImage* /*image*/, bool /*before*/) {}

DriveManagerInterface::~DriveManagerInterface() {
    allSlots.clear();
    for (MediaSlots& slots : media_) {
        slots.slots.clear();
    }
}

int32_t DriveManagerInterface::UsableCount(MediaClass media) const {
    const MediaSlots& slots = media_[static_cast<int>(media)];
    return std::min(slots.count, static_cast<int32_t>(slots.slots.size()));
}

DiskImage* DriveManagerInterface::GetImage(MediaClass media, int32_t index) const {
    if (index < 0 || index >= UsableCount(media)) {
        return nullptr;
    }
    return media_[static_cast<int>(media)].slots[static_cast<size_t>(index)].get();
}

// ---- DriveManager ---------------------------------------------------------------------------

DriveManager::DriveManager() = default;

DriveManager::~DriveManager() = default;

void DriveManager::NotifyMediaChange(DiskImage* image, bool before) {
    if (mediaCallback != nullptr) {
        mediaCallback(mediaContext, image, before);
    }
}

bool DriveManager::Init(int32_t* /*rate*/) {
    ClearAccessFlags();
    return true;
}

void DriveManager::ClearAccessFlags() {
    for (DiskImage* image : allSlots) {
        image->read = false;
        image->written = false;
    }
}

std::unique_ptr<common::SettingsNode> DriveManager::BuildSettingsNode(bool all) {
    auto node = std::make_unique<common::SettingsNode>();
    node->BindString(common::NarrowString("lastPath"), &lastPath);
    for (int c = 0; c < kClassCount; ++c) {
        MediaSlots& slots = media_[c];
        const char* prefix = kSettingsPrefix[c];
        const int32_t usable = std::min(UsableCount(static_cast<MediaClass>(c)), int32_t{255});
        if (slots.storedMax < usable) {
            slots.storedMax = static_cast<uint8_t>(usable);
        }
        common::NarrowString maxKey(prefix);
        maxKey.Append("Max");
        node->BindU8(maxKey, &slots.storedMax);
        // The file keeps eight slots at most; the bound maximum is written as lowered here.
        if (slots.storedMax > kStoredSlots) {
            slots.storedMax = kStoredSlots;
        }
        for (int32_t i = 0; i < kStoredSlots; ++i) {
            if (all || i < slots.storedMax) {
                node->BindBool(SlotKey(prefix, i, "Latch"), &slots.storedLatch[i]);
                node->BindString(SlotKey(prefix, i, "Path"), &slots.storedPath[i]);
            }
        }
    }
    return node;
}

bool DriveManager::SaveDriveFile(const common::PathString& path) {
    if (path.IsEmpty()) {
        return false;
    }
    common::FileStream file;
    if (!file.Create(path, true)) {
        return false;
    }
    for (int c = 0; c < kClassCount; ++c) {
        const int32_t usable = std::min(UsableCount(static_cast<MediaClass>(c)), int32_t{255});
        if (media_[c].storedMax < usable) {
            media_[c].storedMax = static_cast<uint8_t>(usable);
        }
    }
    std::unique_ptr<common::SettingsNode> node = BuildSettingsNode(false);
    // Entries beyond the usable slots keep what the last load read.
    for (int c = 0; c < kClassCount; ++c) {
        const int32_t usable = std::min(UsableCount(static_cast<MediaClass>(c)), kStoredSlots);
        for (int32_t i = 0; i < usable; ++i) {
            const DiskImage* image = media_[c].slots[static_cast<size_t>(i)].get();
            media_[c].storedPath[i].AssignAny(image->path);
            media_[c].storedLatch[i] = image->latched;
        }
    }
    const bool written = node->Write(file, kDriveFileHeader, nullptr);
    const bool flushed = file.Close();
    return written && flushed;
}

bool DriveManager::LoadDriveFile(const common::PathString& path) {
    common::Folders::Init();
    lastPath.AssignAny(common::Folders::ProgramFolder);
    for (MediaSlots& slots : media_) {
        slots.storedMax = 0;
        for (int32_t i = 0; i < kStoredSlots; ++i) {
            slots.storedLatch[i] = false;
            slots.storedPath[i].Clear();
        }
    }
    if (path.IsEmpty()) {
        return false;
    }
    common::FileStream file;
    if (!file.Open(path, false)) {
        return false;
    }
    std::unique_ptr<common::SettingsNode> node = BuildSettingsNode(true);
    const bool ok = node->Read(file, kDriveFileHeader, nullptr);
    node.reset();
    if (lastPath.IsEmpty() || !common::Path::IsDirectory(lastPath)) {
        lastPath.AssignAny(common::Folders::ProgramFolder);
    }
    file.Close();
    return ok;
}

}  // namespace emu
