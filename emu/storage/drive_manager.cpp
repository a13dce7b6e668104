// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/storage/drive_manager.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/stream.h"
#include "common/system.h"
#include "emu/core/data_folder.h"

namespace emu {

namespace {

constexpr const char* kDriveFileHeader = "QORINI";
// Settings-key prefixes of the classes, in class order.
constexpr const char* kSettingsPrefix[DriveManagerInterface::kClassCount] = {"fdd", "hdd", "cart",
                                                                             "cdd"};
// State-record prefixes and message prefixes of the classes, in class order.
constexpr const char* kStatePrefix[DriveManagerInterface::kClassCount] = {"FD", "HD", "CR", "CD"};
constexpr const char* kMessagePrefix[DriveManagerInterface::kClassCount] = {"FDD", "HDD", "CART",
                                                                            "CDD"};
constexpr const char* kDefaultClassName[DriveManagerInterface::kClassCount] = {"FDD", "HDD", "CART",
                                                                               "CDROM"};
constexpr const char kStateBlockName[] = "_DRIVES";
constexpr uint8_t kStateVersion = 0;
// Console lines show a path cut to the longest path that the host opens (PATH_MAX): a saved
// state may name a longer one, and the formatter refuses a line of a megabyte or more.
constexpr int kShownPathLength = 4096;

// Where the mount dialogs start while no image was opened: the program's data folder, which for
// an installed program is the user's own (made when missing, as the program keeps its settings
// there) and for any other the program's folder.
common::PathString StartFolder() {
    return DataFolder(true);
}

common::NarrowString SlotKey(const char* prefix, int32_t index, const char* suffix) {
    common::NarrowString key;
    key.Format("%s%.1ld%s", prefix, index, suffix);
    return key;
}

// The state record name of one slot field: prefix, field, index ("FDFLE0").
common::NarrowString StateKey(const char* prefix, const char* field, int32_t index) {
    common::NarrowString key;
    key.Format("%s%s%ld", prefix, field, index);
    return key;
}

common::NarrowString CountKey(const char* prefix) {
    common::NarrowString key(prefix);
    key.Append("CNT");
    return key;
}

// Whether the file at path holds exactly size bytes.
bool HasSize(const common::PathString& path, int64_t size) {
    common::FileStream file;
    return file.Open(path, false) && file.Size() == size;
}

}  // namespace

// ---- DriveManagerInterface ------------------------------------------------------------------

void DriveManagerInterface::NotifyMediaChange(DiskImage* /*image*/, bool /*before*/) {}

void DriveManagerInterface::OpenRefused(DiskImage* /*image*/, const common::PathString& /*path*/,
                                        common::FileRefusal /*why*/) {}

void DriveManagerInterface::OpenRefusedHeld(DiskImage* /*image*/,
                                            const common::PathString& /*path*/,
                                            const DiskImage* /*holder*/) {}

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

bool DriveManagerInterface::SetFloppyCount(int32_t n) {
    return SetCount(MediaClass::kFloppy, n);
}

bool DriveManagerInterface::SetHardDiskCount(int32_t n) {
    return SetCount(MediaClass::kHardDisk, n);
}

bool DriveManagerInterface::SetCartCount(int32_t n) {
    return SetCount(MediaClass::kCart, n);
}

bool DriveManagerInterface::SetCdCount(int32_t n) {
    return SetCount(MediaClass::kCd, n);
}

bool DriveManagerInterface::SetCount(MediaClass media, int32_t n) {
    MediaSlots& slots = Slots(media);
    if (n < 0 || static_cast<size_t>(n) == slots.slots.size()) {
        return false;
    }
    NotifyMediaChange(nullptr, true);
    while (slots.slots.size() > static_cast<size_t>(n)) {
        if (!RemoveImage(media, slots.slots.back().get())) {
            return false;
        }
    }
    slots.count = n;
    while (slots.slots.size() < static_cast<size_t>(n)) {
        AddImage(media, std::make_unique<DiskImage>(this));
    }
    NotifyMediaChange(nullptr, false);
    return true;
}

void DriveManagerInterface::RemoveAllImages() {
    for (int c = 0; c < kClassCount; ++c) {
        SetCount(static_cast<MediaClass>(c), 0);
    }
}

bool DriveManagerInterface::AddImage(MediaClass media, std::unique_ptr<DiskImage> image) {
    if (image == nullptr) {
        return false;
    }
    allSlots.push_back(image.get());
    Slots(media).slots.push_back(std::move(image));
    return true;
}

bool DriveManagerInterface::RemoveImage(MediaClass media, DiskImage* image) {
    if (image == nullptr) {
        return false;
    }
    auto& list = Slots(media).slots;
    const auto inClass = std::find_if(list.begin(), list.end(),
                                      [image](const auto& slot) { return slot.get() == image; });
    if (inClass == list.end()) {
        return false;
    }
    std::unique_ptr<DiskImage> owned = std::move(*inClass);
    list.erase(inClass);
    const auto inAll = std::find(allSlots.begin(), allSlots.end(), image);
    if (inAll == allSlots.end()) {
        // Out of the class list but not deleted: something else still refers to it.
        owned.release();
        return false;
    }
    allSlots.erase(inAll);
    owned->Close();
    owned.reset();
    return true;
}

DiskImage* DriveManagerInterface::GetFirstImageByClass(common::NarrowString& name,
                                                       const char* fddName, const char* hddName,
                                                       const char* cartName, const char* cdName) {
    const char* names[kClassCount] = {fddName, hddName, cartName, cdName};
    if (name.Length() <= 2) {
        return nullptr;
    }
    name.ToUpper();
    for (int c = 0; c < kClassCount; ++c) {
        const char* className = names[c] != nullptr ? names[c] : kDefaultClassName[c];
        if (name.CompareC(className) == 0) {
            return GetImage(static_cast<MediaClass>(c), 0);
        }
    }
    return nullptr;
}

bool DriveManagerInterface::GetSlotName(const DiskImage* image, common::NarrowString& name) const {
    for (int c = 0; c < kClassCount; ++c) {
        const auto& list = media_[c].slots;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].get() == image) {
                name.Format("%s_%ld", kMessagePrefix[c], static_cast<int32_t>(i));
                return true;
            }
        }
    }
    return false;
}

