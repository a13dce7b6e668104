// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/pic_at_pair.h"

namespace emu {

PicAtPair::PicAtPair() {
    name.Assign("PIC I8259AT", -1);
    id.Assign("PIC", -1);
    master_ = new Pic8259;
    AddChild(master_, "PIC_A", "PIC_A");
    master_->SetCascadeLine(kCascadeLine);
    slave_ = new Pic8259;
    AddChild(slave_, "PIC_B", "PIC_B");
    // The slave's trace lines number its lines 8 to 15.
    slave_->IrqBase = 8;
    slave_->WatchOutput(&PicAtPair::OnSlaveOutput, this);
}

PicAtPair::~PicAtPair() = default;

bool PicAtPair::Init(int32_t* rate) {
    // Device::Init starts both children, and each registers itself as a controller.
    if (!InterruptController::Init(rate)) {
        return false;
    }
    if (auto* system = dynamic_cast<InterruptSystem*>(interrupts)) {
        system->RemoveController(static_cast<InterruptControllerInterface*>(master_));
        system->RemoveController(static_cast<InterruptControllerInterface*>(slave_));
    }
    return true;
}

bool PicAtPair::AfterLoad(common::NarrowString& context) {
    UpdateCascade();
    return InterruptController::AfterLoad(context);
}

void PicAtPair::UpdateCascade() {
    uint32_t line = 0;
    const bool output = slave_->ResolveRequest(&line);
    if (output != master_->IsPending(kCascadeLine)) {
        master_->SetLine(kCascadeLine, output ? 1 : 0);
    }
}

void PicAtPair::OnSlaveOutput(void* pair) {
    static_cast<PicAtPair*>(pair)->UpdateCascade();
}

bool PicAtPair::SetLine(uint32_t line, uint8_t level) {
    if (line >= kLines) {
        return false;
    }
    if (line < Pic8259::kLines && line != kCascadeLine) {
        return master_->SetLine(line, level);
    }
    // The slave's answer is the pair's; the master's line 2 follows the slave's output.
    const uint32_t slaveLine = line == kCascadeLine ? kRedirectLine : line - Pic8259::kLines;
    return slave_->SetLine(slaveLine, level);
}

bool PicAtPair::Acknowledge(uint8_t consume, uint32_t* line, uint8_t* vector, uint32_t* address) {
    if (!master_->Acknowledge(0, line, vector, address)) {
        return false;
    }
    if (*line != kCascadeLine) {
        return consume == 0 || master_->Acknowledge(1, line, vector, address);
    }
    if (!slave_->Acknowledge(0, line, vector, address)) {
        return false;
    }
    if (consume == 0) {
        return true;
    }
    // The master takes its cascade request (and, without automatic EOI, puts line 2 in
    // service); the outputs end as the slave's, whose next deliverable request raises line 2
    // again.
    uint32_t masterLine = 0;
    uint8_t masterVector = 0;
    uint32_t masterAddress = 0;
    master_->Acknowledge(1, &masterLine, &masterVector, &masterAddress);
    slave_->Acknowledge(1, line, vector, address);
    return true;
}

bool PicAtPair::IsPending(int32_t line) {
    if (line < 0) {
        return master_->IsPending(-1) || slave_->IsPending(-1);
    }
    // Line 2 is wired to the slave's line 1; the master's line 2 is the cascade, which every
    // slave line raises.
    if (line == static_cast<int32_t>(kCascadeLine)) {
        return slave_->IsPending(static_cast<int32_t>(kRedirectLine));
    }
    if (line < static_cast<int32_t>(Pic8259::kLines)) {
        return master_->IsPending(line);
    }
    if (line < static_cast<int32_t>(kLines)) {
        return slave_->IsPending(line - static_cast<int32_t>(Pic8259::kLines));
    }
    return false;
}

}  // namespace emu
