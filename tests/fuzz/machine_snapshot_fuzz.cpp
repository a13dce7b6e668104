// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-machine snapshots: a real snapshot of "Qor PC/XT" at the FreeDOS prompt (without the
// shared floppy: of the machine waiting for a boot floppy), edited record by record by the
// input (record_edits.h) and loaded through the emulation control's own load. An accepted load
// runs, its snapshot must load into a second machine and save the same bytes, and the machine is
// stopped and started; a refused load must have put the media back as they were, and the machine
// is stopped and started, as the program does.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "emu/video/cga_card.h"
#include "fuzz_support.h"
#include "record_edits.h"
#include "xt_fuzz_machine.h"

namespace {

constexpr const char* kTarget = "machine_snapshot";
// About 10 ms of guest time after a load, and a little after the restart.
constexpr uint64_t kRunCycles = 50000;
constexpr uint64_t kRestartCycles = 10000;
constexpr const char* kProcessor = "CPU 8086/88";
constexpr const char* kCga = "CGA Video";

struct Base {
    std::string floppy;
    fuzz::Bytes snapshot;
    fuzz::EditTexts texts;
};

// The top text line shows the prompt that follows AUTOEXEC.BAT's CLS.
bool PromptOnTop(fuzz::XtFuzzBoard& board) {
    const std::string prompt = "A:\\>";
    for (uint32_t column = 0; column < 80; ++column) {
        const auto c = static_cast<char>(board.machine.cga->ReadVideoByte(0xB8000 + column * 2, 0));
        const char want = column < prompt.size() ? prompt[column] : ' ';
        if (c != want && !(want == ' ' && c == 0)) {
            return false;
        }
    }
    return true;
}

fuzz::Bytes TakeSnapshot(const std::string& floppy, bool freeDos) {
    fuzz::XtFuzzBoard board;
    if (!board.Mount(fuzz::MediaClass::kFloppy, 0, floppy) || !board.PowerOn()) {
        return {};
    }
    // Up to a minute of guest time to the prompt; a second without FreeDOS.
    for (int ms = 0; ms < (freeDos ? 60000 : 1000); ms += 50) {
        if (freeDos && PromptOnTop(board)) {
            break;
        }
        board.Run(4770000 / 20);
    }
    return board.Save();
}

Base MakeBase() {
    fuzz::RefuseImageWrites();
    const std::filesystem::path folder = fuzz::TargetFolder(kTarget);
    bool freeDos = false;
    Base base;
    base.floppy = fuzz::FreeDosFloppy(folder, "freedos.img", &freeDos);
    const std::string fifo = (folder / "fifo").string();
    mkfifo(fifo.c_str(), 0600);
    // The last path is longer than any host path, and than a console line may be formatted.
    base.texts.paths = {"",
                        folder.string(),
                        fifo,
                        "/dev/zero",
                        fuzz::ImageFile(folder, "short.img", 1000),
                        fuzz::ImageFile(folder, "huge.img", uint64_t{1} << 32),
                        fuzz::ImageFile(folder, "dd720.img", 737280),
                        fuzz::ImageFile(folder, "hd10.img", 0xA29000),
                        (folder / "missing.img").string(),
                        std::string(300, 'x'),
                        base.floppy,
                        folder.string() + "/" + std::string(size_t{2} << 20, 'x')};
    // Booting takes long under the sanitizers: the snapshot is kept, and made again when it no
    // longer loads (an older build's).
    const std::string kept = (folder / (freeDos ? "freedos.sav" : "blank.sav")).string();
    base.snapshot = fuzz::ReadFile(kept);
    fuzz::XtFuzzBoard check;
    if (base.snapshot.empty() || !check.Load(base.snapshot)) {
        base.snapshot = TakeSnapshot(base.floppy, freeDos);
        fuzz::WriteFile(kept, base.snapshot.data(), base.snapshot.size());
    }
    return base;
}

const Base& TheBase() {
    static const Base base = MakeBase();
    return base;
}

using fuzz::EditOp;
using fuzz::EditScript;

// The path table's entries (MakeBase).
constexpr uint8_t kFolderPath = 1;
constexpr uint8_t kFifoPath = 2;
constexpr uint8_t kShortFile = 4;
constexpr uint8_t kHugeFile = 5;
constexpr uint8_t kMegabytesPath = 11;

std::vector<fuzz::Bytes> Seeds() {
    const uint8_t tiny[8] = {0x4A, 0x1F, 0x87, 0x74, 0xEB, 0x3C, 0xF5, 0x1F};  // 9.9e-155
    std::vector<fuzz::Bytes> seeds = {
        {},
        EditScript().ByName(EditOp::kInteresting, kProcessor, "_ENBL").Arg({0}).bytes,
        EditScript().ByName(EditOp::kInteresting, kCga, "_ENBL").Arg({0}).bytes,
        EditScript().ByName(EditOp::kInteresting, "_DRIVES", "FDFLE0").Arg({kShortFile}).bytes,
        EditScript().ByName(EditOp::kInteresting, "_DRIVES", "FDFLE0").Arg({kFolderPath}).bytes,
        EditScript().ByName(EditOp::kInteresting, "_DRIVES", "FDFLE1").Arg({kFifoPath}).bytes,
        EditScript().ByName(EditOp::kInteresting, "_DRIVES", "HDFLE0").Arg({kHugeFile}).bytes,
        EditScript().ByName(EditOp::kInteresting, "_DRIVES", "FDFLE0").Arg({kMegabytesPath}).bytes,
        EditScript().ByName(EditOp::kInteresting, kCga, "VMOD").Arg({21}).bytes,
        EditScript().ByName(EditOp::kDeleteBlock, kCga, "").bytes,
        EditScript().ByIndex(EditOp::kSetType, 40).Arg({0x43}).bytes,
    };
    EditScript aspect;
    aspect.ByName(EditOp::kSetValue, kCga, "APCT").Arg({0, 0});
    for (uint8_t b : tiny) {
        aspect.Arg({b});
    }
    seeds.push_back(aspect.bytes);
    return seeds;
}

// Whether the slots hold the same files with the same latches and mounts, and the drive list's
// latches are the same.
bool SameMounts(const emu::DriveManager::Mounts& a, const emu::DriveManager::Mounts& b) {
    if (a.slots.size() != b.slots.size() ||
        !std::equal(&a.storedLatch[0][0],
                    &a.storedLatch[0][0] + sizeof a.storedLatch / sizeof(bool),
                    &b.storedLatch[0][0])) {
        return false;
    }
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const auto& x = a.slots[i];
        const auto& y = b.slots[i];
        if (x.path.CompareWide(y.path) != 0 || x.latched != y.latched || x.readOnly != y.readOnly) {
            return false;
        }
    }
    return true;
}

void Run(const uint8_t* data, size_t size) {
    const Base& base = TheBase();
    fuzz::Check(!base.snapshot.empty());  // the target's own machine must save a snapshot
    // Edited in a copy whose room is kept from one input to the next: fresh megabytes cost most
    // of an input's time under the sanitizers.
    static fuzz::Bytes snapshot;
    snapshot.resize(base.snapshot.size());
    std::memcpy(snapshot.data(), base.snapshot.data(), snapshot.size());
    snapshot = fuzz::ApplyEdits(std::move(snapshot), data, size, base.texts);
    fuzz::XtFuzzBoard board;
    const emu::DriveManager::Mounts before = board.machine.drives->RecordMounts();
    if (board.Load(snapshot)) {
        board.Run(kRunCycles);
        fuzz::CheckRoundTrip(board);
        board.Stop();
    } else if (!SameMounts(before, board.machine.drives->RecordMounts())) {
        std::fprintf(stderr, "a refused snapshot left other media in the slots\n");
        std::abort();
    }
    // After a refused load the program stops the machine and the user starts it again.
    if (board.PowerOn()) {
        board.Run(kRestartCycles);
    }
}

}  // namespace

QDE_FUZZ_TARGET(machine_snapshot, Seeds, Run);
