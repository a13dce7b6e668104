// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/event_bus.h"

#include <algorithm>
#include <cmath>

#include "common/linked_list.h"
#include "common/state_block.h"
#include "emu/host/sound_output.h"

namespace emu {

namespace {

const common::NarrowString kBlockName("_EVT");
const common::NarrowString kVersionName("VER");
const common::NarrowString kRateName("CRFRQ");
const common::NarrowString kTickCountName("CNFRQ");
const common::NarrowString kCountName("CNEVT");
constexpr uint8_t kVersion = 0;

// The entry blob of a saved state.
constexpr uint64_t kEntryBlobSize = 40;
// Added to the kind of an entry that has not seen the first tick after a rate change.
constexpr uint32_t kUnlinkedFlag = 0x100;
constexpr uint32_t kSampleRateMask = 0xFFFFFF;

// Call frequency of a divisor: the rate divided by it, rounded to the nearest integer.
int32_t CallFrequency(int32_t rate, int32_t divisor) {
    return static_cast<int32_t>(std::floor(static_cast<double>(rate) / divisor + 0.5));
}

}  // namespace

EventBus::EventBus() {
    name.Assign("_BUS", -1);
}

EventBus::~EventBus() {
    // The owners outlive the bus: they must not reach it when they go.
    for (EmuObject* owner : held_) {
        owner->callbackHolder = nullptr;
    }
    ReleaseAll();
    while (free_ != nullptr) {
        Entry* next = free_->next;
        delete free_;
        free_ = next;
    }
}

// ---- Entries --------------------------------------------------------------------------------

EventBus::Entry* EventBus::NewEntry() {
    Entry* entry = free_;
    if (entry != nullptr) {
        free_ = entry->next;
        *entry = Entry{};
    } else {
        entry = new Entry;
    }
    return entry;
}

void EventBus::Append(Entry* entry) {
    common::LinkAtTail(head_, tail_, entry);
}

void EventBus::Release(Entry* entry) {
    entry->stream.reset();
    common::UnlinkEntry(head_, tail_, entry);
    entry->next = free_;
    free_ = entry;
}

void EventBus::ReleaseAll() {
    while (head_ != nullptr) {
        Release(head_);
    }
}

int32_t EventBus::EntryCount() const {
    int32_t count = 0;
    for (const Entry* entry = head_; entry != nullptr; entry = entry->next) {
        ++count;
    }
    return count;
}

void EventBus::Hold(EmuObject* owner) {
    if (owner == nullptr || owner->callbackHolder == this) {
        return;
    }
    // An object referred to by two buses keeps its link to the last one only.
    if (owner->callbackHolder != nullptr) {
        owner->callbackHolder->ForgetOwner(owner);
    }
    owner->callbackHolder = this;
    held_.push_back(owner);
}

void EventBus::ForgetOwner(EmuObject* owner) {
    for (Entry* entry = head_; entry != nullptr;) {
        Entry* next = entry->next;
        if (entry->owner == owner) {
            Release(entry);
        }
        entry = next;
    }
    std::erase_if(registry_, [owner](const std::unique_ptr<NamedEvent>& known) {
        return known->owner == owner;
    });
    if (owner != nullptr && owner->callbackHolder == this) {
        owner->callbackHolder = nullptr;
        std::erase(held_, owner);
    }
}

void EventBus::ApplyRate(Entry* entry, bool immediate) {
    entry->divisor = rate_ / std::min(entry->requestedFrequency, rate_);
    entry->countdown = immediate ? 0 : entry->divisor;
    entry->callFrequency = CallFrequency(rate_, entry->divisor);
}

bool EventBus::AddPeriodic(int32_t frequency, BusCallback callback, EmuObject* owner,
                           const char* eventName, uint64_t data, bool immediate) {
    // Every tick calls the callback with its owner.
    if (callback == nullptr || owner == nullptr) {
        return false;
    }
    Entry* entry = NewEntry();
    entry->kind = EntryKind::kPeriodic;
    entry->requestedFrequency = frequency > 0 ? frequency : kEveryTick;
    entry->owner = owner;
    Hold(owner);
    entry->callback = callback;
    entry->name = eventName;
    entry->data = data;
    entry->busLink = (!immediate || !firstTickPending_) ? this : nullptr;
    entry->callFrequency = std::min(entry->requestedFrequency, rate_);
    // Without a rate the next SetRate gives the entry its divisor.
    entry->countdown = entry->requestedFrequency;
    if (rate_ > 0) {
        ApplyRate(entry, immediate);
    }
    Append(entry);
    if (!nameRegistration_) {
        return true;
    }
    return RegisterNamedEvent(eventName, owner, NamedEventKind::kBusCallback,
                              reinterpret_cast<NamedEvent::AnyCallback>(callback));
}

int32_t EventBus::RemovePeriodic(BusCallback callback, EmuObject* owner) {
    int32_t removed = 0;
    for (Entry* entry = head_; entry != nullptr;) {
        Entry* next = entry->next;
        if (entry->kind == EntryKind::kPeriodic && entry->callback == callback &&
            entry->owner == owner) {
            ++removed;
            if (entry == firing_) {
                firingRemoved_ = true;
            } else {
                Release(entry);
            }
        }
        entry = next;
    }
    return removed;
}

bool EventBus::AddStream(int32_t sampleRate, int32_t bitsPerSample, StreamFillCallback fill,
                         EmuObject* owner, const char* eventName, uint64_t data) {
    if (soundOutput_ == nullptr || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        return false;
    }
    std::unique_ptr<SoundOutput> stream = soundOutput_->Clone();
    if (!stream || !stream->Open(sampleRate, bitsPerSample, kStreamFrequency)) {
        // A host device that cannot be opened never stops the machine: the stream runs silent
        // for this run, the console says why, and so does the chosen output to the window.
        common::NarrowString reason;
        if (stream && !stream->OpenError().IsEmpty()) {
            reason = stream->OpenError();
        } else {
            const char* name = soundOutput_->GetName();
            reason.Format("Can not open the sound output \"%s\"", name != nullptr ? name : "");
        }
        stream = std::make_unique<SoundOutput>();
        if (!stream->Open(sampleRate, bitsPerSample, kStreamFrequency)) {
            return false;
        }
        if (owner != nullptr) {
            owner->Log("[SOUND ERROR] %s; the machine runs without sound!", reason.CStr());
        }
        soundOutput_->NoteOpenFailure(reason);
    }
    Entry* entry = NewEntry();
    entry->kind = EntryKind::kStream;
    entry->requestedFrequency = kStreamFrequency;
    entry->owner = owner;
    Hold(owner);
    entry->stream = std::move(stream);
    entry->fill = fill;
    entry->sampleRate = sampleRate;
    entry->bitsPerSample = bitsPerSample;
    entry->name = eventName;
    entry->data = data;
    entry->countdown = kStreamFrequency;
    entry->busLink = firstTickPending_ ? nullptr : this;
    if (rate_ > 0) {
        ApplyRate(entry, true);
    }
    Append(entry);
    if (!nameRegistration_) {
        return true;
    }
    return RegisterNamedEvent(eventName, owner, NamedEventKind::kStreamFill,
                              reinterpret_cast<NamedEvent::AnyCallback>(fill));
}

int32_t EventBus::GetRate() {
    return rate_;
}

int32_t EventBus::GetTickCount() {
    return tickCount_;
}

// ---- Rate and ticks -------------------------------------------------------------------------

int32_t EventBus::Quantise(int32_t wanted) {
    for (int32_t rate : kRates) {
        if (wanted <= rate) {
            return rate;
        }
    }
    return kRates[4];
}

int32_t EventBus::SetRate(int32_t wanted, CpuInterface* cpu) {
    tickCount_ = 0;
    firstTickPending_ = true;
    rate_ = Quantise(wanted);
    for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
        ApplyRate(entry, entry->busLink == nullptr);
    }

