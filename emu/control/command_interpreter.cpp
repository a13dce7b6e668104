// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger's command interpreter. A line is split into tokens by the console's lexer, the
// command word (case-insensitive) is looked up, the number of parameters and the run state are
// checked, and the controller's run-control, snapshot, disassembly and drive operations run with
// the emulation held at its safe point. Every reply is a line on the console; the interpreter
// keeps nothing between lines.
#include <cstring>

#include "common/console_lexer.h"
#include "common/files.h"
#include "common/lists.h"
#include "common/tokens.h"
#include "emu/control/emulation_control.h"
#include "emu/core/pc_machine.h"
#include "emu/core/rom_loader.h"
#include "emu/cpu/cpu_device.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"

namespace emu {

namespace {

using common::NarrowString;

constexpr const char* kHelp[] = {
    "Commands:",
    "  HELP (or H) - List of commands and keys",
    "  CLS      - Clear console",
    "  START    - Start/continue emulation and switch to emulation window             F5",
    "  GO       - Start/continue emulation and stay in console window                 Ctrl+F5",
    "             When starting emulation, break on the first CPU instruction.",
    "  BREAK    - Break emulation and switch to console window                        Ctrl+F12",
    "  DASM     - Disassemble current CPU instruction",
    "  CPU      - Show CPU state (registers, cycles etc.) ",
    "  STEP         (or S)   - Execute one CPU instruction                            F7",
    "  STEPOVER     (or SO)  - Execute until next CPU instruction (if can reach it)   F8",
    "  STEPOVEROVER (or SOO) - Execute until next CPU instruction (force it always)   Shift+F8",
    "  SAVE     - Save emulation state to file                                        F11",
    "  LOAD     - Load emulation state from file                                      F12",
    "Keys:",
    "  Up/Down              - Move one line up/down in console text",
    "  PageUp/PageDown      - Move one page up/down in console text",
    "  Ctrl+PageUp/PageDown - Move to first/last line in console text",
    "  Left/Right           - Move cursor by one symbol left/right in command line",
    "  Home/End             - Move cursor to first/last symbol in command line",
    "  Backspace            - Remove one symbol before cursor in command line",
    "  Delete               - Delete one symbol at cursor in command line",
    "  Escape               - Clear all text in command line",
    "  Enter                - Execute command in command line",
};

constexpr char kTooMany[] = "Error: Too many parameters";
constexpr char kNeedsRun[] = "Error: Emulation should be active to execute this command";
constexpr char kNeedsNoRun[] = "Error: Emulation should NOT be active to execute this command";

enum class Command {
    Help,
    Cls,
    Dasm,
    Cpu,
    Step,
    StepOver,
    StepOverOver,
    Break,
    Start,
    Go,
    Save,
    Load,
    Mount,
    Info,
    Unknown
};

Command LookUp(const NarrowString& word) {
    static const struct {
        const char* word;
        Command command;
    } kTable[] = {
        {"H", Command::Help},
        {"HELP", Command::Help},
        {"CLS", Command::Cls},
        {"DASM", Command::Dasm},
        {"CPU", Command::Cpu},
        {"S", Command::Step},
        {"STEP", Command::Step},
        {"SO", Command::StepOver},
        {"STEPOVER", Command::StepOver},
        {"SOO", Command::StepOverOver},
        {"STEPOVEROVER", Command::StepOverOver},
        {"BREAK", Command::Break},
        {"START", Command::Start},
        {"GO", Command::Go},
        {"SAVE", Command::Save},
        {"LOAD", Command::Load},
        {"MOUNT", Command::Mount},
        {"M", Command::Mount},
        {"INFO", Command::Info},
    };
    for (const auto& entry : kTable) {
        if (std::strcmp(word.CStr(), entry.word) == 0) {
            return entry.command;
        }
    }
    return Command::Unknown;
}

int CountTokens(common::TokenList& tokens) {
    int count = 0;
    while (tokens.At(count) != nullptr) {
        ++count;
    }
    return count;
}

// One command line, run with the line's tokens while the emulation is held.
class CommandRun {
public:
    CommandRun(EmulationControl& control, const NarrowString& line, common::TokenList& tokens,
               int parameters)
        : c_(control), line_(line), tokens_(tokens), parameters_(parameters) {}

