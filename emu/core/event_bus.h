// SPDX-License-Identifier: GPL-2.0-or-later
// The device clock of a machine. The bus ticks at the bus rate, one of five audio rates of guest
// time, and on each tick counts down its entries: periodic device callbacks that run every so many
// ticks, and audio streams whose pump fills one 20 ms block for the host sound output. A processor
// timer "_BusFreqEvent" ticks the bus every processor-frequency / bus-rate cycles, so the devices
// advance in step with the executed instructions; without a processor the run loop ticks it.
//
// The bus also keeps the named-event registry, which maps (owner object, event name) to a
// callback, so that a saved state can reconnect the bus entries and the processor's timed events
// to code after a load. The owner of an event is the object passed as its context; for a
// processor timer the void* context must therefore point at the owner's EmuObject part.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "emu/core/emu_object.h"
#include "emu/cpu/cpu_interface.h"

namespace emu {

class SoundOutput;

// A periodic device callback: owner is the object that added it; callCount counts the calls
// before this one. Returning false removes the entry.
using BusCallback = bool (*)(EmuObject* owner, uint64_t* callCount, uint64_t* data);
// Fills count samples of buffer with values inside [low, high] (SoundOutput::kNoSample where the
// device produced none). callFrequency is the stream's real pump rate in Hz. Returning false ends
// the stream.
using StreamFillCallback = bool (*)(EmuObject* owner, int32_t* buffer, int32_t count, int32_t low,
                                    int32_t high, int32_t callFrequency, uint64_t* data);

struct NamedEvent;

// What devices use of the bus.
class EventBusInterface {
public:
    // frequency in Hz (0 or less: every tick). An immediate entry is first called at the next
    // tick, any other after a whole divisor of ticks.
    virtual bool AddPeriodic(int32_t frequency, BusCallback callback, EmuObject* owner,
                             const char* name, uint64_t data, bool immediate) = 0;
    // Takes every periodic entry of owner that calls callback off the bus; answers how many. A
    // device that starts a timed step anew takes the step it replaces off first, so that one
    // entry stays however often the guest starts it. Safe from within a bus callback, the
    // calling entry's own included.
    virtual int32_t RemovePeriodic(BusCallback callback, EmuObject* owner) = 0;
    // Starts a timed step anew: the entries of the step it replaces (owner's, calling callback)
    // leave the bus, then the new entry is added as AddPeriodic adds it.
    bool RestartPeriodic(int32_t frequency, BusCallback callback, EmuObject* owner,
                         const char* name, uint64_t data, bool immediate) {
        RemovePeriodic(callback, owner);
        return AddPeriodic(frequency, callback, owner, name, data, immediate);
    }
    // An audio stream of its own host output, pumped 50 times per second of guest time. False
    // without a sound output or when the host stream cannot be opened.
    virtual bool AddStream(int32_t sampleRate, int32_t bitsPerSample, StreamFillCallback fill,
                           EmuObject* owner, const char* name, uint64_t data) = 0;
    virtual int32_t GetRate() = 0;
    // Ticks since the rate was last set.
    virtual int32_t GetTickCount() = 0;
    // While set (the machine is starting), processor timers register their names.
    virtual bool NameRegistration() const = 0;
    // Records a processor timer of owner under name; false for a null name, callback or owner.
    virtual bool RegisterNamedCpuTimer(const char* name, CpuTimerCallback callback,
                                       EmuObject* owner) = 0;
    // The processor timer registered for the owner's full name and the event name, or null.
    virtual const NamedEvent* FindCpuTimerEvent(const common::StringBase& ownerFullName,
                                                const common::StringBase& eventName) const = 0;

protected:
    ~EventBusInterface() = default;
};

// Kinds of the named-event registry.
enum class NamedEventKind : int32_t { kBusCallback = 0, kStreamFill = 1, kCpuTimer = 2 };

// One registered event: the callback is stored type-erased and read back by kind.
struct NamedEvent {
    using AnyCallback = void (*)();

    BusCallback AsBusCallback() const { return reinterpret_cast<BusCallback>(callback); }
    StreamFillCallback AsStreamFill() const {
        return reinterpret_cast<StreamFillCallback>(callback);
    }
    CpuTimerCallback AsCpuTimer() const { return reinterpret_cast<CpuTimerCallback>(callback); }

