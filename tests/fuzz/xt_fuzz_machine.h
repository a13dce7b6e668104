// SPDX-License-Identifier: GPL-2.0-or-later
// The whole "Qor PC/XT" for the whole-machine fuzz targets: built, powered on and run flat out,
// its snapshots written and read as the emulation control does ("QORSTATE": the loop kind, the
// settings, the timing block, the machine; a refused load puts the media back and stops the
// machine), and the round trip of a snapshot into a second machine, which must save the same
// bytes. Image files lie in a folder of the target below the host's temporary folder and are
// mounted with writes refused, so that no run changes what a later one reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/control/run_timing.h"
#include "emu/core/event_bus.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/storage/image_stream.h"
#include "fuzz_support.h"
#include "state_records.h"

namespace fuzz {

using MediaClass = emu::DriveManagerInterface::MediaClass;

// The folder /tmp/qde-fuzz-<target>/, made on first use.
inline std::filesystem::path TargetFolder(const char* target) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string("qde-fuzz-") + target);
    std::filesystem::create_directories(folder);
    return folder;
}

// A file of size bytes in the folder: the head's bytes first, zeros (a hole) after them. Written
// only when it is not there with that size and head already.
inline std::string ImageFile(const std::filesystem::path& folder, const std::string& name,
                             uint64_t size, const Bytes& head = {}) {
    const std::string path = (folder / name).string();
    std::error_code error;
    if (std::filesystem::file_size(path, error) == size && !error && ReadFileHead(path, head)) {
        return path;
    }
    WriteFile(path, head.data(), std::min<uint64_t>(head.size(), size));
    std::filesystem::resize_file(path, size, error);
    return path;
}

// Images are read by every run and written by none.
inline void RefuseImageWrites() {
    emu::FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
}

class XtFuzzBoard {
public:
    static constexpr const char* kSnapshotName = "QORSTATE";

    XtFuzzBoard() {
        machine.SetSoundOutput(&silence);
        machine.SetLogConsole(&console);
        machine.SetRenderer(&renderer);
        created = machine.CreateSubsystems();
    }
    ~XtFuzzBoard() {
        Stop();
        machine.SetRenderer(nullptr);
    }
    XtFuzzBoard(const XtFuzzBoard&) = delete;
    XtFuzzBoard& operator=(const XtFuzzBoard&) = delete;

    emu::DiskImage* Slot(MediaClass media, int32_t index) {
        return created ? machine.drives->GetImage(media, index) : nullptr;
    }
    bool Mount(MediaClass media, int32_t index, const std::string& path) {
        emu::DiskImage* slot = Slot(media, index);
        if (slot == nullptr) {
            return false;
        }
        slot->Close();
        return slot->Open(common::PathString(path.c_str()));
    }

    // Starts the machine as the emulation control does: the power-on self test has run and the
    // processor stands at F000:FFF0.
    bool PowerOn() {
        if (!created || running) {
            return created;
        }
        int32_t rate = 22050;
        machine.bus->SetNameRegistration(true);
        const bool started = machine.Start(&rate);
        machine.bus->SetNameRegistration(false);
        running = true;
        if (!started) {
            Stop();
            return false;
        }
        machine.SetSoundRate(rate, machine.cpu);
        machine.cpu->StartEvents();
        timing = emu::RunTiming{};
        timing.slicesPerFrame = 1;
        timing.slicesLeft = 1;
        timing.cyclesPerFrame = machine.cpu->GetFrequency() / 50.0;
        return true;
    }
    void Stop() {
        if (running) {
            machine.Stop();
            running = false;
        }
    }

    // Real-mode code segment and instruction pointer of the processor.
    void Jump(uint16_t segment, uint16_t offset) {
        emu::X86Cpu8086& cpu = *machine.cpu;
        cpu.CS.selector = segment;
        cpu.CS.base = uint32_t{segment} * 16;
        cpu.CS.StoreBaseInDescriptor();
        cpu.EIP = offset;
        cpu.InvalidateCodeWindow();
    }

    // Runs about the given number of processor cycles, as the run loop does: a disabled or a
    // missing processor is not run.
    void Run(uint64_t cycles) {
        emu::X86Cpu8086* cpu = machine.cpu;
        if (!running || cpu == nullptr || !cpu->enabled) {
            return;
        }
        const uint64_t end = cpu->GetCycleCount() + cycles;
        while (cpu->GetCycleCount() < end) {
            if (cpu->cyclesToNextEvent <= 0) {
                cpu->RunDueEvents();
                continue;
            }
            cpu->cyclesToNextEvent -= cpu->Execute(cpu->cyclesToNextEvent);
            if (cpu->cyclesToNextEvent <= 0) {
                cpu->RunDueEvents();
            }
        }
    }

