// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's settings tree: the settings file with the family's drive list, and the
// "_EMUINIT" block of saved states.
#include "emu/core/pc_machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/stream.h"
#include "common/system.h"
#include "common/typed_value.h"
#include "emu/core/data_folder.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

using common::NarrowString;
using common::PathString;
using common::SettingsNode;
using common::StateBlock;

constexpr const char kFileHeader[] = "QORINI";
constexpr const char kSettingsFolder[] = "settings";
constexpr const char kInitBlock[] = "_EMUINIT";
// The "_EMUINIT" payload is stored as one blob, whose length field is 32 bits.
constexpr uint64_t kMaxInitPayload = uint64_t{1} << 32;

PathString IdText(const char* id) {
    return PathString(id);
}

// The file's path in the data folder's "settings" when it exists there, else beside the
// program. A file of the data folder that is there but does not open is passed over: *unread
// then receives its path and *why the reason (else *unread is empty).
PathString SettingsFileToRead(const PathString& name, const char* extension, PathString* unread,
                              common::FileRefusal* why) {
    const PathString settings(kSettingsFolder);
    PathString path =
        common::Folders::MakePath(DataFolder(false), settings, name, PathString(extension));
    unread->Clear();
    *why = common::FileRefusal::kNone;
    if (!common::File::Exists(path, why)) {
        if (*why != common::FileRefusal::kMissing) {
            *unread = path;
        }
        path = common::Folders::MakePath(common::Folders::ProgramFolder, settings, name,
                                         PathString(extension));
    }
    return path;
}

// Whether the file at path holds exactly size bytes.
bool HasSize(const PathString& path, int64_t size) {
    common::FileStream file;
    return file.Open(path, false) && file.Size() == size;
}

// The system's reason for the failed step (errno, cleared before it), else otherwise.
NarrowString FailureReason(const char* otherwise) {
    const int error = errno;
    return NarrowString(error != 0 ? std::strerror(error) : otherwise);
}

constexpr char kNotWrittenWhole[] = "the file could not be written whole";

// Writes root as a settings file at path, through a temporary file beside it that replaces the
// old file only once it was written completely. *reason receives why it failed.
bool WriteSettingsFile(const SettingsNode& root, const PathString& path, NarrowString* reason) {
    const PathString temporary = common::File::TemporaryFor(path, ".new");
    common::FileStream file;
    errno = 0;
    if (!file.Create(temporary, true)) {
        *reason = FailureReason(common::FileRefusalText(file.Refusal()));
        return false;
    }
    errno = 0;
    const bool written = root.Write(file, kFileHeader, "");
    const int64_t size = file.Position();
    // The file is buffered: a write the host refuses (disk full, size limit) may only fail while
    // it is flushed, and leaves the file short. The file is on the disk before it replaces the
    // old one.
    const bool synced = written && file.Sync();
    const bool closed = file.Close();
    bool replaced = false;
    if (synced && closed && HasSize(temporary, size)) {
        errno = 0;
        replaced = common::File::Replace(temporary, path);
    }
    if (!replaced) {
        *reason = FailureReason(kNotWrittenWhole);
        common::File::Delete(temporary);
        return false;
    }
    return true;
}

Device* ContextDevice(void* context) {
    return static_cast<Device*>(context);
}

// The context's direct child named name reads the group; false when there is none.
bool ReadChild(void* context, common::Stream* stream, const NarrowString* name, bool enabledOnly,
               bool* changed) {
    if (context == nullptr || stream == nullptr || name == nullptr) {
        return false;
    }
    EmuObject* child = ContextDevice(context)->FindChildByName(name->CStr());
    if (child == nullptr || !child->IsDevice()) {
        return false;
    }
    return SettingsTree::ReadSettings(*static_cast<Device*>(child), *stream, enabledOnly, changed);
}

