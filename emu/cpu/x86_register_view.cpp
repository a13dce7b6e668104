// SPDX-License-Identifier: GPL-2.0-or-later
// The register view of the paused debugger: a compact block (name, frequency, one line per
// register group) or the full view with flags, mode and the segment caches. Each line is
// appended to the output followed by a newline. The 8086 and 286 classes show 16-bit registers.
#include <cstdarg>
#include <string_view>

#include "emu/cpu/x86_cpu.h"

namespace emu {

namespace {

// The text is formatted into a string of its own and then appended, so lines already in the output
// stay in place. The variadic arguments carry no type check against the format, so callers have to
// pass them in the exact order of the conversions.
void AddLine(common::NarrowString& out, const char* format, ...) {
    common::NarrowString line;
    va_list args;
    va_start(args, format);
    StringFormatV(&line, format, args);
    va_end(args);
    out.AppendNarrow(line);
    out.Append("\n");
}

}  // namespace

// Fills all six outputs from the cached segment, first with defaults, then with what the type
// flags decide. The flags are tested in a fixed order and the first match wins: an entry with both
// the code and data bits reads CODE. The width comes from the big bit alone, whatever the kind.
bool X86Cpu::DescribeSegmentKind(const SegmentCache& segment, uint32_t* base, uint16_t* selector,
                                 uint32_t* limit, const char** kind, bool* isGate, int32_t* bits) {
    *base = segment.base;
    *selector = segment.selector;
    *limit = segment.limit;
    *bits = (segment.flags & SegmentFlag::kBig) != 0 ? 32 : 16;
    *kind = "UNKN";
    *isGate = false;
    const uint32_t f = segment.flags;
    if ((f & SegmentFlag::kCode) != 0) {
        *kind = "CODE";
    } else if ((f & SegmentFlag::kData) != 0) {
        *kind = (f & SegmentFlag::kExpandDown) != 0 ? "STACK" : "DATA";
    } else if ((f & SegmentFlag::kTss) != 0) {
        *kind = "TSS";
    } else if ((f & SegmentFlag::kLdt) != 0) {
        *kind = "LDT";
    } else if ((f & SegmentFlag::kCallGate) != 0) {
        *kind = "CallGate";
    } else if ((f & SegmentFlag::kTaskGate) != 0) {
        *kind = "TaskGate";
    } else if ((f & SegmentFlag::kInterruptGate) != 0) {
        *kind = "InterruptGate";
    } else if ((f & SegmentFlag::kTrapGate) != 0) {
        *kind = "TrapGate";
    } else {
        // The outputs are usable even here: base, selector, limit and width are already copied and
        // the kind reads UNKN.
        return false;
    }
    // Comparing through string_view compares characters; comparing the bare pointers would depend
    // on equal literals sharing one address.
    const bool taskGate = *kind == std::string_view("TaskGate");
    // A gate has no segment base of its own, so the selector becomes the one it leads to, the base
    // 0 and the limit output carries lowBound. A task gate gets 0 there.
    if (taskGate || *kind == std::string_view("CallGate") ||
        *kind == std::string_view("InterruptGate") || *kind == std::string_view("TrapGate")) {
        *isGate = true;
        *selector = segment.gateSelector;
        *base = 0;
        *limit = taskGate ? 0 : segment.lowBound;
    }
    return true;
}

// Builds one of three layouts, compact, full 16-bit or full 32-bit, and returns true from each.
// The flag string, width and mask are worked out first because the layouts share them.
bool X86Cpu::DescribeState(common::NarrowString& out, bool full, int /*arg*/) {
    // Letters and bits are parallel arrays, so a change to one needs the same change in the other.
    // With only ZF and CF set the string becomes ------Z--C.
    static const char kLetters[] = "NODITSZAPC";
    static const uint32_t kBits[] = {Flag::kNT, Flag::kOF, Flag::kDF, Flag::kIF, Flag::kTF,
                                     Flag::kSF, Flag::kZF, Flag::kAF, Flag::kPF, Flag::kCF};
    char flags[11];
    for (int i = 0; i < 10; ++i) {
        // Index 0 is NT, which is shown as a dash on the 8086 class even if the bit is set.
        const bool shown = (EFLAGS & kBits[i]) != 0 && (i != 0 || !Is8086Class());
        flags[i] = shown ? kLetters[i] : '-';
    }
    flags[10] = '\0';
    const bool wide = modelCode > ModelClass::kLast286;
    // The precision in %.4lX is a minimum, not a cut: without the mask an EIP of 00012345h would
    // print as 12345 instead of 2345.
    const uint32_t m = wide ? 0xFFFFFFFFu : 0xFFFFu;
    // The full view's headings carry the short id ("CPU"), not the display name.
    const char* shortId = id.CStr();

    if (!full) {
        AddLine(out, "%s, Frequency=%ld", GetName(), GetFrequency());
        if (wide) {
            AddLine(out, "    EIP=%.8lXh, EFLAGS=%.8lXh %s", EIP, EFLAGS, flags);
            AddLine(out, "    EAX=%.8lXh, EBX=%.8lXh, ECX=%.8lXh, EDX=%.8lXh", EAX, EBX, ECX, EDX);
            AddLine(out, "    ESP=%.8lXh, EBP=%.8lXh, ESI=%.8lXh, EDI=%.8lXh", ESP, EBP, ESI, EDI);
        } else {
            AddLine(out, "    IP=%.4lXh, FLAGS=%.4lXh %s", EIP & m, EFLAGS, flags);
            AddLine(out, "    AX=%.4lXh, BX=%.4lXh, CX=%.4lXh, DX=%.4lXh", EAX & m, EBX & m,
                    ECX & m, EDX & m);
            AddLine(out, "    SP=%.4lXh, BP=%.4lXh, SI=%.4lXh, DI=%.4lXh", ESP & m, EBP & m,
                    ESI & m, EDI & m);
        }
        return true;
    }

    AddLine(out, "~%s Registers", shortId);
    if (!wide) {
        AddLine(out, "AX=%.4lX  SP=%.4lX", EAX & m, ESP & m);
        AddLine(out, "BX=%.4lX  BP=%.4lX", EBX & m, EBP & m);
        AddLine(out, "CX=%.4lX  SI=%.4lX", ECX & m, ESI & m);
        AddLine(out, "DX=%.4lX  DI=%.4lX", EDX & m, EDI & m);
        AddLine(out, "CS:IP = %.4lX:%.4lX", uint32_t{CS.selector}, EIP & m);
        AddLine(out, "FLAGS = %.4lX", EFLAGS & m);
        AddLine(out, "%s", flags);
        AddLine(out, "~%s Segments", shortId);
        AddLine(out, "CS=%.4lX (IP=%.4lX)", uint32_t{CS.selector}, EIP & m);
        AddLine(out, "SS=%.4lX (SP=%.4lX)", uint32_t{SS.selector}, ESP & m);
        AddLine(out, "DS=%.4lX (SI=%.4lX)", uint32_t{DS.selector}, ESI & m);
        AddLine(out, "ES=%.4lX (DI=%.4lX)", uint32_t{ES.selector}, EDI & m);
        return true;
    }
    AddLine(out, "EAX=%.8lX  ESP=%.8lX", EAX, ESP);
    AddLine(out, "EBX=%.8lX  EBP=%.8lX", EBX, EBP);
    AddLine(out, "ECX=%.8lX  ESI=%.8lX", ECX, ESI);
    AddLine(out, "EDX=%.8lX  EDI=%.8lX", EDX, EDI);
    AddLine(out, "CS:EIP = %.4lX:%.8lX", uint32_t{CS.selector}, EIP);
    // The mask keeps the level within 0 to 3, a single digit.
    AddLine(out, "EFLAGS = %.8lX   CPL=%.1ld", EFLAGS, int32_t{cpl & 3});
    // Virtual-8086 mode with a 32-bit code segment cannot arise (the switch clears the bit);
    // it shows as virtual-8086 mode.
    static const char* const kModes[] = {"  REAL", "PROT16", "  VM86", "  REAL",
                                         "PROT32", "  VM86", "  VM86", "  REAL"};
    // The index is the mode plus 3 for a big code segment: protected mode 1 gives PROT16, or 1 + 3
    // = 4, PROT32. The largest sum is 3 + 3 = 6, inside the eight entries.
    const uint32_t mode =
        static_cast<uint32_t>(operatingMode & 3) + ((CS.flags & SegmentFlag::kBig) != 0 ? 3 : 0);
    AddLine(out, "%s  %s%s", flags, kModes[mode], pagingEnabled ? ", PAGING" : "");
    AddLine(out, "~%s Segments", shortId);
    // Each format takes selector, kind and width in that order, matching the call in the loop.
    const struct {
        const char* format;
        const SegmentCache* cache;
    } rows[] = {{"CS=%.4lX (%s%ld)", &CS}, {"SS=%.4lX (%s%ld)", &SS}, {"DS=%.4lX (%s%ld)", &DS},
                {"ES=%.4lX (%s%ld)", &ES}, {"FS=%.4lX (%s%ld)", &FS}, {"GS=%.4lX (%s%ld)", &GS}};
    for (const auto& row : rows) {
        uint32_t base = 0;
        uint16_t selector = 0;
        uint32_t limit = 0;
        const char* kind = nullptr;
        bool isGate = false;
        int32_t bits = 0;
        // The result can be ignored, as an unrecognised segment still prints, with UNKN as its
        // kind. A big code segment with selector 8 gives CS=0008 (CODE32), followed by its base
        // and limit.
        DescribeSegmentKind(*row.cache, &base, &selector, &limit, &kind, &isGate, &bits);
        AddLine(out, row.format, uint32_t{selector}, kind, bits);
        AddLine(out, "   %.8lX:%.8lX", base, limit);
    }
    return true;
}

}  // namespace emu