    void Run(Command command);

private:
    void Print(const char* text) { c_.console.PrintString(NarrowString(text), true); }
    void Print(const NarrowString& text) { c_.console.PrintString(text, true); }
    void Refuse() { Print(c_.running ? kNeedsNoRun : kNeedsRun); }
    void PrintInstruction() {
        NarrowString text;
        if (c_.FormatCurrentInstruction(text)) {
            Print(text);
        }
    }
    bool Started() const { return c_.running; }

    void Dasm();
    void Cpu();
    void Step();
    void StepOver(bool force);
    void PassBreakAndResume();
    void Break();
    void Start();
    void Go();
    void Mount();

    EmulationControl& c_;
    const NarrowString& line_;
    common::TokenList& tokens_;
    const int parameters_;
};

void CommandRun::Run(Command command) {
    const bool takesNone = command != Command::Help && command != Command::Mount &&
                           command != Command::Info && command != Command::Unknown;
    switch (command) {
        case Command::Help: {
            common::StringList lines;
            for (const char* text : kHelp) {
                lines.Add(NarrowString(text));
            }
            c_.console.PrintLines(lines);
            return;
        }
        case Command::Info:
            Print("Version: Release (with internal debugger support)");
            return;
        case Command::Mount:
            Mount();
            return;
        case Command::Unknown:
            return;
        default:
            break;
    }
    // The commands that need a started emulation refuse before they count parameters.
    if ((command == Command::Cpu || command == Command::Save) && !Started()) {
        Refuse();
        return;
    }
    if (takesNone && parameters_ > 0) {
        Print(kTooMany);
        return;
    }
    switch (command) {
        case Command::Cls:
            c_.console.Clear();
            break;
        case Command::Dasm:
            Dasm();
            break;
        case Command::Cpu:
            Cpu();
            break;
        case Command::Step:
            Step();
            break;
        case Command::StepOver:
            StepOver(false);
            break;
        case Command::StepOverOver:
            StepOver(true);
            break;
        case Command::Break:
            Break();
            break;
        case Command::Start:
            Start();
            break;
        case Command::Go:
            Go();
            break;
        case Command::Save: {
            common::PathString folder;
            c_.SaveStateToFile(folder, true);
            break;
        }
        case Command::Load: {
            common::PathString folder;
            c_.LoadStateFromFile(folder, true);
            break;
        }
        default:
            break;
    }
}

void CommandRun::Dasm() {
    NarrowString text;
    if (c_.FormatCurrentInstruction(text)) {
        Print(text);
    } else {
        Refuse();
    }
}

void CommandRun::Cpu() {
    CpuDevice* cpu = c_.machine ? c_.machine->GetCpu(0) : nullptr;
    NarrowString text;
    if (cpu == nullptr || !cpu->DescribeState(text, false, 0)) {
        Print("[ERROR] Cannot dump CPU state");
        return;
    }
    common::StringList lines;
    const char* p = text.CStr();
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) {
            end = p + std::strlen(p);
        }
        NarrowString one;
        one.Assign(p, static_cast<int>(end - p));
        lines.Add(one);
        p = *end == '\n' ? end + 1 : end;
    }
    c_.console.PrintLines(lines);
}

void CommandRun::Step() {
    if (!c_.loopActive) {
        Refuse();
        return;
    }
    c_.CancelStep();
    c_.SetStepCount(1);
    PassBreakAndResume();
}

