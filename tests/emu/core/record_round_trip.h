// SPDX-License-Identifier: GPL-2.0-or-later
// The state records of a whole machine one by one: each enabled object's own record (the fields
// of its VisitState, without its block and its children's) with the object's full name, in the
// order a saved state holds them. A machine saved, loaded into a fresh machine of the same build
// and saved there again must give every record back byte for byte; a record that differs names
// the object whose field list drifted.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/state_block.h"
#include "emu/core/emu_object.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/machine.h"

namespace emu::test {

struct ObjectRecord {
    std::string name;
    std::vector<uint8_t> bytes;
};
using ObjectRecords = std::vector<ObjectRecord>;

namespace record_detail {

inline void Collect(EmuObject& object, const std::string& prefix, ObjectRecords& out) {
    if (!object.enabled) {
        return;
    }
    common::NarrowString fullName;
    object.GetFullName(fullName);
    // The services have no names of their own.
    ObjectRecord record{prefix + (fullName.IsEmpty() ? object.GetName() : fullName.CStr()), {}};
    StateStream stream;
    common::StateBlock block(&stream);
    if (object.SaveState(block)) {
        record.bytes = stream.Bytes();
    } else {
        record.name += " (save refused)";
    }
    out.push_back(std::move(record));
    if (auto* composite = dynamic_cast<CompositeObject*>(&object)) {
        for (const auto& child : composite->children) {
            Collect(*child, prefix, out);
        }
    }
}

}  // namespace record_detail

// The services' records (named "services/...") and then the device tree's, the machine first.
inline ObjectRecords RecordsOf(Machine& machine) {
    ObjectRecords out;
    machine.SuspendBreaks(true);
    record_detail::Collect(machine.root, "services/", out);
    record_detail::Collect(machine, "", out);
    machine.SuspendBreaks(false);
    return out;
}

// One line per record that is missing, extra or different in actual, with the offset of the
// first differing byte and the printable bytes before it; empty when both lists are the same.
inline std::string DifferingRecords(const ObjectRecords& expected, const ObjectRecords& actual) {
    std::string out;
    for (size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        if (i >= actual.size()) {
            out += expected[i].name + ": missing\n";
            continue;
        }
        if (i >= expected.size()) {
            out += actual[i].name + ": extra\n";
            continue;
        }
        const ObjectRecord& e = expected[i];
        const ObjectRecord& a = actual[i];
        if (e.name != a.name) {
            out += e.name + ": found " + a.name + " in its place\n";
            continue;
        }
        if (e.bytes == a.bytes) {
            continue;
        }
        size_t at = 0;
        while (at < e.bytes.size() && at < a.bytes.size() && e.bytes[at] == a.bytes[at]) {
            ++at;
        }
        std::string before;
        for (size_t k = at > 24 ? at - 24 : 0; k < at; ++k) {
            const uint8_t c = e.bytes[k];
            before.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
        }
        out += e.name + ": differs at byte " + std::to_string(at) + " of " +
               std::to_string(e.bytes.size()) + " and " + std::to_string(a.bytes.size()) +
               ", after \"" + before + "\"\n";
    }
    return out;
}

// The whole machine's state (what a snapshot holds after its head), and its load, which must
// take every byte.
inline std::vector<uint8_t> SaveWholeMachine(Machine& machine) {
    StateStream stream;
    common::StateBlock block(&stream);
    return machine.SaveObject(block) ? stream.Bytes() : std::vector<uint8_t>{};
}

inline bool LoadWholeMachine(Machine& machine, const std::vector<uint8_t>& bytes) {
    StateStream stream(bytes);
    common::StateBlock block(&stream);
    common::NarrowString context;
    return machine.LoadObject(block, context) && stream.Position() == stream.Size();
}

}  // namespace emu::test
