// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/desktop_audio_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>
#include <QThread>
#include <atomic>

namespace app {

namespace {

// The sink's own buffer, in blocks of 20 ms: small, as the output keeps its lead in the ring.
constexpr int kSinkBufferMs = 60;

// Guards gAudioThread, which AudioThread sets and StopAudioThread clears.
QMutex gThreadMutex;
QThread* gAudioThread = nullptr;

// Runs as a post routine when the Qt application is destroyed. quit ends the thread's event loop
// and wait joins it, since a QThread must not be deleted while it still runs.
void StopAudioThread() {
    QMutexLocker lock(&gThreadMutex);
    if (gAudioThread != nullptr) {
        gAudioThread->quit();
        gAudioThread->wait();
        delete gAudioThread;
        gAudioThread = nullptr;
    }
}

// The thread of the sinks, started at the first use; it ends with the application.
QThread* AudioThread() {
    QMutexLocker lock(&gThreadMutex);
    if (gAudioThread == nullptr) {
        gAudioThread = new QThread;
        gAudioThread->setObjectName(QStringLiteral("Desktop audio"));
        gAudioThread->start();
        qAddPostRoutine(StopAudioThread);
    }
    return gAudioThread;
}

class QtRingPlayer;

// The ring as an endless sequential device; each read also samples the sink's play cursor.
class RingDevice : public QIODevice {
public:
    RingDevice(AudioRing* ring, QtRingPlayer* player) : ring_(ring), player_(player) {}

    bool isSequential() const override { return true; }
    // The ring loops and so never runs dry: a whole turn of it is reported at every call.
    qint64 bytesAvailable() const override { return ring_->Size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* /*data*/, qint64 /*size*/) override { return -1; }

private:
    AudioRing* ring_;
    QtRingPlayer* player_;
};

// Lives on the caller's thread but touches the sink and its device only through calls invoked on
// context_, an object that belongs to the audio thread.
class QtRingPlayer : public RingPlayer {
public:
    ~QtRingPlayer() override { QtRingPlayer::Stop(); }

    bool Start(int32_t rate, int32_t bits, AudioRing* ring, std::string* error) override {
        if (QCoreApplication::instance() == nullptr) {
            *error = "no application";
            return false;
        }
        if (bits != 8 && bits != 16) {
            *error = "unsupported sample width";
            return false;
        }
        // Mono, so 44100 Hz at 16 bits gives 44100 * 2 = 88200. Set before the call below, because
        // StartOnThread and SamplePlayCursor read it on the audio thread.
        bytesPerSecond_ = static_cast<uint64_t>(rate) * static_cast<uint64_t>(bits / 8);
        ring_ = ring;
        context_ = new QObject;
        context_->moveToThread(AudioThread());
        bool started = false;
        // Blocking keeps the locals captured by reference alive until the lambda has run. Called
        // from the audio thread itself, this would deadlock.
        QMetaObject::invokeMethod(
            context_, [&] { started = StartOnThread(rate, bits, ring, error); },
            Qt::BlockingQueuedConnection);
        if (!started) {
            // A failed StartOnThread may leave a sink or device behind; Stop frees them along with
            // context_.
            Stop();
        }
        return started;
    }

    void Stop() override {
        // Not started or already stopped, so the destructor may call this again.
        if (context_ == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (sink_ != nullptr) {
                    sink_->stop();
                }
                // The sink goes before the device it pulls from.
                delete sink_;
                delete device_;
                sink_ = nullptr;
                device_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        // The object belongs to the audio thread, so that thread's event loop deletes it.
        context_->deleteLater();
        context_ = nullptr;
        playing_ = false;
    }

    bool IsPlaying() override { return playing_; }

    void Play() override {
        // The flag changes at once, the sink only when the audio thread reaches the queued call;
        // IsPlaying therefore tells what was last asked for.
        playing_ = true;
        QMetaObject::invokeMethod(context_, [this] {
            if (sink_ != nullptr) {
                sink_->resume();
            }
        });
    }

    void Pause() override {
        playing_ = false;
        QMetaObject::invokeMethod(context_, [this] {
            if (sink_ != nullptr) {
                sink_->suspend();
            }
        });
    }

    // The play cursor dates from the sink's last pull, while the count of bytes taken is current.
    bool GetCursors(uint64_t* played, uint64_t* taken) override {
        if (ring_ == nullptr) {
            return false;
        }
        *played = played_;
        *taken = ring_->BytesRead();
        return true;
    }

    // On the audio thread, at each pull of the sink.
    void SamplePlayCursor() {
        if (sink_ != nullptr) {
            // Multiplies before dividing to keep the fraction of a second: 500000 microseconds at
            // 88200 bytes per second give 44100 bytes.
            played_ = static_cast<uint64_t>(sink_->processedUSecs()) * bytesPerSecond_ / 1000000;
        }
    }

private:
    // On the audio thread.
    bool StartOnThread(int32_t rate, int32_t bits, AudioRing* ring, std::string* error) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            *error = "no sound server";
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(1);
        format.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        sink_ = new QAudioSink(device, format);
        if (sink_->error() != QAudio::NoError) {
            *error = "no sound server";
            return false;
        }
        // At 88200 bytes per second this is 88200 * 60 / 1000 = 5292 bytes. The size has to be set
        // before start to take effect.
        sink_->setBufferSize(static_cast<qsizetype>(bytesPerSecond_ * kSinkBufferMs / 1000));
        device_ = new RingDevice(ring, this);
        device_->open(QIODevice::ReadOnly);
        sink_->start(device_);
        // start returns nothing in pull mode, so a refusal shows only in the sink's error.
        if (sink_->error() != QAudio::NoError) {
            *error = "the sound server refused the stream";
            return false;
        }
        playing_ = true;
        return true;
    }

    QObject* context_ = nullptr;
    // Made, used and deleted on the audio thread.
    QAudioSink* sink_ = nullptr;
    RingDevice* device_ = nullptr;
    // Not owned; the audio thread reads it until Stop returns, so it must live that long.
    AudioRing* ring_ = nullptr;
    uint64_t bytesPerSecond_ = 0;
    // Written on the audio thread and read by GetCursors on the caller's, hence atomic.
    std::atomic<uint64_t> played_ = 0;
    std::atomic<bool> playing_ = false;
};

// Always fills the whole request, as the ring wraps, so the sink never sees an end of data.
// Defined here because it needs the complete QtRingPlayer.
qint64 RingDevice::readData(char* data, qint64 maxSize) {
    ring_->Read(reinterpret_cast<uint8_t*>(data), static_cast<size_t>(maxSize));
    player_->SamplePlayCursor();
    return maxSize;
}

}  // namespace

std::unique_ptr<RingPlayer> MakeQtRingPlayer() {
    return std::make_unique<QtRingPlayer>();
}

}  // namespace app