void CommandRun::StepOver(bool force) {
    if (!c_.loopActive) {
        Refuse();
        return;
    }
    c_.CancelStep();
    CpuDevice* cpu = c_.machine ? c_.machine->GetCpu(0) : nullptr;
    if (cpu == nullptr) {
        return;
    }
    NarrowString columns[7];
    int32_t values[8] = {};
    DisasmTexts texts{};
    DisasmValues numbers{};
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = &columns[i];
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = &values[i];
    }
    const int32_t length = cpu->Disassemble(texts, numbers);
    // Bit 0: decoded; bit 1: a transfer of control that need not come back to the next address.
    const bool runToNext = length > 0 && (force || (values[0] & 3) == 1);
    if (runToNext) {
        c_.stepMode = 1;
        // Where the processor fetches next: an offset that runs past the end of a real-mode
        // segment wraps inside it.
        c_.stepTarget = cpu->GetLinearPcAfter(static_cast<uint32_t>(length));
    } else {
        c_.stepMode = 0;
        c_.stepTarget = cpu->GetLinearPc();
    }
    // Anything else runs as one instruction, as STEP runs it: a jump to itself leaves the
    // processor at the target again, and running while it stays there would never end.
    c_.SetStepCount(runToNext ? -1 : 1);
    PassBreakAndResume();
}

// The step is not stopped by a break on the instruction it starts from, and a break that had
// stopped there already does not print its trace line again.
void CommandRun::PassBreakAndResume() {
    if (CpuDevice* cpu = c_.machine ? c_.machine->GetCpu(0) : nullptr) {
        c_.repeatBreakPrint = !c_.passingBreak.exchange(true);
        c_.breakPc = cpu->GetLinearPc();
    }
    c_.wake.store(true, std::memory_order_release);
    c_.Resume();
}

void CommandRun::Break() {
    // A break ends a step or step-over still under way.
    c_.SetStepCount(0);
    if (Started() && !c_.paused) {
        c_.Pause(false);
        c_.uiRefresh = true;
    }
    if (Started() && !c_.consoleMode) {
        c_.SetConsoleMode(true, false);
        c_.uiRefresh = true;
    }
    PrintInstruction();
}

void CommandRun::Start() {
    if (Started()) {
        if (c_.consoleMode) {
            c_.SetConsoleMode(false, false);
            c_.uiRefresh = true;
        }
        if (c_.paused) {
            c_.Resume();
            c_.uiRefresh = true;
        }
        return;
    }
    c_.Start(false, false);
    c_.uiRefresh = true;
}

void CommandRun::Go() {
    if (Started()) {
        if (c_.paused) {
            c_.Resume();
            c_.uiRefresh = true;
        }
        return;
    }
    c_.Start(true, true);
    PrintInstruction();
    c_.uiRefresh = true;
}

