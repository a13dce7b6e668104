// SPDX-License-Identifier: GPL-2.0-or-later
// The whole "Qor PC/XT" for the whole-machine fuzz targets: built, powered on and run flat out,
// its snapshots written as the emulation control writes them ("QORSTATE": the loop kind, the
// settings, the timing block, the machine) and read through the program's own load
// (emu/control/snapshot.h: a refused load puts the media back; the board then stops), a board
// run from reset to the boot sector at 0000:7C00 and kept as a snapshot, so that guest code can
// start where a boot sector starts without a power-on per input, and the round trip of a
// snapshot into a second machine, which must save the same bytes. Image files lie in a folder of
// the target below the host's temporary folder and are mounted with writes refused, so that no
// run changes what a later one reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/stream.h"
#include "common/text_console.h"
#include "emu/control/run_timing.h"
#include "emu/control/snapshot.h"
#include "emu/core/event_bus.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/host/sound_output.h"
#include "emu/host/video_renderer.h"
#include "emu/machines/xt_models.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/storage/image_stream.h"
#include "tests/support/run_cycles.h"
#include "fuzz_support.h"
#include "state_records.h"

namespace fuzz {

using MediaClass = emu::DriveManagerInterface::MediaClass;

// The target's kept folder (KeptFolder), made on first use.
inline std::filesystem::path TargetFolder(const char* target) {
    return KeptFolder(target);
}

// A file of size bytes in the folder: the head's bytes first, zeros (a hole) after them. Written
// only when it is not there with that size and head already, and then put in place whole
// (PutInPlace).
inline std::string ImageFile(const std::filesystem::path& folder, const std::string& name,
                             uint64_t size, const Bytes& head = {}) {
    const std::string path = (folder / name).string();
    std::error_code error;
    if (std::filesystem::file_size(path, error) == size && !error && ReadFileHead(path, head)) {
        return path;
    }
    const std::filesystem::path part = NameBeside(path);
    WriteFile(part, head.data(), std::min<uint64_t>(head.size(), size));
    std::filesystem::resize_file(part, size, error);
    PutInPlace(path);
    return path;
}

// The shared FreeDOS 360 K floppy copied into the folder as name, or where the shared material
// is missing a blank floppy of its size. Under CI (CI=true) the material must be there: the run
// stops, naming the missing file. Material that is there but cannot be copied is said so, and
// stops the run under CI too. found tells which of the two the path holds.
inline std::string FreeDosFloppy(const std::filesystem::path& folder, const std::string& name,
                                 bool* found = nullptr) {
    const std::filesystem::path shared =
        std::filesystem::path(QDE_SHARED_DIR) / "ext/freedos-bootdisks/freedos.boot.disk.360K.img";
    const std::string copy = (folder / name).string();
    const bool copied = CopyOver(shared, copy);
    if (found != nullptr) {
        *found = copied;
    }
    if (copied) {
        return copy;
    }
    const char* ci = std::getenv("CI");
    const bool underCi = ci != nullptr && std::string(ci) == "true";
    std::error_code error;
    if (std::filesystem::exists(shared, error)) {
        std::fprintf(stderr, "cannot copy %s to %s%s\n", shared.string().c_str(), copy.c_str(),
                     underCi ? "" : ": a blank floppy instead");
        if (underCi) {
            std::abort();
        }
    } else if (underCi) {
        std::fprintf(stderr, "shared test material missing: %s (required under CI)\n",
                     shared.string().c_str());
        std::abort();
    }
    return ImageFile(folder, "blank.img", 368640);
}

// Images are read by every run and written by none.
inline void RefuseImageWrites() {
    emu::FileImageStream::SetWriteDeniedPolicy([](const common::PathString&) { return true; });
}

class XtFuzzBoard {
public:
    // More than a snapshot takes (the EMS store's 8 MB, 1 MB of memory and the devices).
    static constexpr size_t kSnapshotRoom = size_t{12} << 20;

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
        const bool started = fuzz::StartNamed(machine, &rate);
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

    // Runs instruction by instruction until CS:IP is the linear address stop, for at most about
    // the given number of cycles; true when it got there.
    bool RunTo(uint32_t stop, uint64_t cycles) {
        emu::X86Cpu8086* cpu = machine.cpu;
        if (!running || cpu == nullptr || !cpu->enabled) {
            return false;
        }
        const uint64_t end = cpu->GetCycleCount() + cycles;
        while (cpu->CS.base + cpu->IP() != stop) {
            if (cpu->GetCycleCount() >= end) {
                return false;
            }
            if (cpu->cyclesToNextEvent <= 0) {
                cpu->RunDueEvents();
                continue;
            }
            cpu->cyclesToNextEvent -= cpu->Execute(1);
        }
        return true;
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
        test_support::RunCycles(*cpu, cycles);
    }

    // The snapshot of the running machine; empty when a record cannot be written.
    Bytes Save() {
        Writer writer(static_cast<int64_t>(kSnapshotRoom));
        return Write(writer.stream) ? writer.Take() : Bytes{};
    }
    // The same into out, whose room is kept from one call to the next: a snapshot's megabytes are
    // fresh memory only for the first save (fresh pages cost most of an input's time under the
    // sanitizers). False, out empty, when a record cannot be written.
    bool SaveInto(Bytes& out) {
        out.resize(std::max<size_t>(out.size(), kSnapshotRoom));
        common::MemoryStream room;
        room.Attach(out.data(), static_cast<int64_t>(out.size()));
        if (Write(room)) {
            out.resize(static_cast<size_t>(room.Position()));
            return true;
        }
        // Larger than the room: written again where it can grow.
        out = Save();
        return !out.empty();
    }

