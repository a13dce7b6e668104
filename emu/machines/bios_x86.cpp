// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS device: its per-vector tables, life cycle, saved state, wiring by the machine
// and the POST code port.
#include "emu/machines/bios_x86.h"

#include <cstring>

#include "common/state_block.h"
#include "emu/core/interrupt_system.h"
#include "emu/core/machine_interface.h"
#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/cpu/x86_cpu.h"
#include "emu/machines/ems_state.h"

namespace emu {

namespace {

// The constructor fills tables with one slot per interrupt vector: stub address, stub writer, host
// service and trace switches. The machine then attaches its processor, adapter and drives and
// chooses which vectors the host serves. Init turns those choices into the guest's interrupt table
// and hooks the vectors for tracing. SetVectorEmulated only changes a flag, so a choice made after
// Init does not rewrite the guest table by itself. VisitState carries only what changes at run
// time, while the tables and wiring come from construction and the machine.
constexpr uint8_t kVersion = 0;
constexpr uint32_t kPostPort = 0x80;
constexpr const char* kEmsBlockName = "EMM_X86";

}  // namespace

BiosX86::BiosX86() {
    name.Assign("BIOS X86", -1);
    id.Assign("BIOS", -1);
    // Gives every vector a segment and a stub writer, but leaves stubOffset at 0. That zero, not
    // the writer, is what makes BuildVectorTable fall back to the IRET.
    for (uint32_t v = 0; v < kVectorCount; ++v) {
        stubSegment[v] = kStubSegment;
        stubEmitter[v] = &BiosX86::EmitEmuIntRetf2Stub;
    }
    struct Row {
        uint8_t vector;
        uint16_t offset;
        StubEmitter emitter;
        bool* traceFunctions;
        bool* breakFunctions;
    };
    // Vectors 0Bh, 0Ch and 0Eh share offset EF57h, so the stub there must suit all three. 21h and
    // 2Fh are own vectors with offset 0: they have switches, yet their table entries go to the
    // IRET even when emulated.
    const Row rows[] = {
        {0x05, 0xFF54, &EmitIretStub, traceFunctions05, breakFunctions05},
        {0x08, 0xFEA5, &EmitTimerStub, traceFunctions08, breakFunctions08},
        {0x09, 0xE987, &EmitKeyboardStub, traceFunctions09, breakFunctions09},
        {0x0B, 0xEF57, &EmitEoiStub, traceFunctions0B, breakFunctions0B},
        {0x0C, 0xEF57, &EmitEoiStub, traceFunctions0C, breakFunctions0C},
        {0x0E, 0xEF57, &EmitEoiStub, traceFunctions0E, breakFunctions0E},
        {0x10, 0xF065, &EmitEmuIntIretStub, traceFunctions10, breakFunctions10},
        {0x11, 0xF84D, &EmitEmuIntIretStub, traceFunctions11, breakFunctions11},
        {0x12, 0xF841, &EmitEmuIntIretStub, traceFunctions12, breakFunctions12},
        {0x13, 0xEC59, &EmitDiskStub, traceFunctions13, breakFunctions13},
        {0x14, 0xE739, &EmitEmuIntIretStub, traceFunctions14, breakFunctions14},
        {0x15, 0xF859, &EmitEmuIntRetf2Stub, traceFunctions15, breakFunctions15},
        {0x16, 0xE82E, &EmitKeyWaitStub, traceFunctions16, breakFunctions16},
        {0x17, 0xEFD2, &EmitIretStub, traceFunctions17, breakFunctions17},
        {0x19, 0xE6F2, &EmitEmuIntIretStub, traceFunctions19, breakFunctions19},
        {0x1A, 0xFE6E, &EmitEmuIntCarryIretStub, traceFunctions1A, breakFunctions1A},
        {0x21, 0x0000, &EmitNoStub, traceFunctions21, breakFunctions21},
        {0x2F, 0x0000, &EmitNoStub, traceFunctions2F, breakFunctions2F},
        // INT 40h has no switches of its own: its describer is handed those of INT 13h.
        {0x40, 0xEC6D, &EmitEmuIntRetf2Stub, nullptr, nullptr},
        {0x67, 0xEC90, &EmitEmsStub, traceFunctions67, breakFunctions67},
        {0x70, 0xFE90, &EmitRtcStub, traceFunctions70, breakFunctions70},
    };
    for (const Row& row : rows) {
        ownVector[row.vector] = true;
        stubOffset[row.vector] = row.offset;
        stubEmitter[row.vector] = row.emitter;
        // These pointers lead into this object's own arrays, so a plain copy of the device would
        // still refer to the switches of the source.
        functionTrace[row.vector] = row.traceFunctions;
        functionBreak[row.vector] = row.breakFunctions;
    }
    // Own vectors not listed here, such as 11h, 12h and 14h, keep a null service. INT 40h shares
    // the disk service of INT 13h, which can tell them apart by its vector argument.
    serviceHandler[0x08] = &BiosX86::HandleInt08;
    serviceHandler[0x09] = &BiosX86::HandleInt09;
    serviceHandler[0x10] = &BiosX86::HandleInt10;
    serviceHandler[0x13] = &BiosX86::HandleInt13;
    serviceHandler[0x15] = &BiosX86::HandleInt15;
    serviceHandler[0x16] = &BiosX86::HandleInt16;
    serviceHandler[0x19] = &BiosX86::HandleInt19;
    serviceHandler[0x1A] = &BiosX86::HandleInt1A;
    serviceHandler[0x40] = &BiosX86::HandleInt13;
    serviceHandler[0x67] = &BiosX86::HandleInt67;
    InstallDescribers();
}

// Defined here and not in the header because destroying the unique_ptr needs the complete EmsState
// type, which the header only declares.
BiosX86::~BiosX86() {
    ems.reset();
}

// ---- Life cycle ---------------------------------------------------------------------------

bool BiosX86::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    replantPending = true;
    // Set again by the self test, which only the own model runs.
    ownRom = false;
    postCode = 0;
    vbeStringWritten = false;
    // Comes before the guest table and the hooks are touched, so a refusal leaves both as they
    // were.
    if (!CreateEms()) {
        return false;
    }

