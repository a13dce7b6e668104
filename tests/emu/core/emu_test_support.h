// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the object model: a scripted machine, record bytes built by hand, a stream
// that holds a saved state, and an object's state saved to and loaded from bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/state_block.h"
#include "common/stream.h"
#include "emu/core/emu_object.h"
#include "emu/core/machine_interface.h"

namespace emu::test {

// A machine with a scripted break hook. CheckBreak follows the machine's rules: without a hook
// it asks for the line and does not break; with one, the request reaches the hook only while
// breaks are not suspended.
class FakeMachine : public MachineInterface {
public:
    using Hook = std::function<bool(bool* request, bool* print)>;

    CpuInterface* GetMainCpu() override { return nullptr; }
    common::TextConsole* GetConsole() override { return console; }
    bool IsLoadingState() override { return false; }
    bool PollBreakHook(int) override { return true; }
    void GetCpuFrequency(int64_t* out) override { *out = 0; }
    void GetCpuClock(uint64_t* out) override { *out = 0; }
    bool ReapplyResources(Param* changed) override {
        reapplied.push_back(changed);
        if (onReapply) {
            onReapply(changed);
        }
        return reapplyResult;
    }
    void RequestInterruptChecks() override {}
    bool CheckBreak(bool* request, bool* print) override {
        ++breakChecks;
        requestsSeen.push_back(*request);
        if (!hook) {
            return MachineInterface::CheckBreak(request, print);
        }
        *request = *request && suspendCount == 0;
        return hook(request, print);
    }
    void SuspendBreaks(bool suspend) override {
        if (suspend) {
            ++suspendCount;
        } else if (suspendCount > 0) {
            --suspendCount;
        }
    }

    common::TextConsole* console = nullptr;
    Hook hook;
    int suspendCount = 0;
    int breakChecks = 0;
    std::vector<bool> requestsSeen;
    std::vector<Param*> reapplied;
    std::function<void(Param*)> onReapply;
    bool reapplyResult = true;
};

// Saved-state bytes written by hand, independent of the record writer.
class Records {
public:
    Records& Name(const char* text) {
        const size_t size = std::strlen(text);
        bytes.push_back(0x81);
        bytes.push_back(static_cast<uint8_t>(0x81 ^ (size & 0xFF) ^ (size >> 8)));
        bytes.push_back(static_cast<uint8_t>(size & 0xFF));
        bytes.push_back(static_cast<uint8_t>(size >> 8));
        bytes.insert(bytes.end(), text, text + size);
        return *this;
    }
    Records& Open(const char* name) {
        bytes.push_back(0xF0);
        return Name(name);
    }
    Records& Close(const char* name) {
        bytes.push_back(0xFF);
        return Name(name);
    }
    Records& U8(const char* name, uint8_t value) {
        bytes.push_back(0xF8);
        Name(name);
        bytes.push_back(0x00);
        bytes.push_back(value);
        return *this;
    }
    Records& Bool(const char* name, bool value) {
        bytes.push_back(0xF8);
        Name(name);
        bytes.push_back(0x40);
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    // The "_CFP" and "_DEV" blocks that begin every device's state.
    Records& DeviceHead(uint8_t cfpVersion = 0, uint8_t devVersion = 0) {
        Open("_CFP").U8("VER", cfpVersion).Close("_CFP");
        return Open("_DEV").U8("VER", devVersion).Close("_DEV");
    }
    // Start of an object block: marker, name, "_VER", "_ENBL".
    Records& ObjectHead(const char* name, bool enabled = true, uint8_t version = 0) {
        return Open(name).U8("_VER", version).Bool("_ENBL", enabled);
    }

    std::vector<uint8_t> bytes;
};

// A growable memory stream, positioned at its start. It grows by a share of its content, so that
// the records after a video memory of megabytes do not copy it again every kilobyte.
class StateStream : public common::MemoryStream {
public:
    StateStream() { Create(0, -1); }
    explicit StateStream(const std::vector<uint8_t>& bytes) {
        Create(static_cast<int64_t>(bytes.size()), 1024);
        Write(bytes.data(), bytes.size());
        Seek(0);
    }
    std::vector<uint8_t> Bytes() {
        const uint8_t* data = Data();
        return std::vector<uint8_t>(data, data + Size());
    }
};

// The object's saved state; a refused save fails the test and gives no bytes.
inline std::vector<uint8_t> SaveObjectBytes(EmuObject& object) {
    StateStream stream;
    common::StateBlock block(&stream);
    const bool saved = object.SaveObject(block);
    EXPECT_TRUE(saved) << object.GetName();
    return saved ? stream.Bytes() : std::vector<uint8_t>{};
}

inline bool LoadObjectBytes(EmuObject& object, const std::vector<uint8_t>& bytes) {
    StateStream stream(bytes);
    common::StateBlock block(&stream);
    common::NarrowString context;
    return object.LoadObject(block, context);
}

// Hands bytes to the object's own LoadState (without its children's); its answer.
inline bool LoadStateBytes(EmuObject& object, const std::vector<uint8_t>& bytes) {
    StateStream stream(bytes);
    common::StateBlock block(&stream);
    common::NarrowString context;
    return object.LoadState(block, context);
}

}  // namespace emu::test
