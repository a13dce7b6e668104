// SPDX-License-Identifier: GPL-2.0-or-later
// The forms where this design deliberately differs from the silicon, one row each. A row names
// the files and tests it covers and the one difference it excuses; every other part of such a
// test is still compared, so a row never hides a fault beside its own difference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite_reader.h"
#include "suite_runner.h"

namespace emu::suite {

// What a row excuses.
enum class Excuse : uint8_t {
    // The x87 escape ran on the coprocessor that the test rig lacks: the registers are as the
    // silicon left them, and memory differs only where the coprocessor stored into its operand;
    // or #NM refused a form that no 8087 has, and nothing changed.
    kCoprocessor,
};

struct Difference {
    // Opcode file ("D2.0") or a range of one-byte files ("60".."6F" as first..last).
    const char* first;
    const char* last;
    // The tests the row covers; null: every test of the file.
    bool (*applies)(const MooTest&);
    Excuse excuse;
    const char* reason;
};

const std::vector<Difference>& Differences();

// The row that covers test t of file (null when none), and whether its difference is the only
// one that o shows.
const Difference* FindDifference(const std::string& file, const MooTest& t);
bool Excused(const Difference& d, const MooTest& t, const Observed& o, uint16_t flagsMask);

// Whether some row covers every test of the file.
bool WholeFileDifference(const std::string& file);

// The instruction bytes of t without its prefixes, whether a REP or REPNE prefix was among them
// and the segment of an override prefix (0 ES, 1 CS, 2 SS, 3 DS; -1 none).
struct Decoded {
    std::vector<uint8_t> body;
    bool rep = false;
    int segment = -1;
};
Decoded Decode(const MooTest& t);

// The silicon entered the divide-error handler (vector 0 at 0000:0400 in every test).
bool SiliconDivideError(const MooTest& t);

}  // namespace emu::suite