bool ReadSelf(void* context, common::Stream* stream, const NarrowString* name, bool enabledOnly,
              bool* changed) {
    if (context == nullptr || stream == nullptr || name == nullptr) {
        return false;
    }
    Device* device = ContextDevice(context);
    if (device->name.CompareNarrow(*name) != 0) {
        return false;
    }
    return SettingsTree::ReadSettings(*device, *stream, enabledOnly, changed);
}

// A setting's value as text; empty for the kinds that a check does not repair (strings, raw
// words).
NarrowString ValueText(const common::TypedValue& value) {
    NarrowString text;
    switch (value.Type()) {
        case common::ValueType::U8:
        case common::ValueType::U16:
        case common::ValueType::U32:
        case common::ValueType::U64: {
            uint64_t number = 0;
            if (value.GetU64(&number)) {
                text.Format("%I64u", number);
            }
            break;
        }
        case common::ValueType::S8:
        case common::ValueType::S16:
        case common::ValueType::S32:
        case common::ValueType::S64: {
            int64_t number = 0;
            if (value.GetS64(&number)) {
                text.Format("%I64d", number);
            }
            break;
        }
        case common::ValueType::Bool: {
            bool flag = false;
            if (value.GetBool(&flag)) {
                text.Assign(flag ? "true" : "false", -1);
            }
            break;
        }
        default:
            break;
    }
    return text;
}

// The device's check of the settings file's values: a value out of range is brought into range
// and named on the console, and the group is read on, so that the groups of its devices still
// reach them and the next save keeps them.
bool CheckFileSettings(Device& device) {
    common::SettingsNode bound;
    device.BindSettings(&bound, false);
    std::vector<NarrowString> before;
    before.reserve(bound.Values().size());
    for (const auto& [key, value] : bound.Values()) {
        before.push_back(value != nullptr ? ValueText(*value) : NarrowString());
    }
    if (device.CheckSettings(false)) {
        return true;
    }
    bool named = false;
    size_t index = 0;
    for (const auto& [key, value] : bound.Values()) {
        const NarrowString& old = before[index++];
        if (value == nullptr || old.IsEmpty()) {
            continue;
        }
        const NarrowString now = ValueText(*value);
        if (now.CompareNarrow(old) != 0) {
            device.Log("[ERROR] Settings file: \"%s\" of %s is out of range (%s), %s is used!",
                       key.CStr(), device.name.CStr(), old.CStr(), now.CStr());
            named = true;
        }
    }
    if (!named) {
        device.Log("[ERROR] Settings file: the settings of %s are out of range!",
                   device.name.CStr());
    }
    return true;
}

bool ValuesRead(void* context, const NarrowString* name, bool enabledOnly) {
    if (context == nullptr) {
        return false;
    }
    if (name != nullptr) {
        return true;
    }
    if (!enabledOnly) {
        return CheckFileSettings(*ContextDevice(context));
    }
    return ContextDevice(context)->CheckSettings(enabledOnly);
}

}  // namespace

// ---- SettingsTree ---------------------------------------------------------------------------

bool SettingsTree::BuildSettingsTree(Device& device, SettingsNode* node, bool enabledOnly) {
    if (node == nullptr) {
        return false;
    }
    device.BindSettings(node, enabledOnly);
    for (const auto& child : device.children) {
        if (!child->IsDevice()) {
            continue;
        }
        auto childNode = std::make_unique<SettingsNode>();
        BuildSettingsTree(*static_cast<Device*>(child.get()), childNode.get(), enabledOnly);
        if (childNode->Values().empty() && childNode->Children().empty()) {
            continue;
        }
        if (!node->AddChild(child->name, childNode)) {
            return false;
        }
    }
    return true;
}