    // The snapshot of the running machine; empty when a record cannot be written.
    Bytes Save() {
        Writer writer;
        common::StateBlock block(&writer.stream);
        const common::NarrowString name(kSnapshotName);
        const int8_t kind = static_cast<int8_t>(emu::RunLoopKind::Synchronized);
        const bool saved =
            running && block.WriteMarker(common::StateBlock::kBlockOpen, name) &&
            block.WriteS8(&kind, common::NarrowString("_MAXCPU_")) &&
            machine.SaveInitSettings(block) &&
            emu::RunTimingBlock::Write(block, emu::RunLoopKind::Synchronized, false, timing) &&
            machine.SaveObject(block) && block.WriteMarker(common::StateBlock::kBlockClose, name);
        return saved ? writer.Take() : Bytes{};
    }

    // Loads a snapshot as the emulation control does. A refused one puts back what the slots held
    // and stops the machine.
    bool Load(const uint8_t* data, size_t size) {
        const emu::DriveManager::Mounts mounts = machine.drives->RecordMounts();
        Reader input(data, size);
        common::StateBlock block(&input.stream);
        if (LoadSteps(block)) {
            return true;
        }
        machine.drives->RestoreMounts(mounts);
        Stop();
        return false;
    }
    bool Load(const Bytes& bytes) { return Load(bytes.data(), bytes.size()); }

    common::TextConsole console;
    emu::SoundOutput silence;
    emu::OffscreenRenderer renderer;
    emu::QorXtMachine machine;
    emu::RunTiming timing;
    bool created = false;
    bool running = false;

private:
    bool LoadSteps(common::StateBlock& block) {
        const common::NarrowString name(kSnapshotName);
        int8_t kind = 0;
        bool changed = false;
        if (!created || !block.ReadMarker(&name, common::StateBlock::kBlockOpen, nullptr) ||
            !block.ReadS8(&kind, common::NarrowString("_MAXCPU_")) ||
            !machine.LoadInitSettings(block, &changed)) {
            return false;
        }
        if (changed || kind != static_cast<int8_t>(emu::RunLoopKind::Synchronized)) {
            Stop();
        }
        if (!running) {
            machine.loadingState = true;
            const bool started = PowerOn();
            machine.loadingState = false;
            if (!started) {
                return false;
            }
        }
        common::NarrowString reason;
        return emu::RunTimingBlock::Read(block, emu::RunLoopKind::Synchronized,
                                         machine.cpu->GetFrequency() / 50.0, &timing, &reason) &&
               machine.LoadObject(block, reason) &&
               block.ReadMarker(&name, common::StateBlock::kBlockClose, nullptr);
    }
};

// A snapshot without what differs by design between a machine that ran and one that loaded its
// state: the speaker channel's "waveform changed" mark (cleared when a sound block takes the
// waveform) and the media slots' read marks (a load sets them so that pacing starts).
inline Bytes WithoutHostMarks(Bytes bytes) {
    for (const Record& r : ParseRecords(bytes)) {
        if (r.kind != Record::kField || r.type != common::StateBlock::kTypeBool) {
            continue;
        }
        const std::string name = r.Name(bytes);
        const bool speaker = r.Inside("PIT Channel 2") && name == "CER";
        const bool readMark =
            r.Inside("_DRIVES") && name.size() > 3 && name.compare(2, 3, "RDD") == 0;
        if (speaker || readMark) {
            bytes[r.valueAt] = 0;
        }
    }
    return bytes;
}

// Saves the running board, loads the snapshot into a fresh board and saves that: the two
// snapshots must be the same. A difference is a finding (the first differing record is named).
inline void CheckRoundTrip(XtFuzzBoard& board) {
    const Bytes first = board.Save();
    if (first.empty()) {
        std::fprintf(stderr, "the running machine's snapshot cannot be written\n");
        std::abort();
    }
    XtFuzzBoard again;
    if (!again.Load(first)) {
        std::fprintf(stderr, "a snapshot of the machine does not load:\n");
        PrintConsole(again.console);
        std::abort();
    }
    const Bytes second = again.Save();
    const Bytes a = WithoutHostMarks(first);
    const Bytes b = WithoutHostMarks(second);
    if (a != b) {
        std::fprintf(stderr, "a loaded snapshot saves other bytes: %s\n",
                     FirstDifference(a, b).c_str());
        std::abort();
    }
}

}  // namespace fuzz
