// SPDX-License-Identifier: GPL-2.0-or-later
// An independent check of instruction lengths and the bytes column against ndisasm (Debian's
// nasm package): every opcode and two-byte opcode under all 256 following bytes with a fixed
// tail, and every opcode with and without prefixes under many ModRM, SIB and displacement forms,
// in 16-bit code of the 8086, 286, 386 and 486 classes and in 32-bit code of a 386. A decoding
// that succeeds must have ndisasm's length and hex column. Instructions that are named but not
// decoded, rows that have no instruction on any model, and instructions that a model below
// their generation refuses always fail; the deliberate differences are listed with their
// reasons. The sweep also checks that decoding leaves the machine as it found it: the register
// file and the pending exceptions stay, and a device page under the memory operands sees
// inspection reads only.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emu/cpu/disasm/disasm_test_support.h"
#include "support/scratch_folder.h"

namespace emu::test {
namespace {

// What decides the instruction's row: the opcode (0Fxx for two-byte opcodes) and, for a group,
// ModRM.reg and whether the operand is a register.
struct OpcodeKey {
    uint32_t opcode = 0;
    int32_t reg = -1;
    bool registerForm = false;
    uint8_t modrm = 0;
    bool operandPrefix = false;
    // An FS, GS, operand-size or address-size prefix, which the 386 brought.
    bool prefix386 = false;
};

// The operand size of the case: 32-bit code, unless an operand-size prefix swaps it.
bool OperandSize32(const OpcodeKey& key, bool code32) {
    return code32 != key.operandPrefix;
}

bool IsGroup(uint32_t opcode) {
    switch (opcode) {
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
        case 0xC0:
        case 0xC1:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xF6:
        case 0xF7:
        case 0xFE:
        case 0xFF:
        case 0x0F00:
        case 0x0F01:
        case 0x0FBA:
            return true;
        default:
            return false;
    }
}

bool IsPrefix(uint8_t b) {
    switch (b) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0xF0:
        case 0xF2:
        case 0xF3:
            return true;
        default:
            return false;
    }
}

// Opcodes whose ModRM byte decides whether they decode: a segment register field, a memory
// operand that must not be a register, a reg field that the processor ignores.
bool HasModRmKey(uint32_t opcode) {
    switch (opcode) {
        case 0x62:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x8F:
        case 0xC4:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0x0F22:
        case 0x0FB2:
        case 0x0FB4:
        case 0x0FB5:
            return true;
        default:
            return false;
    }
}

OpcodeKey KeyOf(const uint8_t* bytes) {
    size_t i = 0;
    OpcodeKey key;
    while (IsPrefix(bytes[i])) {
        key.operandPrefix = key.operandPrefix || bytes[i] == 0x66;
        key.prefix386 = key.prefix386 || (bytes[i] >= 0x64 && bytes[i] <= 0x67);
        ++i;
    }
    key.opcode = bytes[i++];
    if (key.opcode == 0x0F) {
        key.opcode = 0x0F00 | bytes[i++];
    }
    // SETcc's reg field takes no part in the decoding; it is kept for the differences.
    if (IsGroup(key.opcode) || HasModRmKey(key.opcode) ||
        (key.opcode >= 0x0F90 && key.opcode <= 0x0F9F)) {
        key.reg = (bytes[i] >> 3) & 7;
        key.registerForm = (bytes[i] & 0xC0) == 0xC0;
        key.modrm = bytes[i];
    }
    return key;
}

// "88", "00-07", "0F80-0F8F", "FF/2", "80/0-7"; a trailing "@16" or "@32" limits the entry to
// that code size.
bool Matches(const std::string& pattern, const OpcodeKey& key, bool code32) {
    std::string p = pattern;
    const size_t at = p.find('@');
    if (at != std::string::npos) {
        if ((p.substr(at + 1) == "32") != code32) {
            return false;
        }
        p = p.substr(0, at);
    }
    const size_t slash = p.find('/');
    const std::string opcodes = p.substr(0, slash);
    const size_t dash = opcodes.find('-');
    const uint32_t first = std::stoul(opcodes.substr(0, dash), nullptr, 16);
    const uint32_t last =
        dash == std::string::npos ? first : std::stoul(opcodes.substr(dash + 1), nullptr, 16);
    if (key.opcode < first || key.opcode > last) {
        return false;
    }
    if (slash == std::string::npos) {
        return true;
    }
    const std::string regs = p.substr(slash + 1);
    const int32_t lo = regs[0] - '0';
    const int32_t hi = regs.size() > 2 ? regs[2] - '0' : lo;
    return key.reg >= lo && key.reg <= hi;
}

bool MatchesAny(const std::vector<std::string>& patterns, const OpcodeKey& key, bool code32) {
    for (const std::string& p : patterns) {
        if (Matches(p, key, code32)) {
            return true;
        }
    }
    return false;
}

// Instructions that are named but not decoded: they always take the failed-decode ending with
// their "(todo)" texts, so their length is never reported. XADD r/m16 (0FC1h with a 16-bit
// operand size) decodes from the 486 on (see ModelRefusal); XADD r/m32 stays named only.
const std::vector<std::string> kNamedOnly = {
    "0F00/0-5",  "0F01/0-4",  "0F01/6-7",  "0F02-0F03", "0F05-0F09", "0F20-0F21",
    "0F23",      "0F30-0F35", "0FA2",      "0F6E",      "0FA3",      "0FAB",
    "0FB3",      "0FBB-0FBD", "0FA4-0FA5", "0FAC-0FAD", "0FAF",      "0FB0-0FB1",
    "0FB6-0FB7", "0FBE-0FBF", "0FC0",      "0FC7"};

bool NamedOnly(const OpcodeKey& key, bool code32) {
    return MatchesAny(kNamedOnly, key, code32) ||
           (key.opcode == 0x0FC1 && OperandSize32(key, code32));
}

// One run of the sweep: a processor class, in 16-bit or 32-bit code. The 8086 and 286 classes
// run in real mode, the later ones in flat protected mode at CPL 0.
struct Pass {
    const char* name;
    uint32_t modelCode;
    bool code32;
    bool realMode;
};

// Why the pass's model refuses the case (the failed-decode ending with "#UD (286+)" or a like
// text), or null. Checked before everything but SiliconTwin: a refused instruction is not
// decoded at all.
const char* ModelRefusal(const OpcodeKey& key, const Pass& pass) {
    const uint32_t model = pass.modelCode;
    const bool twoByte = key.opcode >= 0x0F00;
    if (model > ModelClass::kLast8086 && model <= ModelClass::kLast286 && key.prefix386) {
        return "64h-67h are no prefixes on the 286: FS:, GS:, OPSIZE: and ADDRMODE: show "
               "#UD (386+)";
    }
    if (model > ModelClass::kLast8086 && model <= ModelClass::kLast286 &&
        MatchesAny({"8C/4-5", "8E/4-5"}, key, pass.code32)) {
        return "the 286 class has no FS and GS: their segment-register numbers are refused";
    }
    if (model <= ModelClass::kLast286 && twoByte) {
        return "the 286 reaches only SLDT ... VERW, SGDT ... INVLPG, LAR, LSL and CLTS, which are "
               "named only; every other two-byte opcode shows Secondary Ops with #UD (386+)";
    }
    if (pass.realMode && key.opcode == 0x63) {
        return "ARPL needs protected mode (#UD (need PMode)); the 286 pass runs in real mode";
    }
    if (model <= ModelClass::kLast386 && key.opcode == 0x0FC1 && !OperandSize32(key, pass.code32)) {
        return "XADD r/m16 is 486+";
    }
    if (model <= ModelClass::kLast386 && MatchesAny({"0FC8-0FCF"}, key, pass.code32)) {
        return "BSWAP is 486+";
    }
    return nullptr;
}

// Why the 8086 class decodes the case as another instruction than ndisasm reads there, or null.
// Its silicon decodes only part of these opcodes: 60h-6Fh (64h-67h after a prefix too) are the
// short jumps 70h-7Fh, C0h, C1h, C8h and C9h are RET imm16, RET, RETF imm16 and RETF, 0Fh is
// POP CS, FFh /7 is PUSH r/m and the segment numbers of 8Ch and 8Eh count modulo 4 (8Eh /1 and
// /5 load CS). The decoding must succeed; its length is that of the instruction run.
const char* SiliconTwin(const OpcodeKey& key, const Pass& pass) {
    if (pass.modelCode > ModelClass::kLast8086) {
        return nullptr;
    }
    if (key.prefix386 || key.opcode >= 0x0F00 ||
        MatchesAny({"60-6F", "C0-C1", "C8-C9", "8C/4-7", "8E/1", "8E/4-7", "FF/7"}, key,
                   pass.code32)) {
        return "the 8086 class runs these bytes as another instruction than ndisasm reads";
    }
    return nullptr;
}

// LEA, the far-pointer loads and the far CALL and JMP through a pointer need a memory operand:
// their register forms are undefined.
bool NeedsMemoryOperand(const OpcodeKey& key) {
    switch (key.opcode) {
        case 0xFF:
            return key.registerForm && (key.reg == 3 || key.reg == 5);
        case 0x8D:
        case 0xC4:
        case 0xC5:
        case 0x62:
        case 0x0FB2:
        case 0x0FB4:
        case 0x0FB5:
            return key.registerForm;
        case 0x0F22:
            // MOV to a control register exists for CR0-CR4 only.
            return key.reg > 4;
        default:
            return false;
    }
}

// Rows with no instruction from the 286 class on (the 8086 class runs the one-byte ones as others,
// SiliconTwin): always the failed-decode ending. With a 32-bit operand size the two-byte rows end
// at 0FCFh, so 0FD0h-0FFFh act as empty rows there too. MOV to CS (8Eh /1) is refused there.
const std::vector<std::string> kEmptyRows = {
    "8C/6-7",   "8E/1", "8E/6-7",    "FE/2-7",    "FF/7",      "0F00/6-7",  "0F01/5",
    "0FBA/0-3", "0F04", "0F0A-0F1F", "0F24-0F2F", "0F36-0F6D", "0F6F-0F7F", "0FA6-0FA7",
    "0FAA",     "0FAE", "0FB8-0FB9", "0FC2-0FC6", "0FD0-0FFF"};

// Where this disassembler differs from ndisasm on purpose.
struct Difference {
    std::function<bool(const OpcodeKey&, bool code32)> applies;
    const char* reason;
    // False where ndisasm agrees on some of the cases the entry covers.
    bool always = true;
};
const std::vector<Difference> kDifferences = {
    {[](const OpcodeKey& k, bool) { return k.opcode == 0xF1; },
     "F1 nn is the emulated BIOS's two-byte pseudo-instruction; ndisasm reads the one-byte ICEBP"},
    {[](const OpcodeKey& k, bool code32) { return k.opcode == 0xD6 && OperandSize32(k, code32); },
     "D6h has no handler with a 32-bit operand size; ndisasm reads SALC"},
    {[](const OpcodeKey& k, bool) { return k.opcode >= 0x0F90 && k.opcode <= 0x0F9F && k.reg > 0; },
     "SETcc ignores ModRM.reg as the processor does; ndisasm accepts only reg 0"},
    {[](const OpcodeKey& k, bool) {
         return (k.opcode == 0x8F || k.opcode == 0xC6 || k.opcode == 0xC7) && k.reg > 0 &&
                (k.opcode == 0x8F || k.modrm != 0xF8);
     },
     "POP r/m and MOV r/m,imm do not examine ModRM.reg; ndisasm accepts only reg 0 (and reads "
     "C6 F8 and C7 F8 as XABORT and XBEGIN)"},
    {[](const OpcodeKey& k, bool code32) {
         return k.opcode >= 0x0FC8 && k.opcode <= 0x0FCF && !OperandSize32(k, code32);
     },
     "BSWAP with a 16-bit operand size is named by its 16-bit register; ndisasm refuses it"},
    {[](const OpcodeKey& k, bool) {
         return (k.opcode == 0xC0 || k.opcode == 0xC1 || (k.opcode >= 0xD0 && k.opcode <= 0xD3)) &&
                k.reg == 6;
     },
     "ModRM.reg 6 of the shift groups is SAL (SETMO on the 8086 class), as on the processor; "
     "ndisasm refuses it"},
    {[](const OpcodeKey& k, bool) { return k.opcode == 0x0F22 && !k.registerForm; },
     "MOV to a control register ignores ModRM.mod as the processor does: its source is always "
     "the register in ModRM.rm; ndisasm refuses the memory forms"},
    {[](const OpcodeKey& k, bool) { return (k.opcode == 0xF6 || k.opcode == 0xF7) && k.reg == 1; },
     "F6h /1 and F7h /1 repeat TEST r/m,imm as on the processor; ndisasm refuses them"},
    {[](const OpcodeKey& k, bool) { return k.opcode == 0x9B; },
     "WAIT is an instruction of its own; ndisasm joins it to the instruction that follows "
     "whenever it can decode that one",
     false},
    {[](const OpcodeKey& k, bool) { return k.opcode == 0x82; },
     "82h is the 8086's alias of the byte immediate group 80h; ndisasm refuses it"},
};

const Difference* FindDifference(const OpcodeKey& key, bool code32) {
    for (const Difference& d : kDifferences) {
        if (d.applies(key, code32)) {
            return &d;
        }
    }
    return nullptr;
}

constexpr uint32_t kSlot = 16;
constexpr uint32_t kSlotsPerRun = 0x1000;

struct Reference {
    int32_t length = 0;
    std::string hex;
};

// ndisasm over the blob, one instruction read at the start of every slot.
std::vector<Reference> RunNdisasm(const std::vector<uint8_t>& blob, bool code32) {
    const test_support::ScratchFolder folder("qde_ndisasm");
    const std::filesystem::path file = folder.Path() / (code32 ? "blob32.bin" : "blob16.bin");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(blob.data()),
                  static_cast<std::streamsize>(blob.size()));
    }
    std::string command = std::string("ndisasm -b ") + (code32 ? "32" : "16");
    for (uint32_t offset = kSlot; offset < blob.size(); offset += kSlot) {
        command += " -s " + std::to_string(offset);
    }
    command += " " + file.string();
    std::vector<Reference> refs(blob.size() / kSlot);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::filesystem::remove(file);
        return {};
    }
    char buffer[512];
    Reference* current = nullptr;
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        std::string line(buffer);
        if (line.size() > 9 && line[0] == ' ') {
            // A continuation of the previous line's hex column.
            const size_t dash = line.find('-');
            if (current != nullptr && dash != std::string::npos) {
                std::istringstream rest(line.substr(dash + 1));
                std::string more;
                rest >> more;
                current->hex += more;
                current->length = static_cast<int32_t>(current->hex.size() / 2);
            }
            continue;
        }
        std::istringstream fields(line);
        std::string offsetText;
        std::string hex;
        fields >> offsetText >> hex;
        const uint32_t offset = std::stoul(offsetText, nullptr, 16);
        current = nullptr;
        if (offset % kSlot == 0 && offset / kSlot < refs.size()) {
            current = &refs[offset / kSlot];
            current->hex = hex;
            current->length = static_cast<int32_t>(hex.size() / 2);
        }
    }
    ::pclose(pipe);
    std::filesystem::remove(file);
    return refs;
}