DiskImage* DriveManagerInterface::FindHolder(const common::PathString& path,
                                             const DiskImage* image) const {
    for (DiskImage* other : allSlots) {
        if (other != image && other->IsMounted() && common::File::Same(other->path, path)) {
            return other;
        }
    }
    return nullptr;
}

bool DriveManagerInterface::AnyImageAccessed() const {
    return std::any_of(allSlots.begin(), allSlots.end(),
                       [](const DiskImage* image) { return image->read || image->written; });
}

void DriveManagerInterface::ClearAccessFlags() {
    for (DiskImage* image : allSlots) {
        image->read = false;
        image->written = false;
    }
}

// ---- DriveManager ---------------------------------------------------------------------------

DriveManager::DriveManager() = default;

DriveManager::~DriveManager() = default;

void DriveManager::NotifyMediaChange(DiskImage* image, bool before) {
    if (mediaCallback != nullptr) {
        mediaCallback(mediaContext, image, before);
    }
}

void DriveManager::OpenRefused(DiskImage* image, const common::PathString& path,
                               common::FileRefusal why) {
    std::erase_if(refused_, [image](const RefusedOpen& r) { return r.slot == image; });
    refused_.push_back({image, path, why});
    ReportRefusal(refused_.back());
}

void DriveManager::OpenRefusedHeld(DiskImage* image, const common::PathString& path,
                                   const DiskImage* holder) {
    std::erase_if(refused_, [image](const RefusedOpen& r) { return r.slot == image; });
    refused_.push_back({image, path, common::FileRefusal::kNone, holder});
    ReportRefusal(refused_.back());
}

void DriveManager::ReportRefusal(const RefusedOpen& refused) {
    common::NarrowString slot;
    if (!GetSlotName(refused.slot, slot)) {
        slot.Assign("MEDIA", -1);
    }
    common::NarrowString reason(common::FileRefusalText(refused.why));
    if (common::NarrowString holder;
        refused.holder != nullptr && GetSlotName(refused.holder, holder)) {
        reason.Format("%s holds it already", holder.CStr());
    }
    Log("[%s ERROR] Can not open file \"%.*s\" (%s)!", slot.CStr(), kShownPathLength,
        common::Path::ConsoleText(refused.path).CStr(), reason.CStr());
}