    BuildVectorTable();

    // With another kind of interrupt system Init still succeeds, but the device then gets no trace
    // hooks.
    if (auto* system = dynamic_cast<InterruptSystem*>(interrupts)) {
        for (uint32_t v = 0; v < kVectorCount; ++v) {
            system->SetVectorHook2(v, static_cast<Device*>(this), &BiosX86::OnInterruptTrace);
        }
    }
    return true;
}

void BiosX86::BuildVectorTable() {
    if (memory == nullptr || memory->RamBase() == nullptr) {
        return;
    }
    uint8_t* ram = memory->RamBase();
    const uint32_t size = memory->MemorySize();
    for (uint32_t v = 0; v < kVectorCount && v * 4 + 4 <= size; ++v) {
        // With INT 10h emulated, offset F065h goes to address 40h and segment F000h to 42h, giving
        // linear FF065h. Switched off, the same entry holds F000:FF53.
        const uint32_t offset = stubOffset[v] != 0 && emulated[v] ? stubOffset[v] : kIretOffset;
        StoreU16(ram + v * 4, static_cast<uint16_t>(offset));
        StoreU16(ram + v * 4 + 2, static_cast<uint16_t>(stubSegment[v]));
    }
    // F000h * 16 + FF53h = FFF53h, so the byte is written only when memory reaches that far.
    const uint32_t iret = stubSegment[0] * 16 + kIretOffset;
    if (iret < size) {
        ram[iret] = 0xCF;  // IRET
    }
}

void BiosX86::Done() {
    ems.reset();
    Device::Done();
}

bool BiosX86::VisitState(common::StateVisitor& s) {
    const uint8_t emsSize = ems != nullptr ? ems->SizeInMegabytes() : 0;
    const auto emsMatches = [this, emsSize](uint8_t saved) {
        if (saved != emsSize) {
            Log("[ERROR] The saved state holds %lu MB of expanded memory, this machine %lu MB!",
                static_cast<unsigned long>(saved), static_cast<unsigned long>(emsSize));
            return false;
        }
        return true;
    };
    // Starts as this machine's size, so saving stores that value. Loading replaces only this local
    // copy, which emsMatches then compares with the real size.
    uint8_t savedEmsSize = emsSize;
    // The chain fixes the order of the fields and stops at the first refusal. Fields read before
    // that point keep their loaded values.
    if (!Device::VisitState(s) || !s.Expect(kVersion, "VER") || !s(replantPending, "CAPN") ||
        !s(postCode, "CODP") || !s(savedEmsSize, "EMM", emsMatches)) {
        return false;
    }
    // The size check above ensures that the saved state and the machine agree on whether this
    // block is present.
    return emsSize == 0 || (s.Open(kEmsBlockName) && VisitEmsState(s) && s.Close(kEmsBlockName));
}

