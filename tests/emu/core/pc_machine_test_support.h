// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the PC machine base: a small PC/XT-like test model with ids "pc_5160" and
// "pc_xt", a fake 8088, devices with settings, captured console lines, and a temporary folder
// tree that stands for the program and data folders.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/settings_node.h"
#include "common/text_console.h"
#include "common/typed_value.h"
#include "emu/core/device.h"
#include "emu/core/pc_machine.h"
#include "fake_cpu.h"
#include "support/coloured_console_lines.h"
#include "support/scratch_folder.h"

namespace emu::test {

// A processor that answers the queries of the status line.
class FakeCpu : public FakeCpuBase {
public:
    const char* GetName() override { return "CPU I8088"; }
    bool RunsAtMaxSpeed() override { return maxSpeed; }

    bool maxSpeed = false;
};

// A device with a u32 and a u8 setting of its own; initialising it can be made to fail.
class SettingDevice : public Device {
public:
    SettingDevice(const char* u32Key, uint32_t u32Value, const char* u8Key, uint8_t u8Value)
        : u32(u32Value), u8(u8Value), u32Key_(u32Key), u8Key_(u8Key) {}

    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override {
        if (node == nullptr) {
            return false;
        }
        if (!u32Key_.IsEmpty()) {
            if (common::ValueRef* ref = node->AddValue(u32Key_)) {
                ref->Bind(&u32);
            }
        }
        if (!u8Key_.IsEmpty()) {
            node->BindU8(u8Key_, &u8);
        }
        return Device::BindSettings(node, enabledOnly);
    }
    bool CheckSettings(bool enabledOnly) override {
        ++checks;
        return Device::CheckSettings(enabledOnly) && checkResult;
    }
    bool Init(int32_t* rate) override { return Device::Init(rate) && initResult; }

    uint32_t u32 = 0;
    uint8_t u8 = 0;
    int checks = 0;
    bool checkResult = true;
    bool initResult = true;

private:
    common::NarrowString u32Key_;
    common::NarrowString u8Key_;
};

// The test model: "pc_5160" of the family "pc_xt", settings named after the model.
class TestModel : public PcMachine {
public:
    TestModel() { name.Assign("IBM PC/XT 5160", -1); }

    const char* GetModelId() override { return modelId; }
    const char* GetFamilyId() override { return familyId; }
    const char* GetSettingsId() override { return GetModelId(); }

    // Services, then a processor, "RAM" (MemorySize, enabled), "FDC" (Drives, disabled) and
    // "SILENT" (no settings) below the machine.
    void Build() {
        CreateSubsystems();
        cpu = new FakeCpu;
        AddDevice(cpu, "CPU", nullptr);
        ram = new SettingDevice("MemorySize", 640, "", 0);
        AddDevice(ram, "RAM", nullptr);
        fdc = new SettingDevice("", 0, "Drives", 2);
        fdc->enabled = false;
        AddDevice(fdc, "FDC", nullptr);
        silent = new SettingDevice("", 0, "", 0);
        AddDevice(silent, "SILENT", nullptr);
    }

    const char* modelId = "pc_5160";
    const char* familyId = "pc_xt";
    FakeCpu* cpu = nullptr;
    SettingDevice* ram = nullptr;
    SettingDevice* fdc = nullptr;
    SettingDevice* silent = nullptr;
};

using test_support::ConsoleLine;

inline constexpr uint32_t kDefaultColour = common::TextConsole::kTextColour;
inline constexpr uint32_t kErrorColour = 0xFFFF3C3Cu;

// Every line printed on the console so far, oldest first, with its colour.
inline std::vector<ConsoleLine> ConsoleLines(common::TextConsole& console) {
    return test_support::ColouredConsoleLines(console);
}

// A temporary folder that stands for an installed program: the program "./opt/qde/emu" below
// it (the working folder moves there for the test) keeps its data in "appdata/QORDorvaEmu/".
// P and D are the program and data folders as the program sees them.
class InstalledProgram {
public:
    InstalledProgram() {
        root_ = test_support::MakeFreshFolder("qde-pc");
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        std::filesystem::create_directories(root_ / "opt" / "qde");
        const std::string appData = (root_ / "appdata").string();
        common::Folders::OverrideHostPaths("./opt/qde/emu", appData.c_str());
        common::Folders::Init();
    }
    ~InstalledProgram() {
        common::Folders::OverrideHostPaths(nullptr, nullptr);
        std::filesystem::current_path(oldCwd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    InstalledProgram(const InstalledProgram&) = delete;
    InstalledProgram& operator=(const InstalledProgram&) = delete;

    // The program and data folders as the program names them.
    static std::string P() { return "./opt/qde/"; }
    std::string D() const { return (root_ / "appdata" / "QORDorvaEmu").string() + "/"; }
    void MakeDataFolder() const { std::filesystem::create_directories(D()); }

    // Writes bytes to path, making its folders.
    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
    std::filesystem::path oldCwd_;
};

// size bytes counting up from seed.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

}  // namespace emu::test
