// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/devices/mouse.h"

#include "common/state_block.h"

namespace emu {

namespace {

const common::NarrowString kBlockName("_MOUS");
constexpr uint8_t kVersion = 0;

}  // namespace

Mouse::Mouse() {
    name.Assign("_MOUSE", -1);
}

Mouse::~Mouse() = default;

void Mouse::SendEvent(const MouseEvent* event) {
    // The list is walked in place, so a callback must not add or remove listeners: either can
    // invalidate the iteration.
    for (const ListenerEntry& entry : listeners_) {
        entry.callback(entry.context, event);
    }
}

bool Mouse::Init(int32_t* /*rate*/) {
    // This has to run before the listeners' own Init, or it would throw away the entries they have
    // just added.
    listeners_.clear();
    return true;
}

void Mouse::Done() {
    listeners_.clear();
}

bool Mouse::AddListener(void* context, Listener callback) {
    for (const ListenerEntry& entry : listeners_) {
        // Both parts must match: one callback may be listed several times with different contexts.
        if (entry.context == context && entry.callback == callback) {
            return true;
        }
    }
    listeners_.push_back({context, callback});
    return true;
}

void Mouse::RemoveListener(void* context, Listener callback) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->context == context && it->callback == callback) {
            // erase invalidates the iterator, so the loop ends here; AddListener keeps pairs
            // unique, so there is no second match to look for. An unknown pair is ignored.
            listeners_.erase(it);
            return;
        }
    }
}

bool Mouse::VisitState(common::StateVisitor& s) {
    return s.VersionBlock(kBlockName, kVersion);
}

}  // namespace emu