DriveManager::Mounts DriveManager::RecordMounts() const {
    Mounts mounts;
    for (const DiskImage* image : allSlots) {
        mounts.slots.push_back({image->path, image->latched, image->IsReadOnly()});
    }
    for (int c = 0; c < kClassCount; ++c) {
        std::copy(std::begin(media_[c].storedLatch), std::end(media_[c].storedLatch),
                  mounts.storedLatch[c]);
    }
    return mounts;
}

void DriveManager::RestoreMounts(const Mounts& mounts) {
    const common::PathString folder = lastPath;
    const size_t count = std::min(mounts.slots.size(), allSlots.size());
    // Every slot that changes gives up its file before any is mounted again: slots that hold
    // each other's files would otherwise refuse them as held by the other.
    std::vector<bool> changed(count);
    for (size_t i = 0; i < count; ++i) {
        DiskImage& image = *allSlots[i];
        const Mounts::Slot& held = mounts.slots[i];
        changed[i] = held.path.CompareWide(image.path) != 0 || held.readOnly != image.IsReadOnly();
        if (changed[i]) {
            image.Close();
        }
    }
    for (size_t i = 0; i < count; ++i) {
        DiskImage& image = *allSlots[i];
        const Mounts::Slot& held = mounts.slots[i];
        if (changed[i] && !held.path.IsEmpty()) {
            image.Open(held.path, held.readOnly);
        }
        image.SetLatch(held.latched);
    }
    for (int c = 0; c < kClassCount; ++c) {
        std::copy(std::begin(mounts.storedLatch[c]), std::end(mounts.storedLatch[c]),
                  media_[c].storedLatch);
    }
    lastPath = folder;
}

bool DriveManager::Init(int32_t* /*rate*/) {
    ClearAccessFlags();
    const auto gone = [this](const DiskImage* slot) {
        return std::find(allSlots.begin(), allSlots.end(), slot) == allSlots.end();
    };
    std::erase_if(refused_, [&gone](const RefusedOpen& r) {
        return gone(r.slot) || r.slot->IsMounted() ||
               (r.holder != nullptr && (gone(r.holder) || !r.holder->IsMounted() ||
                                        !common::File::Same(r.holder->path, r.path)));
    });
    for (const RefusedOpen& refused : refused_) {
        ReportRefusal(refused);
    }
    return true;
}

void DriveManager::Done() {}

bool DriveManager::VisitState(common::StateVisitor& s) {
    const common::NarrowString blockName(kStateBlockName);
    if (!s.Expect(kStateVersion, "VER") || !s.Open(blockName) ||
        !s.Expect(static_cast<int32_t>(allSlots.size()), "DCNT")) {
        return false;
    }
    // Re-opening the recorded images would move the last folder.
    const common::PathString folder = lastPath;
    const bool ok = VisitSlots(s);
    if (s.Loading()) {
        lastPath = folder;
    }
    return ok && s.Close(blockName);
}