// ---- Wiring -------------------------------------------------------------------------------

bool BiosX86::Attach(X86CpuBase* processor, DisplayAdapter* adapter, int32_t type,
                     void* /*extra*/) {
    cpu = processor;
    displayAdapter = adapter;
    videoType = type;
    return true;
}

bool BiosX86::AddFloppyDrive(DiskDrive* drive) {
    if (floppyCount >= kMaxDrives) {
        return false;
    }
    // Slots fill in call order, and floppies and hard disks are counted apart, so four of each
    // fit.
    floppies[floppyCount++] = drive;
    return true;
}

bool BiosX86::AddHardDisk(DiskDrive* drive) {
    if (hardDiskCount >= kMaxDrives) {
        return false;
    }
    hardDisks[hardDiskCount++] = drive;
    return true;
}

bool BiosX86::SetVectorEmulated(uint32_t vector, bool on) {
    if (vector >= kVectorCount) {
        return false;
    }
    if (!on && !ownVector[vector]) {
        return true;
    }
    // Switching on a vector that is not own sets its flag too, but with stub offset 0 its table
    // entry still goes to the IRET.
    emulated[vector] = on;
    return true;
}

bool BiosX86::SetAllVectorsEmulated(bool on) {
    for (uint32_t v = 0; v < kVectorCount; ++v) {
        if (on || ownVector[v]) {
            emulated[v] = on;
        }
    }
    return true;
}

bool BiosX86::IsVectorEmulated(uint32_t vector) const {
    if (vector >= kVectorCount) {
        return false;
    }
    // For a vector that is not own this ignores the stored flag, whereas BuildVectorTable reads
    // the flag itself.
    return !ownVector[vector] || emulated[vector];
}

uint32_t BiosX86::GetVector(uint32_t vector) const {
    if (memory == nullptr || memory->RamBase() == nullptr || vector >= kVectorCount ||
        vector * 4 + 4 > memory->MemorySize()) {
        return 0;
    }
    const uint8_t* entry = memory->RamBase() + vector * 4;
    // F000:F065 gives FF065h. The sum is not wrapped at 1 MB, so FFFF:FFFF gives 10FFEFh. An entry
    // of 0000:0000 also yields 0, the same answer as for no memory.
    return LoadU16(entry) + uint32_t{LoadU16(entry + 2)} * 16;
}

bool BiosX86::IsAbove8086() const {
    // Answers false until Attach has supplied a processor, so code that depends on the processor
    // class must run after it.
    return cpu != nullptr && !cpu->Is8086Class();
}

// ---- POST code port -----------------------------------------------------------------------

bool BiosX86::AttachPostPort() {
    auto* portMap = dynamic_cast<PortMap*>(ports);
    if (portMap == nullptr) {
        return false;
    }
    // The context travels as void*, and both handlers cast it back through Device*, so it must be
    // passed as exactly that type.
    Device* self = this;
    if (!portMap->SetWriteHandler(kPostPort, self, &BiosX86::WritePostPort)) {
        return false;
    }
    return portMap->SetReadHandler(kPostPort, self, &BiosX86::ReadPostPort);
}

bool BiosX86::WritePostPort(void* context, uint32_t port, uint32_t size, const void* value) {
    auto* bios = static_cast<BiosX86*>(static_cast<Device*>(context));
    return WriteByteWide(size, value, [&](uint8_t code) {
        // A true answer skips the store, so postCode keeps the previous byte.
        if (!bios->TraceAccessCheckBreak(bios->traceWritePost, bios->breakWritePost, false,
                                         "=>POST[%lXh] = %.2lXh", static_cast<unsigned long>(port),
                                         static_cast<unsigned long>(code))) {
            bios->postCode = code;
        }
    });
}

bool BiosX86::ReadPostPort(void* context, uint32_t port, uint32_t size, void* value,
                           uint8_t quiet) {
    if (size != 1) {
        return false;
    }
    auto* bios = static_cast<BiosX86*>(static_cast<Device*>(context));
    // A true answer ends the read as handled, with the caller's value left unwritten.
    if (bios->TraceQuietCheckBreak2(bios->traceReadPost, bios->breakReadPost, quiet != 0,
                                    "<=POST[%lXh] = %.2lXh", static_cast<unsigned long>(port),
                                    static_cast<unsigned long>(bios->postCode))) {
        return true;
    }
    *static_cast<uint8_t*>(value) = bios->postCode;
    return true;
}

}  // namespace emu