    // One timer ticks the bus: a second one would make it tick twice as often.
    void* context = static_cast<EmuObject*>(this);
    if (timerCpu_ != nullptr) {
        timerCpu_->RemoveTimer(&EventBus::TickCallback, context);
    }
    timerCpu_ = nullptr;
    if (cpu == nullptr) {
        return rate_ / kStreamFrequency;
    }
    // A timer that came back with a saved state is replaced as well.
    cpu->RemoveTimer(&EventBus::TickCallback, context);
    const auto period = static_cast<int32_t>(
        std::lround(static_cast<double>(cpu->GetFrequency()) / static_cast<double>(rate_)));
    cpu->AddTimer(-period, &EventBus::TickCallback, context, kTimerName, 0);
    timerCpu_ = cpu;
    return 1;
}

void EventBus::Tick() {
    if (head_ == nullptr) {
        CountTick();
        return;
    }
    TickEntries();
}

void EventBus::TickEntries() {
    // Only the calls can set the rate again (a callback that does restarts the count): whether
    // this is the first tick after a rate change is read again after each of them.
    bool firstTick = firstTickPending_;
    Entry* entry = head_;
    while (entry != nullptr) {
        if (firstTick) [[unlikely]] {
            // The first tick after a rate change: entries that had a link count a whole divisor
            // from the next tick on.
            if (entry->busLink != nullptr) {
                entry = entry->next;
                continue;
            }
            entry->busLink = this;
        }
        if (--entry->countdown > 0) {
            entry = entry->next;
            continue;
        }
        // An entry is one of the two kinds: only AddPeriodic and AddStream make entries, and
        // a load takes nothing else.
        firing_ = entry;
        firingRemoved_ = false;
        const bool keep = entry->kind == EntryKind::kPeriodic
                              ? entry->callback(entry->owner, &entry->callCount, &entry->data)
                              : PumpStream(entry);
        firing_ = nullptr;
        firstTick = firstTickPending_;
        ++entry->callCount;
        // Read after the call: entries appended by the callback are visited in this pass.
        Entry* next = entry->next;
        if (keep && !firingRemoved_) {
            entry->countdown = entry->divisor;
        } else {
            Release(entry);
        }
        entry = next;
    }
    CountTick();
}

