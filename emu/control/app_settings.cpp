// SPDX-License-Identifier: GPL-2.0-or-later
// The application settings file: binding of the eleven values, load and save.
#include "emu/control/app_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/locale.h"
#include "common/settings_node.h"
#include "common/stream.h"
#include "common/system.h"
#include "emu/core/data_folder.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"

namespace emu {

using common::NarrowString;
using common::PathString;
using common::ValueType;

namespace {

// The file's name in folder: the program's name with the extension "ini".
PathString SettingsPath(const PathString& folder) {
    return common::Folders::MakePath(folder, PathString(), common::Folders::ProgramName,
                                     PathString("ini"));
}

// Whether the file at path holds exactly size bytes.
bool HasSize(const PathString& path, int64_t size) {
    common::FileStream file;
    return file.Open(path, false) && static_cast<int64_t>(file.Size()) == size;
}

// The index of the first entry named name in catalogue order, or -1.
template <typename T>
int FindByName(const std::vector<T*>& list, const NarrowString& name) {
    for (size_t i = 0; i < list.size(); ++i) {
        const char* entry = list[i] != nullptr ? list[i]->GetName() : nullptr;
        if (entry != nullptr && std::strcmp(entry, name.CStr()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

std::unique_ptr<common::SettingsNode> AppSettings::BindSettings() {
    auto node = std::make_unique<common::SettingsNode>();
    const auto bind = [&](const char* key, ValueType type, void* member) {
        if (common::ValueRef* value = node->AddValue(NarrowString(key))) {
            value->Bind(type, member);
        }
    };
    bind("EmuCaptureMouseOnDblClick", ValueType::Bool, &EmuCaptureMouseOnDblClick);
    bind("EmuDefaultConfig", ValueType::String, &EmuDefaultConfig);
    bind("EmuDefaultScreen", ValueType::String, &EmuDefaultScreen);
    bind("EmuDefaultSound", ValueType::String, &EmuDefaultSound);
    bind("EmuFastInit", ValueType::Bool, &EmuFastInit);
    bind("EmuSyncFreq", ValueType::S32, &EmuSyncFreq);
    bind("dbgIgnoreConsoleDupStr", ValueType::Bool, &dbgIgnoreConsoleDupStr);
    bind("guiAutoStartEmulation", ValueType::Bool, &guiAutoStartEmulation);
    bind("guiLanguadge", ValueType::S32, &guiLanguadge);
    bind("guiMaximizeOnStartup", ValueType::Bool, &guiMaximizeOnStartup);
    bind("guiShowToolbar", ValueType::Bool, &guiShowToolbar);
    return node;
}

PathString AppSettings::FileToRead() {
    PathString path = SettingsPath(DataFolder(false));
    if (!common::File::Exists(path)) {
        path = SettingsPath(common::Folders::ProgramFolder);
    }
    return path;
}

PathString AppSettings::FileToWrite() {
    return SettingsPath(DataFolder(true));
}

bool AppSettings::Load() {
    if (loaded) {
        return true;
    }
    loaded = true;
    common::Folders::Init();
    loadFailures.clear();
    const auto tell = [this](const PathString& file, common::FileRefusal why) {
        NarrowString line;
        line.Format("[ERROR] Settings file \"%s\" cannot be read (%s): its settings are not used!",
                    common::Path::ConsoleText(common::Path::FileName(file)).CStr(),
                    common::FileRefusalText(why));
        loadFailures.push_back(line);
    };
    // A file in the data folder that is there but does not open (a folder in its place, no
    // permission to read it) is passed over for the one beside the program, and told.
    const PathString dataFile = SettingsPath(DataFolder(false));
    common::FileRefusal refused = common::FileRefusal::kNone;
    if (!common::File::Exists(dataFile, &refused) && refused != common::FileRefusal::kMissing) {
        tell(dataFile, refused);
    }
    const PathString path = FileToRead();
    common::FileStream file;
    if (!file.Open(path, false)) {
        // No file at all is a first start: nothing to tell.
        if (loadFailures.empty() && file.Refusal() != common::FileRefusal::kMissing) {
            tell(path, file.Refusal());
        }
        file.Close();
        return false;
    }
    bool read = false;
    {
        std::unique_ptr<common::SettingsNode> node = BindSettings();
        read = node->Read(file, kFileHeader, "");
    }
    const NarrowString name = common::Path::ConsoleText(common::Path::FileName(path));
    if (!read) {
        NarrowString line;
        line.Format(
            "[ERROR] Settings file \"%s\" is damaged: the settings after the damage are not read!",
            name.CStr());
        loadFailures.push_back(line);
        loadFailures.push_back(KeepDamagedFile(path));
    }
    // The numbers that the file holds out of their range are told as they are brought into it.
    const int32_t syncFreq = EmuSyncFreq;
    const int32_t language = guiLanguadge;
    SettleValues();
    const auto tellRange = [&](const char* key, int32_t stored, int32_t used) {
        if (stored != used) {
            NarrowString line;
            line.Format("[ERROR] Settings file \"%s\": \"%s\" is out of range (%ld), %ld is used!",
                        name.CStr(), key, static_cast<long>(stored), static_cast<long>(used));
            loadFailures.push_back(line);
        }
    };
    if (static_cast<uint32_t>(syncFreq) > 4) {
        tellRange("EmuSyncFreq", syncFreq, EmuSyncFreq);
    }
    if (language < 0 || language >= common::CLocale::kTableCount) {
        tellRange("guiLanguadge", language, guiLanguadge);
    }
    file.Close();
    return read;
}

void AppSettings::SettleValues() {
    if (static_cast<uint32_t>(EmuSyncFreq) > 4) {
        EmuSyncFreq = 0;
    }
    if (guiLanguadge < 0 || guiLanguadge >= common::CLocale::kTableCount) {
        guiLanguadge = 0;
    }
    common::CLocale::Select(guiLanguadge);
    // Select keeps the current table when none is registered at the index.
    if (common::CLocale::Current() != guiLanguadge) {
        guiLanguadge = 0;
        common::CLocale::Select(0);
    }

    soundOutputIndex = DefaultSoundOutputIndex();
    if (!EmuDefaultSound.IsEmpty()) {
        const int found = FindByName(soundOutputs, EmuDefaultSound);
        if (found >= 0) {
            soundOutputIndex = found;
        }
    }
    EmuDefaultSound.Clear();
    if (SoundOutput* output = GetSoundOutput(soundOutputIndex)) {
        EmuDefaultSound.Assign(output->GetName(), -1);
    }

    rendererIndex = 0;
    if (!EmuDefaultScreen.IsEmpty()) {
        const int found = FindByName(renderers, EmuDefaultScreen);
        if (found >= 0) {
            rendererIndex = found;
        }
    }
    EmuDefaultScreen.Clear();
    if (VideoRenderer* renderer = GetRenderer(rendererIndex)) {
        EmuDefaultScreen.Assign(renderer->GetName(), -1);
    }
}

bool AppSettings::Save() {
    common::Folders::Init();
    const PathString path = FileToWrite();
    savedFile = path;
    saveFailure.Clear();
    // The host's reason for the step that failed (errno is cleared before each).
    const auto fail = [this](const char* otherwise) {
        const int error = errno;
        saveFailure.Assign(error != 0 ? std::strerror(error) : otherwise, -1);
        return false;
    };
    // Written beside the old file first: a failed or interrupted write leaves the old one whole.
    const PathString temporary = common::File::TemporaryFor(path, ".tmp");
    common::FileStream file;
    errno = 0;
    if (!file.Create(temporary, true)) {
        return fail(common::FileRefusalText(file.Refusal()));
    }
    bool written = false;
    errno = 0;
    {
        std::unique_ptr<common::SettingsNode> node = BindSettings();
        written = node->Write(file, kFileHeader, "");
    }
    const int64_t size = static_cast<int64_t>(file.Position());
    // The file is buffered: a write the host refuses may only fail while it is flushed, and
    // leaves the file short. It is on the disk before it replaces the old one.
    written = written && file.Sync();
    written = file.Close() && written && HasSize(temporary, size);
    if (written) {
        errno = 0;
        written = common::File::Replace(temporary, path);
    }
    if (!written) {
        fail("the file could not be written whole");
        common::File::Delete(temporary);
        return false;
    }
    return true;
}

}  // namespace emu
