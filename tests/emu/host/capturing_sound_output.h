// SPDX-License-Identifier: GPL-2.0-or-later
// A sound output that keeps every block it is given, for tests of the producers of sound. It
// submits each committed block once (no queue limit, no top-up copies) and records it; clones
// share the record of their prototype.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emu/host/sound_output.h"

namespace emu::test {

// Runs of equal samples in order, each as its value and its length.
using RunList = std::vector<std::pair<int32_t, int32_t>>;

inline RunList SampleRuns(const std::vector<int32_t>& samples) {
    RunList runs;
    for (int32_t value : samples) {
        if (runs.empty() || runs.back().first != value) {
            runs.emplace_back(value, 0);
        }
        ++runs.back().second;
    }
    return runs;
}

struct SoundCapture {
    struct Opened {
        int32_t rate = 0;
        int32_t bits = 0;
        int32_t blocks = 0;
    };
    // Every submitted block in submission order, as the bytes of the ring block.
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<Opened> opens;
    int clones = 0;
    int stops = 0;
    int destroyed = 0;
    // What SubmitBlock answers.
    bool accept = true;
    // What Open answers when the base accepted the arguments (false closes the stream again).
    bool openSucceeds = true;
    // The reason a refused Open gives.
    std::string openError;
};

class CapturingSoundOutput : public SoundOutput {
public:
    explicit CapturingSoundOutput(std::shared_ptr<SoundCapture> capture)
        : capture_(std::move(capture)) {}
    ~CapturingSoundOutput() override { ++capture_->destroyed; }

    bool SubmitBlock(int32_t index) override {
        const uint8_t* data = Block(index);
        capture_->blocks.emplace_back(data, data + BlockSize());
        return capture_->accept;
    }
    bool Open(int32_t rate, int32_t bits, int32_t blocks) override {
        capture_->opens.push_back({rate, bits, blocks});
        if (!SoundOutput::Open(rate, bits, blocks)) {
            return false;
        }
        if (!capture_->openSucceeds) {
            openError_.Assign(capture_->openError.c_str(), -1);
            Close();
            return false;
        }
        queueLimit_ = false;
        return true;
    }
    std::unique_ptr<SoundOutput> Clone() const override {
        ++capture_->clones;
        return std::make_unique<CapturingSoundOutput>(capture_);
    }
    void Stop() override {
        ++capture_->stops;
        SoundOutput::Stop();
    }
    const char* GetName() const override { return "Capture"; }

private:
    std::shared_ptr<SoundCapture> capture_;
};

}  // namespace emu::test
