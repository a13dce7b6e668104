// SPDX-License-Identifier: GPL-2.0-or-later
// The processor's object block ("_CPU", "_X86REGS", "_X86" and the model record), loaded into
// an 8088 of a started machine whose event bus keeps its own timed event; an accepted state is
// then run and saved again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/state_block.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "emu/core/memory_map.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x87/x87_host.h"
#include "fuzz_support.h"

namespace {

class Board : public emu::Machine {
public:
    Board() {
        CreateSubsystems();
        cpu = new emu::X86Cpu8086;
        cpu->frequencyPreset = 1;
        AddDevice(cpu, "CPU", nullptr);
        int32_t rate = 22050;
        started = fuzz::StartNamed(*this, &rate);
        // The bus's own timer: the event the record must reconnect.
        started = started && SetSoundRate(rate, cpu) > 0;
    }
    ~Board() override { Stop(); }

    emu::X86Cpu8086* cpu = nullptr;
    bool started = false;
};

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    Board fresh;
    // A seed without the bus's event would hide the event reader.
    fuzz::Check(fresh.started && fresh.cpu->FirstEvent() != nullptr);
    seeds.push_back(fuzz::SaveObject(*fresh.cpu));

    Board ran;
    ran.cpu->Execute(5000);
    ran.cpu->EAX = 0x1234;
    ran.cpu->exceptionCount = 2;
    ran.cpu->exceptionStack[0] = {6, -1};
    ran.cpu->exceptionStack[1] = {13, -1};
    ran.cpu->exceptionVector = 13;
    ran.cpu->exceptionCode = -1;
    seeds.push_back(fuzz::SaveObject(*ran.cpu));

    // An x87 image that unmasks every exception with every flag and the summary bit set.
    Board hostile;
    hostile.cpu->fpu.controlWord = 0x0000;
    hostile.cpu->fpu.statusWord = 0xFFFF;
    hostile.cpu->fpu.tagWord = 0x0000;
    hostile.cpu->fpu.registers.fill(0xFF);
    seeds.push_back(fuzz::SaveObject(*hostile.cpu));
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RunLoaded(data, size, &Board::cpu, [](Board& board) {
        // Whatever image was loaded, the host's x87 unit runs guest instructions on it without a
        // trap: FLD1, FLDZ, FDIVP, FSQRT, FSIN, FXCH, FCOMI, FNINIT.
        emu::FpuImage image = board.cpu->fpu;
        const uint8_t forms[][2] = {{0xD9, 0xE8}, {0xD9, 0xEE}, {0xDE, 0xF9},
                                    {0xD9, 0xFA}, {0xD9, 0xFE}, {0xD9, 0xC9}};
        for (const auto& form : forms) {
            emu::x87::RunRegisterForm(image, form[0], form[1]);
        }
        uint32_t flags = board.cpu->EFLAGS;
        emu::x87::RunFlagsForm(image, 0xDB, 0xF1, &flags);
        emu::x87::RunRegisterForm(image, 0xDB, 0xE3);
        board.cpu->Execute(2000);
        board.cpu->RunDueEvents();
    });
}

}  // namespace

QDE_FUZZ_TARGET(cpu_state, Seeds, Run);