bool EventBus::TickCallback(void* context, int32_t* period, uint64_t* /*data*/, CpuInterface* cpu) {
    // The context is never null: SetRate installs the timer with the bus's own EmuObject part.
    EventBus& bus = static_cast<EventBus&>(*static_cast<EmuObject*>(context));
    // Tick k since the rate was set falls on clock unit k x clock rate / bus rate, rounded: the
    // periods alternate around the fraction, so that the bus keeps its rate in guest time (a
    // whole 216-cycle period at 4.77 MHz and 22050 Hz would tick 0.15 % fast). The count of
    // ticks, which a state keeps, gives the place in the pattern.
    const int32_t clockRate = cpu != nullptr ? cpu->GetClockRate() : 0;
    if (period != nullptr && clockRate > 0 && bus.rate_ > 0) {
        const auto units = static_cast<uint64_t>(clockRate);
        const auto rate = static_cast<uint64_t>(bus.rate_);
        const auto at = [&](uint64_t tick) { return (tick * units * 2 + rate) / (rate * 2); };
        const uint64_t k = static_cast<uint32_t>(bus.tickCount_);
        const uint64_t next = at(k + 1) - at(k);
        *period = next > 0 ? static_cast<int32_t>(next) : 1;
    }
    if (bus.head_ == nullptr) {
        bus.CountTick();
    } else {
        bus.TickEntries();
    }
    return true;
}

bool EventBus::PumpStream(Entry* entry) {
    if (!entry->stream || entry->fill == nullptr) {
        return false;
    }
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t* buffer = entry->stream->SwapMixBuffer(&count, &low, &high);
    if (buffer == nullptr || count <= 0) {
        return false;
    }
    if (!entry->fill(entry->owner, buffer, count, low, high, entry->callFrequency, &entry->data)) {
        return false;
    }
    if (entry->busLink != nullptr && entry->busLink->paused_) {
        return true;
    }
    entry->stream->CommitBlock();
    return true;
}

void EventBus::SetPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    if (!paused) {
        return;
    }
    for (Entry* entry = head_; entry != nullptr; entry = entry->next) {
        if (entry->kind == EntryKind::kStream && entry->stream) {
            entry->stream->Stop();
        }
    }
}

// ---- Life cycle -----------------------------------------------------------------------------

bool EventBus::Init(int32_t* /*rate*/) {
    tickCount_ = 0;
    firstTickPending_ = true;
    paused_ = false;
    return RegisterNamedCpuTimer(kTimerName, &EventBus::TickCallback, this);
}

void EventBus::Done() {
    ReleaseAll();
    while (free_ != nullptr) {
        Entry* next = free_->next;
        delete free_;
        free_ = next;
    }
    rate_ = 0;
    tickCount_ = 0;
    firstTickPending_ = true;
    // The processor drops its timed events when it stops.
    timerCpu_ = nullptr;
}

// ---- Named events ---------------------------------------------------------------------------