bool DriveManager::VisitSlots(common::StateVisitor& s) {
    for (int c = 0; c < kClassCount; ++c) {
        MediaSlots& slots = media_[c];
        const char* prefix = kStatePrefix[c];
        if (!s.Expect(slots.count, CountKey(prefix))) {
            return false;
        }
        for (int32_t i = 0; i < slots.count; ++i) {
            if (static_cast<size_t>(i) >= slots.slots.size()) {
                return false;
            }
            DiskImage& image = *slots.slots[static_cast<size_t>(i)];
            common::PathString path = image.path;
            auto size = static_cast<uint64_t>(image.stream.Size());
            bool latch = image.latched;
            // A restored slot counts as read, whatever the record says.
            bool readMark = image.read;
            if (!s.Text(path, StateKey(prefix, "FLE", i)) || !s(size, StateKey(prefix, "SIZ", i)) ||
                !s(latch, StateKey(prefix, "LCH", i)) || !s(readMark, StateKey(prefix, "RDD", i))) {
                return false;
            }
            if (s.Saving()) {
                continue;
            }
            // The slot may hold the named file as it was when it was mounted, while another
            // program has since changed it on the host (deleted it, put another file in its
            // place, made it longer or shorter): the state belongs to the file that the name
            // gives now, mounted afresh as for any other named file, and its size is checked
            // below.
            if (path.CompareWide(image.path) != 0 ||
                (image.IsMounted() && !image.stream.MatchesHost())) {
                image.Close();
                ReleaseForLoad(path, &image, c, i);
                if (!path.IsEmpty() && !image.Open(path)) {
                    Log("[%s_%ld ERROR] Can not load file \"%.*s\"!", kMessagePrefix[c], i,
                        kShownPathLength, common::Path::ConsoleText(path).CStr());
                    return false;
                }
            } else if (image.IsMounted()) {
                // The same file, which another program may have written over in place.
                image.stream.ForgetReadAhead();
            }
            if (static_cast<uint64_t>(image.stream.Size()) != size) {
                // The size in full: a hard-disk image may be gigabytes long.
                Log("[%s_%ld ERROR] Incorrect file \"%.*s\" size (need %I64u)!", kMessagePrefix[c],
                    i, kShownPathLength, common::Path::ConsoleText(path).CStr(), size);
                return false;
            }
            if (i < kStoredSlots) {
                slots.storedLatch[i] = latch;
            }
            image.SetLatch(latch);
            image.read = true;
        }
    }
    return true;
}

void DriveManager::ReleaseForLoad(const common::PathString& path, const DiskImage* image, int media,
                                  int32_t index) {
    if (path.IsEmpty()) {
        return;
    }
    while (DiskImage* holder = FindHolder(path, image)) {
        bool later = false;
        for (int c = media; c < kClassCount && !later; ++c) {
            const MediaSlots& slots = media_[c];
            const int32_t visited = std::min(slots.count, static_cast<int32_t>(slots.slots.size()));
            for (int32_t i = c == media ? index + 1 : 0; i < visited && !later; ++i) {
                later = slots.slots[static_cast<size_t>(i)].get() == holder;
            }
        }
        if (!later) {
            return;
        }
        holder->Close();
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
    // The old list is replaced only by a complete new one.
    const common::PathString temporary = common::File::TemporaryFor(path, ".new");
    common::FileStream file;
    if (!file.Create(temporary, true)) {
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
    const int64_t size = file.Position();
    // The file is buffered: a write the host refuses may only fail while it is flushed. The file
    // is on the disk before it replaces the old one.
    const bool synced = written && file.Sync();
    const bool flushed = file.Close();
    if (!synced || !flushed || !HasSize(temporary, size) ||
        !common::File::Replace(temporary, path)) {
        common::File::Delete(temporary);
        return false;
    }
    return true;
}

bool DriveManager::LoadDriveFile(const common::PathString& path) {
    lastPath = StartFolder();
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
    // The entries before the damage are in; the next save writes the list as it then stands.
    // The damaged list is kept beside it.
    if (!ok) {
        Log("[ERROR] Drive list file \"%s\" is damaged: the entries after the damage are not "
            "read!",
            common::Path::ConsoleText(common::Path::FileName(path)).CStr());
        Log("%s", KeepDamagedFile(path).CStr());
    }
    if (lastPath.IsEmpty() || !common::Path::IsDirectory(lastPath)) {
        lastPath = StartFolder();
    }
    // Re-opening the stored images would move the last folder to the last image's.
    const common::PathString folder = lastPath;
    // Every slot gives up its file before any is mounted again: files that changed places since
    // the list was written would otherwise be refused as held by the other slot.
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < kClassCount; ++c) {
            MediaSlots& slots = media_[c];
            const int32_t usable = std::min(UsableCount(static_cast<MediaClass>(c)), kStoredSlots);
            for (int32_t i = 0; i < usable; ++i) {
                DiskImage& image = *slots.slots[static_cast<size_t>(i)];
                if (pass == 0) {
                    image.Close();
                } else {
                    image.Open(slots.storedPath[i]);
                    image.SetLatch(slots.storedLatch[i]);
                }
            }
        }
    }
    lastPath = folder;
    file.Close();
    return ok;
}

}  // namespace emu