void CommandRun::Mount() {
    if (Started()) {
        Refuse();
        return;
    }
    if (parameters_ < 1) {
        Print("Error: Less parameters then needed");
        return;
    }
    DiskImage* slot = nullptr;
    NarrowString driveName;
    int fileIndex = 2;
    if (parameters_ == 2) {
        DriveManager* drives = c_.machine ? c_.machine->drives : nullptr;
        if (drives == nullptr) {
            Print("Error: No drives found!");
            return;
        }
        if (!tokens_.GetText(2, line_, driveName)) {
            Print("Error: Incorrect drive name!");
            return;
        }
        NarrowString copy = driveName;
        slot = drives->GetFirstImageByClass(copy);
        fileIndex = 3;
    } else {
        slot = c_.GetDrive(0);
        driveName.Assign("FirstDrive", -1);
    }
    if (slot == nullptr) {
        Print("Error: Incorrect drive name!");
        return;
    }

    common::Token* token = tokens_.At(fileIndex);
    const int kind = token != nullptr ? token->GetKind() : 0;
    common::PathString file;
    if (token == nullptr ||
        (kind != common::QuotedToken::kKind && kind != common::WordToken::kKind) ||
        !tokens_.GetText(fileIndex, line_, file)) {
        Print("Error: Incorrect file name!");
        return;
    }
    if (kind == common::QuotedToken::kKind) {
        // Without a closing quote the text runs to the end of the line and is kept whole.
        file.Erase(0, 1);
        if (!file.IsEmpty() && file.WideCharAt(file.Length() - 1) == u'"') {
            file.Erase(file.Length() - 1, 1);
        }
    }
    if (file.IsEmpty()) {
        Print("Error: Incorrect file name!");
        return;
    }
    common::FileRefusal why = common::FileRefusal::kNone;
    // A folder or a device of that name is not looked for elsewhere: the mount tells what it is.
    if (!common::File::Exists(file, &why) && why == common::FileRefusal::kMissing) {
        common::PathString found;
        // The console types capitals only: the path is also looked for in any letter case.
        if (common::Path::FindIgnoringCase(file, found)) {
            file = found;
        } else if (c_.machine &&
                   BuildSearchPaths(*c_.machine, common::Path::FileName(file), found)) {
            file = found;
        } else {
            Print("Error: File not found!");
            return;
        }
    }
    // A file that the slot's drive cannot take (no disk geometry has its size) is refused now, as
    // the window's Load From File refuses it, not reported mounted and failed at the next start.
    // One that does not open is left to the slot's open below, which names it with the reason.
    uint64_t size = 0;
    if (!c_.CheckImageFile(slot, file, &why, &size) && why == common::FileRefusal::kNone) {
        Print("Error: Can not mount file to drive.");
        return;
    }
    DriveManager* drives = c_.machine ? c_.machine->drives : nullptr;
    const DriveManager::Mounts before =
        drives != nullptr ? drives->RecordMounts() : DriveManager::Mounts{};
    slot->Close();
    if (!slot->Open(file)) {
        // The drive keeps the medium it held.
        if (drives != nullptr) {
            drives->RestoreMounts(before);
        }
        Print("Error: Can not mount file to drive.");
        return;
    }
    if (!slot->latched) {
        slot->NotifyOwner(true);
        slot->latched = true;
        slot->NotifyOwner(false);
    }
    // The window shows the drive's new medium.
    c_.uiRefresh = true;
    NarrowString done;
    done.Format("Done: File \"%s\" successfully mounted to drive %s",
                NarrowString(common::Path::FileName(file).CStr()).CStr(), driveName.CStr());
    Print(done);
}

}  // namespace

void EmulationControl::ExecuteCommand(common::NarrowString& line) {
    common::LockGuard api(&apiLock);
    if (!threadLive) {
        return;
    }
    common::TokenList tokens;
    const int failed = tokens.Tokenize(line, &common::ConsoleLexer::ClassifyChar, nullptr);
    if (failed >= 0) {
        if (console.IsCentred()) {
            console.Clear();
            console.SetCentred(false);
        }
        NarrowString text;
        text.Format("Error: Illegal symbol at position %d", failed);
        console.PrintString(text, true);
        return;
    }
    const int count = CountTokens(tokens);
    if (count < 2) {
        return;
    }
    if (console.IsCentred()) {
        console.Clear();
        console.SetCentred(false);
    }
    common::Token* word = tokens.At(1);
    const int kind = word != nullptr ? word->GetKind() : 0;
    if (kind != common::SeparatorToken::kKind && kind != common::WordToken::kKind) {
        console.PrintUnknownCommand(line.CStr());
        return;
    }
    const int parameters = count - 2;
    if (parameters > 2) {
        console.PrintString(NarrowString(kTooMany), true);
        return;
    }

    // Every command sees a parked machine; run-control requests take effect at the release.
    const SafePointHold hold(*this);

    NarrowString command;
    if (!tokens.GetText(1, line, command)) {
        command.Clear();
    }
    command.ToUpper();
    const Command found = LookUp(command);
    if (found == Command::Unknown) {
        console.PrintUnknownCommand(command.CStr());
        return;
    }
    CommandRun(*this, line, tokens, parameters).Run(found);
}

}  // namespace emu