bool EventBus::RegisterNamedEvent(const char* eventName, EmuObject* owner, NamedEventKind kind,
                                  NamedEvent::AnyCallback callback) {
    if (eventName == nullptr || callback == nullptr || owner == nullptr) {
        return false;
    }
    const common::NarrowString text(eventName);
    for (const auto& known : registry_) {
        if (known->owner->name.CompareNarrow(owner->name) != 0) {
            continue;
        }
        if (known->owner != owner) {
            return false;
        }
        if (known->name.CompareNarrow(text) == 0) {
            return known->kind == kind && known->callback == callback;
        }
    }
    auto entry = std::make_unique<NamedEvent>();
    entry->name.AssignNarrow(text);
    entry->owner = owner;
    Hold(owner);
    entry->kind = kind;
    entry->callback = callback;
    registry_.push_back(std::move(entry));
    return true;
}

bool EventBus::RegisterNamedCallback(const char* eventName, BusCallback callback,
                                     EmuObject* owner) {
    return RegisterNamedEvent(eventName, owner, NamedEventKind::kBusCallback,
                              reinterpret_cast<NamedEvent::AnyCallback>(callback));
}

bool EventBus::RegisterNamedStream(const char* eventName, StreamFillCallback fill,
                                   EmuObject* owner) {
    return RegisterNamedEvent(eventName, owner, NamedEventKind::kStreamFill,
                              reinterpret_cast<NamedEvent::AnyCallback>(fill));
}

bool EventBus::RegisterNamedCpuTimer(const char* eventName, CpuTimerCallback callback,
                                     EmuObject* owner) {
    return RegisterNamedEvent(eventName, owner, NamedEventKind::kCpuTimer,
                              reinterpret_cast<NamedEvent::AnyCallback>(callback));
}

const NamedEvent* EventBus::FindNamedEvent(const common::StringBase& ownerFullName,
                                           const common::StringBase& eventName) const {
    common::NarrowString fullName;
    for (const auto& known : registry_) {
        known->owner->GetFullName(fullName);
        if (fullName.CompareAny(ownerFullName) == 0 && known->name.CompareAny(eventName) == 0) {
            return known.get();
        }
    }
    return nullptr;
}

const NamedEvent* EventBus::FindCpuTimerEvent(const common::StringBase& ownerFullName,
                                              const common::StringBase& eventName) const {
    const NamedEvent* found = FindNamedEvent(ownerFullName, eventName);
    return found != nullptr && found->kind == NamedEventKind::kCpuTimer ? found : nullptr;
}

// ---- State ----------------------------------------------------------------------------------

bool EventBus::VisitState(common::StateVisitor& s) {
    if (s.Loading()) {
        ReleaseAll();
    }
    auto count = static_cast<uint32_t>(EntryCount());
    if (!s.Open(kBlockName) || !s.Expect(kVersion, kVersionName) || !s(rate_, kRateName) ||
        !s(tickCount_, kTickCountName) || !s(count, kCountName)) {
        return false;
    }
    // A state saved before the first tick after a rate change holds the count 0.
    if (s.Loading()) {
        firstTickPending_ = tickCount_ == 0;
    }
    // Each registered event comes back at most once with the same data, so a damaged count
    // cannot make the load open stream after stream.
    LoadedEvents loaded;
    const Entry* entry = head_;
    for (uint32_t index = 0; index < count; ++index) {
        if (!VisitEntry(s, entry, static_cast<int32_t>(index), loaded)) {
            return false;
        }
        if (entry != nullptr) {
            entry = entry->next;
        }
    }
    return s.Close(kBlockName);
}