    // Loads a snapshot through the emulation control's own steps. A refused one has put back
    // what the slots held; the machine is stopped then, as the control stops it.
    bool Load(const Bytes& snapshot) {
        // Read in place: the load only reads its stream.
        common::MemoryStream input;
        input.Attach(const_cast<uint8_t*>(snapshot.data()), static_cast<int64_t>(snapshot.size()));
        common::StateBlock block(&input);
        common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
        int8_t storedKind = 0;
        BoardRun run(*this);
        common::NarrowString reason;
        if (created && input.IsOpen() && emu::VisitSnapshotHead(s, storedKind) &&
            emu::LoadSnapshotBody(machine, block, storedKind, run, reason)) {
            return true;
        }
        Stop();
        return false;
    }

    common::TextConsole console;
    emu::SoundOutput silence;
    emu::OffscreenRenderer renderer;
    emu::QorXtMachine machine;
    emu::RunTiming timing;
    bool created = false;
    bool running = false;

private:
    bool Write(common::Stream& stream) {
        common::StateBlock block(&stream);
        common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
        auto kind = static_cast<int8_t>(emu::RunLoopKind::Synchronized);
        return running && emu::VisitSnapshotHead(s, kind) && machine.SaveInitSettings(block) &&
               emu::RunTimingBlock::Write(block, emu::RunLoopKind::Synchronized, false, timing) &&
               machine.SaveObject(block) && emu::VisitSnapshotEnd(s);
    }

    // The board's run for the load: stopped when the snapshot's settings or loop differ, powered
    // on (with the machine's loading flag) when not running; the timing block read as the
    // synchronised loop reads it.
    class BoardRun : public emu::SnapshotRun {
    public:
        explicit BoardRun(XtFuzzBoard& board) : board_(board) {}
        bool PrepareForLoad(int8_t storedKind, bool settingsChanged) override {
            if (settingsChanged ||
                storedKind != static_cast<int8_t>(emu::RunLoopKind::Synchronized)) {
                board_.Stop();
            }
            if (board_.running) {
                return true;
            }
            board_.machine.loadingState = true;
            const bool started = board_.PowerOn();
            board_.machine.loadingState = false;
            return started;
        }
        bool ReadTimingBlock(common::StateBlock& block, common::NarrowString& reason) override {
            return emu::RunTimingBlock::ReadBeforeProcessor(
                block, emu::RunLoopKind::Synchronized, &board_.timing, &reason);
        }
        bool CheckTimingBlock(emu::PcMachine& /*machine*/, common::NarrowString& reason) override {
            if (emu::RunTimingBlock::FitsProcessor(board_.timing, emu::RunLoopKind::Synchronized,
                                                   board_.machine.cpu->GetFrequency() / 50.0)) {
                return true;
            }
            reason.Clear();
            return false;
        }

    private:
        XtFuzzBoard& board_;
    };
};

// A snapshot of a board with the given images (media class, slot, path) powered on and run until
// the BIOS's bootstrap loader has started the boot sector at 0000:7C00 (with nothing to boot it
// halts there): the first instruction of the boot sector has not run. Empty when the board does
// not get there.
struct Mounted {
    MediaClass media;
    int32_t index;
    std::string path;
};
inline Bytes BootedSnapshot(const std::vector<Mounted>& images) {
    constexpr uint32_t kBootSector = 0x7C00;
    // The power-on self test is a handful of instructions before INT 19h.
    constexpr uint64_t kBootCycles = 1000000;
    XtFuzzBoard board;
    for (const Mounted& image : images) {
        if (!board.Mount(image.media, image.index, image.path)) {
            return {};
        }
    }
    if (!board.PowerOn() || !board.RunTo(kBootSector, kBootCycles)) {
        return {};
    }
    return board.Save();
}

// A test's look at the board of each run of a whole-machine target: called after the guest ran,
// before the round trip.
inline std::function<void(XtFuzzBoard&)>& RunObserver() {
    static std::function<void(XtFuzzBoard&)> observer;
    return observer;
}

// Clears in a snapshot what differs by design between a machine that ran and one that loaded its
// state: the speaker channel's "waveform changed" mark (cleared when a sound block takes the
// waveform) and the media slots' read marks (a load sets them so that pacing starts).
inline void ClearHostMarks(Bytes& bytes) {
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
}

// Saves the running board, loads the snapshot into a fresh board and saves that: the two
// snapshots must be the same. A difference is a finding (the first differing record is named).
inline void CheckRoundTrip(XtFuzzBoard& board) {
    if (RunObserver()) {
        RunObserver()(board);
    }
    // Kept from one input to the next (see SaveInto).
    static Bytes first;
    static Bytes second;
    if (!board.SaveInto(first)) {
        std::fprintf(stderr, "the running machine's snapshot cannot be written\n");
        std::abort();
    }
    XtFuzzBoard again;
    if (!again.Load(first)) {
        std::fprintf(stderr, "a snapshot of the machine does not load:\n");
        PrintConsole(again.console);
        std::abort();
    }
    if (!again.SaveInto(second)) {
        std::fprintf(stderr, "the loaded machine's snapshot cannot be written\n");
        std::abort();
    }
    ClearHostMarks(first);
    ClearHostMarks(second);
    if (first != second) {
        std::fprintf(stderr, "a loaded snapshot saves other bytes: %s\n",
                     FirstDifference(first, second).c_str());
        std::abort();
    }
}

}  // namespace fuzz
