// SPDX-License-Identifier: GPL-2.0-or-later
// Readers of the single-step suite: the gzip-compressed MOO files (chunks of type[4], u32
// length and payload; a "MOO " header, then one "TEST" chunk per test with NAME, BYTS, INIT,
// FINA and further sub-chunks) and the flag masks of metadata.json.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace emu::suite {

// Register order of a REGS chunk's mask bits.
enum class Reg : int { kAx, kBx, kCx, kDx, kCs, kSs, kDs, kEs, kSp, kBp, kSi, kDi, kIp, kFlags };
inline constexpr int kRegCount = 14;
const char* RegName(Reg r);

struct MooTest {
    uint32_t index = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    uint16_t initial[kRegCount] = {};
    // The final registers: those FINA lists, the initial value for the others.
    uint16_t final[kRegCount] = {};
    std::vector<std::pair<uint32_t, uint8_t>> initialRam;
    std::vector<std::pair<uint32_t, uint8_t>> finalRam;

    uint16_t Initial(Reg r) const { return initial[static_cast<int>(r)]; }
    uint16_t Final(Reg r) const { return final[static_cast<int>(r)]; }
    // The listed initial byte at a physical address.
    bool InitialByte(uint32_t address, uint8_t* out) const;
};

// Reads every test of a .MOO.gz file; false with a message on a short or malformed file.
bool ReadMooFile(const std::string& path, std::vector<MooTest>* tests, std::string* error);

std::string HexBytes(const std::vector<uint8_t>& bytes);
// " AX=.. BX=.. ..." of the initial registers.
std::string InitialRegisters(const MooTest& t);

// The per-opcode flag masks of metadata.json ("opcodes" -> "D2" -> "reg" -> "0" ->
// "flags-mask", or "flags-mask" directly under the opcode).
class Metadata {
public:
    static std::unique_ptr<Metadata> Load(const std::string& path, std::string* error);
    // The mask of file "00" or "D2.0"; FFFFh where none is given.
    uint16_t FlagsMask(const std::string& file) const;

private:
    std::map<std::string, uint16_t> masks_;
};

}  // namespace emu::suite
