// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/rom_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "common/files.h"
#include "common/stream.h"
#include "common/system.h"
#include "emu/core/data_folder.h"
#include "emu/core/device.h"
#include "emu/core/memory_map.h"
#include "emu/core/pc_machine.h"

namespace emu {

namespace {

using common::FileStream;
using common::NarrowString;
using common::PathString;

constexpr int kMaxNames = 5;
constexpr uint64_t kFourGigabytes = uint64_t{1} << 32;

using NameList = std::array<const PathString*, kMaxNames>;

char16_t FoldCase(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualIgnoringCase(const common::StringBase& a, const common::StringBase& b) {
    if (a.Length() != b.Length()) {
        return false;
    }
    for (int i = 0; i < a.Length(); ++i) {
        if (FoldCase(a.WideCharAt(i)) != FoldCase(b.WideCharAt(i))) {
            return false;
        }
    }
    return true;
}

// Whether a candidate counts: a file that opens, or (for the reason given when nothing did)
// anything at all under the name, be it a folder, a FIFO, a file that cannot be read or a link to
// nothing.
using Accept = bool (*)(const PathString& path);

bool Opens(const PathString& path) {
    return common::File::Exists(path);
}

bool IsPresent(const PathString& path) {
    struct stat info {};
    return lstat(common::HostFileName(path).c_str(), &info) == 0;
}

// path itself when it is accepted; otherwise a file of its folder whose name equals path's file
// name when letter case is ignored (the first in name order when several do).
bool FindFile(const PathString& path, PathString& found, Accept accept) {
    if (accept(path)) {
        found = path;
        return true;
    }
    const int split = std::max(path.FindLastCharW(u'/', -1), path.FindLastCharW(u'\\', -1));
    if (split < 0 || split == path.Length() - 1) {
        return false;
    }
    PathString folder = path;
    folder.EraseTail(path.Length() - split - 1);
    const PathString leaf = common::Path::FileName(path);
    common::DirListing listing;
    if (!listing.Read(folder, PathString())) {
        return false;
    }
    const uint32_t firstFile = (listing.hasParent ? 1u : 0u) + listing.folderCount;
    PathString best;
    for (uint32_t i = 0; i < listing.fileCount; ++i) {
        PathString name;
        bool isFolder = false;
        if (!listing.GetEntry(firstFile + i, name, &isFolder) || isFolder ||
            !EqualIgnoringCase(name, leaf)) {
            continue;
        }
        if (!best.IsEmpty() && !common::WideStringLess(name, best)) {
            continue;
        }
        PathString candidate = folder;
        candidate.AppendWide(name);
        if (accept(candidate)) {
            best = name;
        }
    }
    if (best.IsEmpty()) {
        return false;
    }
    found = folder;
    found.AppendWide(best);
    return true;
}

// The model and family ids of the device's machine; empty for a machine that is not a PC.
void MachineIds(const Device& device, PathString& model, PathString& family) {
    auto* machine = dynamic_cast<PcMachine*>(device.machine);
    if (machine == nullptr) {
        return;
    }
    model = PathString(machine->GetModelId());
    family = PathString(machine->GetFamilyId());
}

// The candidates below one root: configs/model, configs/family/model, configs/family, configs,
// the root itself. The model's folder inside the family's is where the README tells users to put
// a model's ROM files.
bool SearchUnder(const PathString& root, const PathString& model, const PathString& family,
                 const PathString& name, PathString& result, Accept accept) {
    using common::Folders::MakePath;
    const PathString configs("configs");
    PathString configsFolder = MakePath(root, configs, PathString(), PathString());
    const PathString familyFolder = MakePath(configsFolder, family, PathString(), PathString());
    const std::array<PathString, 5> candidates = {
        MakePath(configsFolder, model, name, PathString()),
        MakePath(familyFolder, model, name, PathString()),
        MakePath(configsFolder, family, name, PathString()),
        MakePath(configsFolder, PathString(), name, PathString()),
        MakePath(root, PathString(), name, PathString()),
    };
    for (const PathString& candidate : candidates) {
        if (FindFile(candidate, result, accept)) {
            return true;
        }
    }
    return false;
}

NameList Names(const PathString& name1, const PathString& name2, const PathString& name3,
               const PathString& name4, const PathString& name5) {
    return {&name1, &name2, &name3, &name4, &name5};
}

bool Search(const Device& device, const PathString& name, PathString& result, Accept accept);

// Why a name that was not found is still there under its first place: a folder, a FIFO, a file
// that cannot be read or is empty, a link to nothing. A user who put the file there learns what
// is wrong with it rather than only that it was not found.
void LogUnusable(Device& device, const NarrowString& description, const PathString& name) {
    PathString path;
    if (!Search(device, name, path, IsPresent)) {
        return;
    }
    common::FileRefusal why = common::FileRefusal::kNone;
    std::FILE* file = common::OpenRegularFile(common::HostFileName(path).c_str(), "rb", &why);
    const char* reason = common::FileRefusalText(why);
    if (file != nullptr) {
        std::fclose(file);
        reason = "an empty file";
    }
    device.Log("[ERROR] File \"%s\" (%s) cannot be used: %s (%s)!", name.CStr(), description.CStr(),
               reason, common::Path::ConsoleText(path).CStr());
}

// Logs the not-found lines for the first count names, then what is wrong with those that are
// there but could not be used.
void LogNotFound(Device& device, const NarrowString& description, const NameList& names,
                 int count) {
    if (count == 1) {
        device.Log("[ERROR] File \"%s\" (%s) not found!", names[0]->CStr(), description.CStr());
    } else {
        device.Log("[ERROR] No one of files found (%s): ", description.CStr());
        for (int i = 0; i < count; ++i) {
            device.Log("   \"%s\"%s", names[i]->CStr(), i + 1 < count ? " or " : "");
        }
    }
    for (int i = 0; i < count; ++i) {
        LogUnusable(device, description, *names[i]);
    }
}

int FindIn(Device& device, FileStream& stream, const NarrowString& description,
           const NameList& names, bool logLoaded) {
    stream.Close();
    if (names[0]->IsEmpty()) {
        return 0;
    }
    int tried = 0;
    for (int k = 0; k < kMaxNames; ++k) {
        tried = k + 1;
        PathString path;
        if (BuildSearchPaths(device, *names[k], path) && stream.Open(path, false) &&
            stream.Size() != 0) {
            if (logLoaded) {
                device.LogText("[INIT] Loaded file \"%s\" (%s)", names[k]->CStr(),
                               description.CStr());
            }
            return k + 1;
        }
        stream.Close();
        if (k + 1 == kMaxNames || names[k + 1]->IsEmpty()) {
            break;
        }
    }
    LogNotFound(device, description, names, tried);
    return 0;
}

// The steps shared by LoadRomToMemory and LoadRomToMemoryAt; the number of the name loaded and
// its file size, or 0.
int LoadAt(Device& device, uint32_t position, uint32_t minSize, uint32_t maxSize,
           const NarrowString& description, const NameList& names, uint64_t* loadedSize) {
    *loadedSize = 0;
    FileStream stream;
    const int found = FindIn(device, stream, description, names, false);
    if (found == 0) {
        return 0;
    }
    const char* name = names[found - 1]->CStr();
    const int64_t size = stream.Size();
    if (minSize != 0 && size < static_cast<int64_t>(minSize)) {
        device.Log("[ERROR] File \"%s\" is too small to be loaded (<%ld)!", name, minSize);
        return 0;
    }
    if (maxSize != 0 && size > static_cast<int64_t>(maxSize)) {
        device.Log("[ERROR] File \"%s\" is too big to be loaded (>%ld)!", name, maxSize);
        return 0;
    }
    if (device.memory == nullptr || !device.memory->FillFromStream(stream, position, 1, 1)) {
        device.Log("[ERROR] Can not load file \"%s\" to memory at position %llXh (%s)!", name,
                   static_cast<uint64_t>(position), description.CStr());
        return 0;
    }
    device.LogText("[INIT] File \"%s\" loaded to memory at position %llXh (%s)", name,
                   static_cast<uint64_t>(position), description.CStr());
    *loadedSize = static_cast<uint64_t>(size);
    return found;
}

}  // namespace

namespace {

bool Search(const Device& device, const PathString& name, PathString& result, Accept accept) {
    result.Clear();
    if (name.IsEmpty()) {
        return false;
    }
    PathString model;
    PathString family;
    MachineIds(device, model, family);
    common::Folders::Init();
    if (SearchUnder(common::Folders::ProgramFolder, model, family, name, result, accept)) {
        return true;
    }
    const PathString dataFolder = DataFolder(false);
    if (common::Path::IsDirectory(dataFolder) &&
        SearchUnder(dataFolder, model, family, name, result, accept)) {
        return true;
    }
    result.Clear();
    return false;
}

}  // namespace

bool BuildSearchPaths(const Device& device, const PathString& name, PathString& result) {
    return Search(device, name, result, Opens);
}

int FindDataFile(Device& device, FileStream& stream, const NarrowString& description,
                 const PathString& name1, const PathString& name2, const PathString& name3,
                 const PathString& name4, const PathString& name5, bool logLoaded) {
    return FindIn(device, stream, description, Names(name1, name2, name3, name4, name5), logLoaded);
}

int LoadRomToMemory(Device& device, uint32_t position, uint32_t minSize, uint32_t maxSize,
                    const NarrowString& description, const PathString& name1,
                    const PathString& name2, const PathString& name3, const PathString& name4,
                    const PathString& name5) {
    uint64_t size = 0;
    return LoadAt(device, position, minSize, maxSize, description,
                  Names(name1, name2, name3, name4, name5), &size);
}

uint64_t LoadRomToMemoryAt(Device& device, uint32_t position, uint32_t minSize, uint32_t maxSize,
                           const NarrowString& description, const PathString& name1,
                           const PathString& name2, const PathString& name3,
                           const PathString& name4, const PathString& name5) {
    uint64_t size = 0;
    LoadAt(device, position, minSize, maxSize, description,
           Names(name1, name2, name3, name4, name5), &size);
    return size;
}

int LoadRomEndingAt(Device& device, uint32_t endAddress, uint32_t minSize, uint32_t maxSize,
                    const NarrowString& description, const PathString& name1,
                    const PathString& name2, const PathString& name3, const PathString& name4,
                    const PathString& name5) {
    const NameList names = Names(name1, name2, name3, name4, name5);
    FileStream stream;
    if (FindIn(device, stream, description, names, false) == 0) {
        return 0;
    }
    const uint64_t size = static_cast<uint64_t>(stream.Size());
    stream.Close();
    if (size >= kFourGigabytes || size > endAddress) {
        return 0;
    }
    const uint32_t position = endAddress - static_cast<uint32_t>(size);
    // The names are searched again; the size limits apply there.
    uint64_t loaded = 0;
    const int found = LoadAt(device, position, minSize, maxSize, description, names, &loaded);
    // Where a range of sizes is taken, any size in it loads; but a ROM chip holds a power of two
    // bytes, so an image of another size is a cut or padded dump whose reset vector is not where
    // the chip's would be. It is loaded as asked, with a warning that names its size.
    if (found != 0 && minSize != maxSize && (loaded & (loaded - 1)) != 0) {
        device.Print(
            "[WARNING] File \"%s\" is %ld bytes long, not the size of a ROM chip: a cut "
            "or padded image?",
            names[static_cast<size_t>(found - 1)]->CStr(), static_cast<long>(loaded));
    }
    return found;
}

bool LoadRomPair(Device& device, uint32_t position, const NarrowString& description,
                 const PathString& evenName, const PathString& oddName,
                 const PathString& evenAlternative, const PathString& oddAlternative) {
    const PathString none;
    FileStream even;
    FileStream odd;
    if (FindIn(device, even, description, Names(evenName, evenAlternative, none, none, none),
               false) == 0 ||
        FindIn(device, odd, description, Names(oddName, oddAlternative, none, none, none), false) ==
            0) {
        return false;
    }
    if (even.Size() != odd.Size()) {
        device.Log("[ERROR] Files \"%s\" and \"%s\" should have equal sizes!", evenName.CStr(),
                   oddName.CStr());
        return false;
    }
    const auto cannotLoad = [&](const PathString& name) {
        device.Log("[ERROR] Can not load file \"%s\" to memory at position %llXh (%s)!",
                   name.CStr(), static_cast<uint64_t>(position), description.CStr());
        return false;
    };
    if (device.memory == nullptr || !device.memory->FillFromStream(even, position, 1, 2)) {
        return cannotLoad(evenName);
    }
    if (!device.memory->FillFromStream(odd, position + 1, 1, 2)) {
        return cannotLoad(oddName);
    }
    device.LogText("[INIT] Files \"%s\" and \"%s\" loaded to memory at position %llXh (%s)",
                   evenName.CStr(), oddName.CStr(), static_cast<uint64_t>(position),
                   description.CStr());
    return true;
}

}  // namespace emu