    common::NarrowString name;
    EmuObject* owner = nullptr;
    NamedEventKind kind = NamedEventKind::kBusCallback;
    AnyCallback callback = nullptr;
};

class EventBus : public EventBusInterface, public EmuObject {
public:
    // The five bus rates.
    static constexpr int32_t kRates[5] = {4900, 11050, 14700, 22050, 44100};
    // Audio streams are pumped once per 20 ms and opened with this many blocks.
    static constexpr int32_t kStreamFrequency = 50;
    // The requested frequency of an entry that runs on every tick.
    static constexpr int32_t kEveryTick = 0x7FFFFFFF;
    static constexpr const char* kTimerName = "_BusFreqEvent";
    // The sample rates of audio streams: at least one sample per 20 ms block, and no more than
    // the fastest host audio rate a device asks for.
    static constexpr int32_t kMinSampleRate = kStreamFrequency;
    static constexpr int32_t kMaxSampleRate = 48000;

    EventBus();
    ~EventBus() override;

    // False, and nothing is added, without a callback or an owner.
    bool AddPeriodic(int32_t frequency, BusCallback callback, EmuObject* owner, const char* name,
                     uint64_t data, bool immediate) override;
    int32_t RemovePeriodic(BusCallback callback, EmuObject* owner) override;
    // False for a sample rate outside [kMinSampleRate, kMaxSampleRate].
    bool AddStream(int32_t sampleRate, int32_t bitsPerSample, StreamFillCallback fill,
                   EmuObject* owner, const char* name, uint64_t data) override;
    int32_t GetRate() override;
    int32_t GetTickCount() override;

    // Tick count 0, not paused, "_BusFreqEvent" registered; the rate stays.
    bool Init(int32_t* rate) override;
    // Releases every entry (streams destroyed); rate and tick count 0. The registry stays.
    void Done() override;
    // "_EVT": rate, tick count and every entry with its owner's full name and event name. A
    // load replaces the entries by the saved ones, reconnected through the registry; a
    // registered event saved twice or a stream of an unsupported sample rate fails the load.
    // The processor's own state brings back its "_BusFreqEvent" timer.
    bool VisitState(common::StateVisitor& s) override;

    // Quantises wanted to a bus rate and recomputes every divisor. With a processor the bus is
    // ticked by its "_BusFreqEvent" timer, which replaces any such timer installed before.
    // Answers the ticks per 20 ms frame, or 1 with a processor.
    int32_t SetRate(int32_t wanted, CpuInterface* cpu);
    void Tick();
    // The processor timer's callback; context is the bus's EmuObject part. Keeps the timer.
    static bool TickCallback(void* context, int32_t* period, uint64_t* data, CpuInterface* cpu);
    // Pausing stops every audio stream; while paused the streams fill blocks but submit none.
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    // Every audio stream is a clone of this output; not owned.
    void SetSoundOutput(SoundOutput* output) { soundOutput_ = output; }
    SoundOutput* GetSoundOutput() const { return soundOutput_; }
    // While set, adding entries and processor timers also registers their names. The emulation
    // control sets it for the duration of the machine's start.
    void SetNameRegistration(bool on) { nameRegistration_ = on; }
    bool NameRegistration() const override { return nameRegistration_; }

    // Registering an event that is already registered with the same kind and callback is
    // harmless (true); another object with the same display name, or the same event with another
    // callback, is refused, and so is a null name, callback or owner.
    bool RegisterNamedEvent(const char* name, EmuObject* owner, NamedEventKind kind,
                            NamedEvent::AnyCallback callback);
    // RegisterNamedEvent for each kind of callback.
    bool RegisterNamedCallback(const char* name, BusCallback callback, EmuObject* owner);
    bool RegisterNamedStream(const char* name, StreamFillCallback fill, EmuObject* owner);
    bool RegisterNamedCpuTimer(const char* name, CpuTimerCallback callback,
                               EmuObject* owner) override;
    // The first registered event whose owner's full name and event name match, or null.
    const NamedEvent* FindNamedEvent(const common::StringBase& ownerFullName,
                                     const common::StringBase& eventName) const;
    // As FindNamedEvent, for processor timers only.
    const NamedEvent* FindCpuTimerEvent(const common::StringBase& ownerFullName,
                                        const common::StringBase& eventName) const override;