// Every opcode and every two-byte opcode followed by each of the 256 byte values and a fixed
// tail (a SIB byte with a displacement base, then displacement and immediate bytes).
void AddFullPlane(std::vector<std::vector<uint8_t>>& cases) {
    static constexpr uint8_t kTail[] = {0x25, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    for (uint32_t opcode = 0; opcode < 0x200; ++opcode) {
        std::vector<uint8_t> head;
        if (opcode < 0x100) {
            if (IsPrefix(static_cast<uint8_t>(opcode)) || opcode == 0x0F) {
                continue;
            }
            head.push_back(static_cast<uint8_t>(opcode));
        } else {
            head = {0x0F, static_cast<uint8_t>(opcode)};
        }
        for (uint32_t next = 0; next < 0x100; ++next) {
            std::vector<uint8_t> bytes = head;
            bytes.push_back(static_cast<uint8_t>(next));
            bytes.insert(bytes.end(), std::begin(kTail), std::end(kTail));
            cases.push_back(bytes);
        }
    }
}

// Every case: prefixes, opcode (with its second byte), then a ModRM/SIB/displacement tail; then
// the full plane.
std::vector<std::vector<uint8_t>> BuildCases() {
    static constexpr uint8_t kModRms[] = {
        0x00, 0x05, 0x06, 0x14, 0x15, 0x16, 0x1C, 0x24, 0x25, 0x2D, 0x2E, 0x44, 0x54, 0x5D,
        0x64, 0x6F, 0x84, 0x94, 0x9E, 0xAC, 0xC0, 0xD0, 0xD8, 0xE0, 0xE8, 0xF0, 0xF8, 0xFE};
    static constexpr uint8_t kSibs[] = {0x24, 0x25, 0x8C, 0x05};
    const std::vector<std::vector<uint8_t>> prefixSets = {{},     {0x66}, {0x67},
                                                          {0x2E}, {0x64}, {0xF2}};
    std::vector<std::vector<uint8_t>> cases;
    for (const std::vector<uint8_t>& prefixes : prefixSets) {
        const size_t tails = prefixes.empty() ? std::size(kModRms) : 6;
        for (uint32_t opcode = 0; opcode < 0x200; ++opcode) {
            std::vector<uint8_t> head = prefixes;
            if (opcode < 0x100) {
                if (IsPrefix(static_cast<uint8_t>(opcode)) || opcode == 0x0F) {
                    continue;
                }
                head.push_back(static_cast<uint8_t>(opcode));
            } else {
                head.push_back(0x0F);
                head.push_back(static_cast<uint8_t>(opcode));
            }
            for (size_t t = 0; t < tails; ++t) {
                const size_t m = prefixes.empty() ? t : (t * 5 + opcode) % std::size(kModRms);
                std::vector<uint8_t> bytes = head;
                bytes.push_back(kModRms[m]);
                bytes.push_back(kSibs[(m + opcode) % std::size(kSibs)]);
                for (uint8_t filler : {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}) {
                    bytes.push_back(filler);
                }
                cases.push_back(bytes);
            }
        }
    }
    AddFullPlane(cases);
    return cases;
}

// The cases from start, one per slot, NOPs after each.
std::vector<uint8_t> Blob(const std::vector<std::vector<uint8_t>>& cases, size_t start,
                          size_t count) {
    std::vector<uint8_t> blob(count * kSlot, 0x90);
    for (size_t i = 0; i < count; ++i) {
        std::copy(cases[start + i].begin(), cases[start + i].end(), blob.begin() + i * kSlot);
    }
    return blob;
}

bool NdisasmPresent() {
    return std::system("ndisasm -r >/dev/null 2>&1") == 0;
}

// ndisasm's answer for every case, in chunks of kSlotsPerRun slots; one list per code size,
// shared by the passes of this process.
const std::vector<Reference>& References(const std::vector<std::vector<uint8_t>>& cases,
                                         bool code32) {
    static std::map<bool, std::vector<Reference>> cache;
    auto found = cache.find(code32);
    if (found != cache.end()) {
        return found->second;
    }
    std::vector<Reference> all;
    for (size_t start = 0; start < cases.size(); start += kSlotsPerRun) {
        const size_t count = std::min<size_t>(kSlotsPerRun, cases.size() - start);
        const std::vector<Reference> refs = RunNdisasm(Blob(cases, start, count), code32);
        if (refs.size() != count) {
            return cache[code32];  // empty: ndisasm did not run
        }
        all.insert(all.end(), refs.begin(), refs.end());
    }
    return cache[code32] = std::move(all);
}

// Records every access of the device page under the memory operands.
struct InspectionProbe {
    static bool Read(void* context, uint32_t, uint32_t size, void* value, uint8_t flag) {
        auto* probe = static_cast<InspectionProbe*>(context);
        ++(flag == 1 ? probe->inspectionReads : probe->plainReads);
        std::memset(value, 0x5A, size);
        return true;
    }
    static bool Write(void* context, uint32_t, uint32_t, const void*) {
        ++static_cast<InspectionProbe*>(context)->writes;
        return true;
    }
    uint64_t inspectionReads = 0;
    uint64_t plainReads = 0;
    uint64_t writes = 0;
};

// The processor state that a decoding must not change, beyond what the per-call check of
// DisasmTest::Disassemble covers.
struct RegisterFile {
    std::array<uint32_t, 14> words;
    std::array<SegmentCache, 6> segments;
    std::array<std::array<int32_t, 2>, X86CpuBase::kExceptionSlots> exceptions;

    static RegisterFile Of(const X86Cpu8086& c) {
        return {{c.EAX, c.EBX, c.ECX, c.EDX, c.ESI, c.EDI, c.EBP, c.ESP, c.EFLAGS, c.CR0, c.CR2,
                 c.CR3, c.CR4, static_cast<uint32_t>(c.exceptionCount)},
                {c.CS, c.SS, c.DS, c.ES, c.FS, c.GS},
                c.exceptionStack};
    }
    bool operator==(const RegisterFile& o) const {
        if (words != o.words || exceptions != o.exceptions) {
            return false;
        }
        for (size_t i = 0; i < segments.size(); ++i) {
            if (std::memcmp(&segments[i], &o.segments[i], sizeof(SegmentCache)) != 0) {
                return false;
            }
        }
        return true;
    }
};

class NdisasmCrossCheck : public DisasmTest, public ::testing::WithParamInterface<Pass> {
protected:
    static constexpr uint32_t kCodeBase = 0x10000;
    static constexpr uint32_t kDevicePage = 0x1000;

    // The pass's processor, code at physical kCodeBase, a device page where the 16-bit memory
    // operands and the stack land, and an exception pending.
    void Prepare(const Pass& pass) {
        if (pass.realMode) {
            UseModel(pass.modelCode);
            PlaceReal(static_cast<uint16_t>(kCodeBase >> 4), 0, {});
        } else {
            EnterFlatProtected(0);
            cpu.modelCode = pass.modelCode;
            const uint32_t size = pass.code32 ? SegmentFlag::kBig : 0;
            SetSegment(cpu.CS, kCodeBase, 0xFFFFFFFFu, (cpu.CS.flags & ~SegmentFlag::kBig) | size);
            cpu.CS.selector = 8;
            cpu.SS.flags = (cpu.SS.flags & ~SegmentFlag::kBig) | size;
        }
        cpu.ESP = kDevicePage + 0x100;
        ASSERT_TRUE(
            map.SetReadHandler(kDevicePage >> 10, 1, &probe, &InspectionProbe::Read, false));
        map.SetWriteHandler(kDevicePage >> 10, 1, &probe, &InspectionProbe::Write, false);
        cpu.fastAccess.InvalidateAll();
        cpu.exceptionStack[0] = {13, 0};
        cpu.exceptionCount = 1;
        cpu.exceptionVector = 13;
        cpu.exceptionCode = 0;
    }

    InspectionProbe probe;
};

TEST_P(NdisasmCrossCheck, LengthsAndBytesAgree) {
    if (!NdisasmPresent()) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "ndisasm (Debian package nasm) is missing";
        }
        GTEST_SKIP() << "ndisasm (Debian package nasm) is missing; tools/setup.sh installs it";
    }
    const Pass& pass = GetParam();
    const bool code32 = pass.code32;
    const std::vector<std::vector<uint8_t>> cases = BuildCases();
    const std::vector<Reference>& refs = References(cases, code32);
    ASSERT_EQ(refs.size(), cases.size()) << "ndisasm did not run";
    Prepare(pass);
    if (HasFatalFailure()) {
        return;
    }
    const RegisterFile registers = RegisterFile::Of(cpu);
    std::vector<std::string> faults;
    size_t compared = 0;
    for (size_t start = 0; start < cases.size(); start += kSlotsPerRun) {
        const size_t count = std::min<size_t>(kSlotsPerRun, cases.size() - start);
        const std::vector<uint8_t> blob = Blob(cases, start, count);
        Write(kCodeBase, blob);
        const std::vector<uint8_t> memory(map.RamBase(), map.RamBase() + kRamSize);
        for (size_t i = 0; i < count; ++i) {
            cpu.EIP = static_cast<uint32_t>(i * kSlot);
            const DasmLine line = Disassemble();
            const Reference& ref = refs[start + i];
            const OpcodeKey key = KeyOf(&blob[i * kSlot]);
            const std::string where =
                std::string(pass.name) + ", " + line.bytes + " (ndisasm " + ref.hex + ")";
            if (!(RegisterFile::Of(cpu) == registers)) {
                faults.push_back(where + ": the decoding changed the register file");
                break;
            }
            if (const char* twin = SiliconTwin(key, pass)) {
                if (line.result == -1) {
                    faults.push_back(where + ": expected a decoding (" + twin + "), got " +
                                     line.mnemonic);
                }
                continue;
            }
            if (const char* refusal = ModelRefusal(key, pass)) {
                if (line.result != -1) {
                    faults.push_back(where + ": expected the model's refusal (" + refusal +
                                     "), got " + line.mnemonic);
                }
                continue;
            }
            if (MatchesAny(kEmptyRows, key, code32) || NamedOnly(key, code32) ||
                NeedsMemoryOperand(key)) {
                if (line.result != -1) {
                    faults.push_back(where + ": expected the failed-decode ending, got " +
                                     line.mnemonic);
                }
                continue;
            }
            // BOUND ends as failed with #BR when the index lies outside the bounds read from
            // memory, which here are whatever the neighbouring cases or the device hold.
            if (key.opcode == 0x62 && line.result == -1 &&
                line.effect == "#BR (bounds violation)") {
                continue;
            }
            // The x87 escapes are named, not decoded, but their length takes in the ModRM byte
            // and the address bytes; ndisasm shows an encoding it refuses as one byte of data.
            if (key.opcode >= 0xD8 && key.opcode <= 0xDF && ref.length == 1) {
                if (line.result < 2 || line.result != static_cast<int32_t>(line.bytes.size() / 2)) {
                    faults.push_back(where + ": an x87 escape must take its ModRM byte");
                }
                continue;
            }
            if (const Difference* d = FindDifference(key, code32)) {
                if (d->always && line.result == ref.length && line.bytes == ref.hex) {
                    faults.push_back(where + ": listed as a difference but agrees (" + d->reason +
                                     ")");
                }
                continue;
            }
            ++compared;
            if (line.result != ref.length || line.bytes != ref.hex) {
                faults.push_back(where + ": result " + std::to_string(line.result) + ", " +
                                 line.mnemonic);
            }
        }
        if (std::memcmp(memory.data(), map.RamBase(), kRamSize) != 0) {
            faults.push_back(std::string(pass.name) + ": the decodings wrote guest memory");
        }
    }
    EXPECT_GT(compared, 0u);
    // The memory operands and the stack reach the device: only through inspection reads.
    EXPECT_GT(probe.inspectionReads, 0u);
    EXPECT_EQ(probe.plainReads, 0u);
    EXPECT_EQ(probe.writes, 0u);
    for (size_t i = 0; i < faults.size() && i < 60; ++i) {
        ADD_FAILURE() << faults[i];
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " disagreements";
}

INSTANTIATE_TEST_SUITE_P(Disasm, NdisasmCrossCheck,
                         ::testing::Values(Pass{"I8086", ModelClass::kI8086, false, true},
                                           Pass{"Class286", 0x2000, false, true},
                                           Pass{"Class386", 0x3000, false, false},
                                           Pass{"Class486", 0x4000, false, false},
                                           Pass{"Class386Code32", 0x3000, true, false}),
                         RowName());

}  // namespace
}  // namespace emu::test
