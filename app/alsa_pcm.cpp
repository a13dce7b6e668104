// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <csignal>

namespace app {

namespace {

// How long one wait for room in the buffer lasts before the interrupt flag is looked at again.
constexpr int kWaitMs = 20;

bool Fail(int result, std::string* error) {
    if (result < 0) {
        *error = snd_strerror(result);
        return true;
    }
    return false;
}

// alsa-lib's file plugin (behind the file and tee PCMs) may write into a pipe to a command.
// When that command ends, a write must fail the device, not end the whole program with
// SIGPIPE: the signal is ignored unless the program handles it itself.
void IgnoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
        std::signal(SIGPIPE, SIG_IGN);
    }
}

}  // namespace

AlsaPcm::~AlsaPcm() {
    AlsaPcm::Close();
}

bool AlsaPcm::Open(const std::string& name, int32_t rate, int32_t bits, int32_t periodFrames,
                   int32_t bufferFrames, std::string* error) {
    Close();
    interrupted_ = false;
    if (bits != 8 && bits != 16) {
        *error = "unsupported sample width";
        return false;
    }
    IgnoreBrokenPipes();
    // Non-blocking, so that a writer waiting for room can be interrupted.
    if (Fail(snd_pcm_open(&pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), error)) {
        pcm_ = nullptr;
        return false;
    }
    frameBytes_ = bits / 8;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int exactRate = static_cast<unsigned int>(rate);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(periodFrames);
    snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(bufferFrames);
    const bool failed =
        Fail(snd_pcm_hw_params_any(pcm_, hw), error) ||
        Fail(snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED), error) ||
        Fail(snd_pcm_hw_params_set_format(pcm_, hw,
                                          bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE),
             error) ||
        Fail(snd_pcm_hw_params_set_channels(pcm_, hw, 1), error) ||
        Fail(snd_pcm_hw_params_set_rate_near(pcm_, hw, &exactRate, nullptr), error) ||
        Fail(snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr), error) ||
        Fail(snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer), error) ||
        Fail(snd_pcm_hw_params(pcm_, hw), error);
    if (failed) {
        Close();
        return false;
    }
    return true;
}

bool AlsaPcm::Write(const uint8_t* data, int32_t frames, std::string* error) {
    if (pcm_ == nullptr) {
        *error = "not open";
        return false;
    }
    while (frames > 0) {
        if (interrupted_) {
            return false;
        }
        const snd_pcm_sframes_t written =
            snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
        if (written == -EAGAIN) {
            snd_pcm_wait(pcm_, kWaitMs);
            continue;
        }
        if (written < 0) {
            // An underrun (the emulation ran slow) or a suspend: start the stream again.
            const int recovered = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (Fail(recovered, error)) {
                return false;
            }
            continue;
        }
        data += written * frameBytes_;
        frames -= static_cast<int32_t>(written);
    }
    return true;
}

int64_t AlsaPcm::QueuedFrames() {
    snd_pcm_sframes_t delay = 0;
    if (pcm_ == nullptr || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
        return -1;
    }
    return static_cast<int64_t>(delay);
}

void AlsaPcm::Interrupt() {
    interrupted_ = true;
}

void AlsaPcm::Close() {
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

}  // namespace app