bool SettingsTree::ReadSettings(Device& device, common::Stream& stream, bool enabledOnly,
                                bool* changed) {
    SettingsNode local;
    if (!device.BindSettings(&local, enabledOnly)) {
        return false;
    }
    local.SetCallbackContext(&device);
    bool read = false;
    if (!enabledOnly) {
        local.SetReadChildCallback(&SettingsTree::ReadChildByName);
        local.SetChildNotifyCallback(&SettingsTree::OnValuesRead);
        read = local.Read(stream, nullptr, nullptr);
    } else {
        local.SetReadChildCallback(&SettingsTree::ReadEnabledChildByName);
        local.SetChildNotifyCallback(&SettingsTree::OnEnabledValuesRead);
        bool ignored = false;
        read = local.ReadAll(stream, changed != nullptr ? changed : &ignored, nullptr, nullptr);
    }
    // A group cut short or damaged may have put values in that were never checked: they are
    // brought into range all the same, so that the machine still starts.
    if (!read) {
        device.CheckSettings(enabledOnly);
    }
    return read;
}

bool SettingsTree::ReadChildByName(void* context, common::Stream* stream, const NarrowString* name,
                                   bool* changed) {
    return ReadChild(context, stream, name, false, changed);
}

bool SettingsTree::ReadEnabledChildByName(void* context, common::Stream* stream,
                                          const NarrowString* name, bool* changed) {
    return ReadChild(context, stream, name, true, changed);
}

bool SettingsTree::OnValuesRead(void* context, const NarrowString* name) {
    return ValuesRead(context, name, false);
}

bool SettingsTree::OnEnabledValuesRead(void* context, const NarrowString* name) {
    return ValuesRead(context, name, true);
}

bool SettingsTree::ReadSelfByName(void* context, common::Stream* stream, const NarrowString* name,
                                  bool* changed) {
    return ReadSelf(context, stream, name, false, changed);
}

bool SettingsTree::ReadEnabledSelfByName(void* context, common::Stream* stream,
                                         const NarrowString* name, bool* changed) {
    return ReadSelf(context, stream, name, true, changed);
}

// ---- PcMachine: settings files --------------------------------------------------------------

bool PcMachine::SaveSettings() {
    const PathString folder = common::Folders::MakePath(
        DataFolder(true), PathString(kSettingsFolder), PathString(), PathString());
    common::Path::CreateDirectory(folder);

    settingsSaveFile.Clear();
    settingsSaveFailure.Clear();
    PathString drivePath =
        common::Folders::MakePath(folder, PathString(), IdText(GetFamilyId()), PathString("drv"));
    errno = 0;
    if (drives != nullptr && !drives->SaveDriveFile(drivePath)) {
        settingsSaveFile = drivePath;
        settingsSaveFailure = FailureReason(kNotWrittenWhole);
    }

    auto tree = std::make_unique<SettingsNode>();
    if (!SettingsTree::BuildSettingsTree(*this, tree.get(), false)) {
        return false;
    }
    SettingsNode root;
    if (!root.AddChild(NarrowString(GetSettingsId()), tree)) {
        return false;
    }
    const PathString path =
        common::Folders::MakePath(folder, PathString(), IdText(GetSettingsId()), PathString("ini"));
    NarrowString reason;
    if (!WriteSettingsFile(root, path, &reason)) {
        if (settingsSaveFailure.IsEmpty()) {
            settingsSaveFile = path;
            settingsSaveFailure = reason;
        }
        return false;
    }
    return true;
}

