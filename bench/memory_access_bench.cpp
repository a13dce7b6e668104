// SPDX-License-Identifier: GPL-2.0-or-later
// Throughput of the processor's guest memory accessors in real mode on a 1 MB PC: byte, word and
// doubleword reads and writes through a segment whose base is a multiple of 1 KB (fast-access
// cache) and through one whose base is not (checked full path), the same on a device page for
// contrast, read-modify-write, instruction fetch, and REP MOVSW and REP STOSW over RAM. Prints
// host nanoseconds per access (per word for the REP loops).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/bare_cpu.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"

namespace {

constexpr uint32_t kAccesses = 1u << 25;

uint8_t deviceBytes[1024];

bool DeviceRead(void*, uint32_t address, uint32_t size, void* value, uint8_t) {
    std::memcpy(value, deviceBytes + (address & 0x3FF), size);
    return true;
}

bool DeviceWrite(void*, uint32_t address, uint32_t size, const void* value) {
    std::memcpy(deviceBytes + (address & 0x3FF), value, size);
    return true;
}

volatile uint32_t sink;

template <typename F>
void Measure(const char* name, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t result = body();
    const auto stop = std::chrono::steady_clock::now();
    sink = result;
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    std::printf("%-44s %7.2f ns/access  %8.1f M/s\n", name, ns / kAccesses,
                kAccesses / ns * 1000.0);
}

// Offsets walk a 16 KB window in steps of the operand size.
template <typename T, typename Access>
uint32_t Loop(Access&& access) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kAccesses; ++i) {
        const uint32_t offset = (i * sizeof(T)) & 0x3FFF;
        T value = static_cast<T>(i);
        if (!access(offset, &value)) {
            return 0;
        }
        sum += static_cast<uint32_t>(value);
    }
    return sum;
}

void RunSegment(emu::X86Cpu8086& cpu, emu::SegmentCache* s, const char* label) {
    char name[96];
    std::snprintf(name, sizeof(name), "read byte   (%s)", label);
    Measure(name, [&] {
        return Loop<uint8_t>([&](uint32_t o, uint8_t* v) { return cpu.ReadByte(s, o, v); });
    });
    std::snprintf(name, sizeof(name), "read word   (%s)", label);
    Measure(name, [&] {
        return Loop<uint16_t>([&](uint32_t o, uint16_t* v) { return cpu.ReadWord(s, o, v); });
    });
    std::snprintf(name, sizeof(name), "read dword  (%s)", label);
    Measure(name, [&] {
        return Loop<uint32_t>([&](uint32_t o, uint32_t* v) { return cpu.ReadDword(s, o, v); });
    });
    std::snprintf(name, sizeof(name), "write byte  (%s)", label);
    Measure(name, [&] {
        return Loop<uint8_t>([&](uint32_t o, uint8_t* v) { return cpu.StoreByte(s, o, *v); });
    });
    std::snprintf(name, sizeof(name), "write word  (%s)", label);
    Measure(name, [&] {
        return Loop<uint16_t>([&](uint32_t o, uint16_t* v) { return cpu.WriteWord(s, o, *v); });
    });
    std::snprintf(name, sizeof(name), "write dword (%s)", label);
    Measure(name, [&] {
        return Loop<uint32_t>([&](uint32_t o, uint32_t* v) { return cpu.WriteDword(s, o, *v); });
    });
    std::snprintf(name, sizeof(name), "modify word (%s)", label);
    Measure(name, [&] {
        return Loop<uint16_t>([&](uint32_t o, uint16_t* v) {
            return cpu.ReadForModifyWord(s, o, v) &&
                   cpu.CommitWord(s, o, static_cast<uint16_t>(*v + 1));
        });
    });
}

}  // namespace

int main() {
    emu::MemoryMap map;
    if (!map.Allocate(0x100000, 0, 0)) {
        std::fprintf(stderr, "no memory\n");
        return 1;
    }
    emu::X86Cpu8086 cpu;
    if (!StartOnMemory(cpu, map)) {
        std::fprintf(stderr, "the processor did not start\n");
        return 1;
    }
    // A device on the 16 KB at B8000h, as a video adapter's memory would be.
    map.SetReadHandler(0xB8000 >> 10, 16, nullptr, &DeviceRead, false);
    map.SetWriteHandler(0xB8000 >> 10, 16, nullptr, &DeviceWrite, false);

    cpu.LoadDataSegment(&cpu.DS, 0x2000, true);
    // A warm-up pass: host pages touched, clock up to speed.
    sink = Loop<uint32_t>([&](uint32_t o, uint32_t* v) { return cpu.ReadDword(&cpu.DS, o, v); });
    RunSegment(cpu, &cpu.DS, "RAM, fast-access");
    cpu.LoadDataSegment(&cpu.ES, 0x2001, true);
    RunSegment(cpu, &cpu.ES, "RAM, checked path");
    cpu.LoadDataSegment(&cpu.DS, 0xB800, true);
    RunSegment(cpu, &cpu.DS, "device page");

    // Fetch: a 16 KB code window walked byte by byte, word by word.
    cpu.LoadSegment(&cpu.CS, 0x3000);
    Measure("fetch byte  (RAM)", [&] {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kAccesses; ++i) {
            cpu.EIP &= 0x3FFF;
            uint8_t b = 0;
            if (!cpu.FetchByte(&b)) {
                return 0u;
            }
            sum += b;
        }
        return sum;
    });
    Measure("fetch word  (RAM)", [&] {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kAccesses; ++i) {
            cpu.EIP &= 0x3FFE;
            uint16_t w = 0;
            if (!cpu.FetchWord(&w)) {
                return 0u;
            }
            sum += w;
        }
        return sum;
    });

    // REP MOVSW and REP STOSW over RAM: 16 KB per instruction, one batch each (the budget pays
    // for all of it); the figures are per word moved or stored.
    cpu.LoadDataSegment(&cpu.DS, 0x2000, true);
    cpu.LoadDataSegment(&cpu.ES, 0x6000, true);
    cpu.dataSegmentInEffect = &cpu.DS;
    constexpr uint32_t kWordsPerRep = 0x2000;
    auto repeat = [&](bool (emu::X86CpuBase::*loop)()) {
        for (uint32_t done = 0; done < kAccesses; done += kWordsPerRep) {
            cpu.ECX = kWordsPerRep;
            cpu.ESI = 0;
            cpu.EDI = 0;
            cpu.sliceRemaining = 0x40000000;
            if (!(cpu.*loop)() || cpu.ECX != 0) {
                return 0u;
            }
        }
        return cpu.EDI;
    };
    Measure("REP MOVSW   (RAM to RAM, per word)",
            [&] { return repeat(&emu::X86CpuBase::RepMovsWord16); });
    Measure("REP STOSW   (RAM, per word)", [&] { return repeat(&emu::X86CpuBase::RepStosWord16); });
    return 0;
}