    // Number of entries in the list.
    int32_t EntryCount() const;
    // Drops the entries and the named events of owner, which is being destroyed: a device that
    // is rebuilt (a settings change, a machine switch) leaves nothing behind that would reach
    // it.
    void ForgetOwner(EmuObject* owner);

private:
    enum class EntryKind : uint32_t { kPeriodic = 1, kStream = 2 };

    struct Entry {
        EntryKind kind = EntryKind::kPeriodic;
        int32_t callFrequency = 0;
        int32_t divisor = 0;
        int32_t countdown = 0;
        Entry* next = nullptr;
        Entry* prev = nullptr;
        // The periodic callback's context, or the stream's.
        EmuObject* owner = nullptr;
        BusCallback callback = nullptr;
        uint64_t callCount = 0;
        // Not owned: the caller's text, or the registry's copy after a load.
        const char* name = nullptr;
        int32_t requestedFrequency = 0;
        uint64_t data = 0;
        // Null until the entry has seen the first tick after the rate was set.
        EventBus* busLink = nullptr;
        std::unique_ptr<SoundOutput> stream;
        StreamFillCallback fill = nullptr;
        int32_t sampleRate = 0;
        int32_t bitsPerSample = 0;
    };

    // Notes in owner that the bus refers to it.
    void Hold(EmuObject* owner);
    static int32_t Quantise(int32_t wanted);
    // A tick with entries: counts them down and runs the due ones, then counts the tick.
    void TickEntries();
    // A 32-bit count that wraps after 2^32 ticks (27 hours of guest time at 44100 Hz); counted
    // unsigned so that the wrap is defined. Every tick counted ends the first tick after a rate
    // change.
    void CountTick() {
        firstTickPending_ = false;
        tickCount_ = static_cast<int32_t>(static_cast<uint32_t>(tickCount_) + 1u);
    }
    // The divisor and call frequency of an entry at the present rate.
    void ApplyRate(Entry* entry, bool immediate);
    Entry* NewEntry();
    void Append(Entry* entry);
    // Unlinks the entry, destroys its stream and puts it on the free list.
    void Release(Entry* entry);
    void ReleaseAll();
    // The stream pump; false ends the stream.
    bool PumpStream(Entry* entry);
    // An entry's "DTEVT" blob.
    struct EntryImage {
        // The EntryKind, with kUnlinkedFlag while the entry waits for its first tick.
        uint32_t kind = 0;
        int32_t callFrequency = 0;
        int32_t divisor = 0;
        int32_t countdown = 0;
        int32_t requested = 0;
        // A stream's bits per sample << 24 | its sample rate.
        uint32_t format = 0;
        uint64_t callCount = 0;
        uint64_t data = 0;
    };
    // An event with its data word: a device that re-adds an event tags each entry with a new
    // generation, so one event may be listed several times with different data.
    using LoadedEvent = std::pair<const NamedEvent*, uint64_t>;
    // Ordered, so that a state of many entries is checked for repeats in n log n.
    using LoadedEvents = std::set<LoadedEvent>;
    // One entry's records: a save writes entry, a load adds an entry. loaded: the events (with
    // their data) that earlier entries of the same load took.
    bool VisitEntry(common::StateVisitor& s, const Entry* entry, int32_t index,
                    LoadedEvents& loaded);
    bool AddLoadedEntry(const NamedEvent* known, const EntryImage& image,
                        const common::NarrowString& ownerName,
                        const common::NarrowString& eventName, LoadedEvents& loaded);

    std::vector<std::unique_ptr<NamedEvent>> registry_;
    // Every object whose callbackHolder is this bus.
    std::vector<EmuObject*> held_;
    Entry* head_ = nullptr;
    Entry* tail_ = nullptr;
    // Released entries, linked through next; new entries reuse them before allocating.
    Entry* free_ = nullptr;
    int32_t rate_ = 0;
    int32_t tickCount_ = 0;
    // No tick has been counted since the rate was set: the next tick is the first after a rate
    // change. Kept apart from the tick count, which comes round to 0 again after 2^32 ticks.
    bool firstTickPending_ = true;
    bool paused_ = false;
    SoundOutput* soundOutput_ = nullptr;
    bool nameRegistration_ = false;
    // The entry whose callback runs, and whether that callback took its own entry off the bus:
    // the tick that runs it releases it once the callback has returned.
    Entry* firing_ = nullptr;
    bool firingRemoved_ = false;
    // The processor that runs the bus's timer, so that the next SetRate can take it out.
    CpuInterface* timerCpu_ = nullptr;
};

}  // namespace emu