bool PcMachine::LoadSettings() {
    PathString unread;
    common::FileRefusal why = common::FileRefusal::kNone;
    // A file that is there but cannot be read is told.
    const auto tellUnread = [&](const char* kind) {
        if (!unread.IsEmpty()) {
            Log("[ERROR] %s \"%s\" cannot be read (%s): its settings are not used!", kind,
                common::Path::ConsoleText(common::Path::FileName(unread)).CStr(),
                common::FileRefusalText(why));
        }
    };
    PathString drivePath = SettingsFileToRead(IdText(GetFamilyId()), "drv", &unread, &why);
    if (drives != nullptr) {
        tellUnread("Drive list file");
        drives->LoadDriveFile(drivePath);
    }

    const PathString path = SettingsFileToRead(IdText(GetSettingsId()), "ini", &unread, &why);
    tellUnread("Settings file");
    common::FileStream file;
    if (!file.Open(path, false)) {
        return false;
    }
    SettingsNode root;
    root.SetCallbackContext(this);
    root.SetReadChildCallback(&PcMachine::ReadSettingsGroup);
    const bool read = root.Read(file, kFileHeader, "");
    file.Close();
    // The values before the damage are in; the rest keep what the machine had, and the next save
    // writes them so. The damaged file is kept beside it.
    if (!read) {
        Log("[ERROR] Settings file \"%s\" is damaged: the settings after the damage are not read!",
            common::Path::ConsoleText(common::Path::FileName(path)).CStr());
        Log("%s", KeepDamagedFile(path).CStr());
    }
    return read;
}

bool PcMachine::ReadSettingsGroup(void* context, common::Stream* stream, const NarrowString* name,
                                  bool* changed) {
    auto* machine = static_cast<PcMachine*>(context);
    if (machine == nullptr || stream == nullptr || name == nullptr ||
        name->CompareNarrow(NarrowString(machine->GetSettingsId())) != 0) {
        return false;
    }
    return SettingsTree::ReadSettings(*machine, *stream, false, changed);
}

bool PcMachine::ReadInitSettingsGroup(void* context, common::Stream* stream,
                                      const NarrowString* name, bool* changed) {
    auto* machine = static_cast<PcMachine*>(context);
    if (machine == nullptr || stream == nullptr || name == nullptr ||
        name->CompareNarrow(NarrowString(machine->GetSettingsId())) != 0) {
        return false;
    }
    return SettingsTree::ReadSettings(*machine, *stream, true, changed);
}

// ---- PcMachine: "_EMUINIT" ------------------------------------------------------------------

bool PcMachine::SaveInitSettings(StateBlock& block) {
    auto tree = std::make_unique<SettingsNode>();
    if (!SettingsTree::BuildSettingsTree(*this, tree.get(), true)) {
        return false;
    }
    SettingsNode root;
    if (!root.AddChild(NarrowString(GetSettingsId()), tree)) {
        return false;
    }
    common::MemoryStream payload;
    if (!payload.Create(0, -1) || !root.Write(payload, nullptr, nullptr)) {
        return false;
    }
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    return VisitInitSettings(s, payload);
}

bool PcMachine::LoadInitSettings(StateBlock& block, bool* changed) {
    bool ignored = false;
    bool* changedFlag = changed != nullptr ? changed : &ignored;
    *changedFlag = false;
    common::MemoryStream payload;
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    if (!VisitInitSettings(s, payload)) {
        return false;
    }
    if (payload.Size() != 0) {
        payload.Seek(0);
        SettingsNode root;
        root.SetCallbackContext(this);
        root.SetReadChildCallback(&PcMachine::ReadInitSettingsGroup);
        if (!root.ReadAll(payload, changedFlag, nullptr, nullptr)) {
            *changedFlag = true;
        }
    }
    return true;
}

bool PcMachine::VisitInitSettings(common::StateVisitor& s, common::MemoryStream& payload) {
    auto size = static_cast<uint64_t>(payload.Size());
    // A damaged state must not make a huge allocation: the payload cannot be longer than a blob
    // can say or than what is left of the stream.
    const auto fits = [&s](uint64_t value) {
        return value < kMaxInitPayload && s.Holds(static_cast<int64_t>(value));
    };
    if (!s.Open(kInitBlock) || !s(size, "SIZE", fits)) {
        return false;
    }
    if (size != 0) {
        if (s.Loading() && !payload.Create(static_cast<int64_t>(size), 0)) {
            return false;
        }
        if (!s.Blob(payload.Data(), size, "DATA")) {
            return false;
        }
    }
    return s.Close(kInitBlock);
}

}  // namespace emu