bool EventBus::VisitEntry(common::StateVisitor& s, const Entry* entry, int32_t index,
                          LoadedEvents& loaded) {
    common::NarrowString ownerName;
    common::NarrowString eventName;
    EntryImage image;
    if (s.Saving()) {
        // An entry without an owner could not be reconnected by a load.
        if (entry == nullptr || entry->owner == nullptr ||
            (entry->kind != EntryKind::kPeriodic && entry->kind != EntryKind::kStream)) {
            return false;
        }
        entry->owner->GetFullName(ownerName);
        eventName = common::NarrowString(entry->name);
        image.kind =
            static_cast<uint32_t>(entry->kind) | (entry->busLink == nullptr ? kUnlinkedFlag : 0);
        image.callFrequency = entry->callFrequency;
        image.divisor = entry->divisor;
        image.countdown = entry->countdown;
        image.requested = entry->requestedFrequency;
        if (entry->kind == EntryKind::kStream) {
            image.format = (static_cast<uint32_t>(entry->bitsPerSample) << 24) |
                           (static_cast<uint32_t>(entry->sampleRate) & kSampleRateMask);
        }
        image.callCount = entry->callCount;
        image.data = entry->data;
    }
    if (!s.Text(ownerName, common::NarrowString::Formatted("DVEVT%ld", index)) ||
        (s.Loading() && ownerName.IsEmpty()) ||
        !s.Text(eventName, common::NarrowString::Formatted("NMEVT%ld", index))) {
        return false;
    }
    const NamedEvent* known = s.Loading() ? FindNamedEvent(ownerName, eventName) : nullptr;
    if ((s.Loading() && known == nullptr) ||
        !s.Image(kEntryBlobSize, common::NarrowString::Formatted("DTEVT%ld", index),
                 [&](uint8_t* bytes) {
                     s.Place(bytes + 0, image.kind);
                     s.Place(bytes + 4, image.callFrequency);
                     s.Place(bytes + 8, image.divisor);
                     s.Place(bytes + 12, image.countdown);
                     s.Place(bytes + 16, image.requested);
                     s.Place(bytes + 20, image.format);
                     s.Place(bytes + 24, image.callCount);
                     s.Place(bytes + 32, image.data);
                 })) {
        return false;
    }
    return s.Saving() || AddLoadedEntry(known, image, ownerName, eventName, loaded);
}

bool EventBus::AddLoadedEntry(const NamedEvent* known, const EntryImage& image,
                              const common::NarrowString& ownerName,
                              const common::NarrowString& eventName,
                              LoadedEvents& loaded) {
    const LoadedEvent event{known, image.data};
    // A stream fill is listed once whatever its data: every entry opens a stream of its own.
    const auto first = loaded.lower_bound(LoadedEvent{known, 0});
    const bool repeated = known->kind == NamedEventKind::kStreamFill
                              ? first != loaded.end() && first->first == known
                              : loaded.count(event) != 0;
    if (repeated) {
        Log("[ERROR] The saved state holds event \"%s\" of \"%s\" twice!", eventName.CStr(),
            ownerName.CStr());
        return false;
    }
    loaded.insert(event);
    const bool unlinked = (image.kind & kUnlinkedFlag) != 0;
    const uint32_t kind = image.kind & ~kUnlinkedFlag;
    // Later rate changes divide by both. A saved countdown is never negative: the tick that
    // takes it below 0 reloads it.
    if (image.requested <= 0 || image.divisor <= 0 || image.countdown < 0) {
        return false;
    }
    // An entry without its link exists only before the first tick after a rate change.
    if (unlinked && !firstTickPending_) {
        return false;
    }
    const char* registeredName = known->name.CStr();
    // The registered callback must be one of the kind that the entry calls.
    if (kind == static_cast<uint32_t>(EntryKind::kPeriodic)) {
        if (known->kind != NamedEventKind::kBusCallback) {
            return false;
        }
        AddPeriodic(image.requested, known->AsBusCallback(), known->owner, registeredName,
                    image.data, unlinked);
    } else if (kind == static_cast<uint32_t>(EntryKind::kStream)) {
        const auto sampleRate = static_cast<int32_t>(image.format & kSampleRateMask);
        if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
            Log("[ERROR] The saved state gives event \"%s\" of \"%s\" a sample rate of %ld Hz!",
                eventName.CStr(), ownerName.CStr(), sampleRate);
            return false;
        }
        if (known->kind != NamedEventKind::kStreamFill ||
            !AddStream(sampleRate, static_cast<int32_t>(image.format >> 24), known->AsStreamFill(),
                       known->owner, registeredName, image.data)) {
            return false;
        }
    } else {
        return false;
    }
    Entry* entry = tail_;
    // A stream takes its link from the state as well, so that it skips the first tick after a
    // rate change as it would have without the save.
    entry->busLink = unlinked ? nullptr : this;
    entry->kind = static_cast<EntryKind>(kind);
    entry->callFrequency = image.callFrequency;
    entry->divisor = image.divisor;
    entry->countdown = image.countdown;
    entry->requestedFrequency = image.requested;
    entry->callCount = image.callCount;
    entry->data = image.data;
    return true;
}

}  // namespace emu
