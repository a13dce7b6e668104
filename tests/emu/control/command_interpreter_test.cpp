// SPDX-License-Identifier: GPL-2.0-or-later
// The debugger's command interpreter: the replies to malformed and refused lines, the help list,
// MOUNT with its drive and file names, and the run-control, listing and snapshot commands on a
// running machine of the real 8088.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/system.h"
#include "emu/control/app_settings.h"
#include "emu/control/console_command.h"
#include "emu/control/emulation_control.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "run_control_support.h"

namespace emu::test {
namespace {

constexpr char kNeedsRun[] = "Error: Emulation should be active to execute this command";
constexpr char kNeedsNoRun[] = "Error: Emulation should NOT be active to execute this command";

// A 360 KB floppy image, every byte F6h.
void MakeImage(const std::string& path) {
    InstalledProgram::WriteFile(path, std::vector<uint8_t>(368640, 0xF6));
}

class CommandInterpreterTest : public RunControlFixture {
protected:
    void SetUp() override {
        Create(new ControlBoard);
        ASSERT_TRUE(board->drives->SetFloppyCount(2));
        ASSERT_TRUE(board->drives->SetHardDiskCount(1));
    }

    std::vector<std::string> Run(const std::string& text) { return RunLine(*control, text); }
};

using Replies = std::vector<std::string>;

TEST_F(CommandInterpreterTest, RepliesToLinesThatRunNoCommand) {
    struct Case {
        std::string line;
        Replies replies;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        // The colon is a separator token; the backslash is no token at all.
        {"MOUNT C:\\x.img", {"Error: Illegal symbol at position 8"}},
        // Bytes of 80h and above belong to no class, whatever the host's locale says.
        {"STEP \xE9", {"Error: Illegal symbol at position 5"}},
        {"\xA0HELP", {"Error: Illegal symbol at position 0"}},
        {"MOUNT d\xC3\xA9.img", {"Error: Illegal symbol at position 7"}},
        {"1 HELP", {"Unknown command: 1 HELP"}},
        {"\"HELP\"", {"Unknown command: \"HELP\""}},
        {"x", {"Unknown command: X"}},
        {"stepinto", {"Unknown command: STEPINTO"}},
        {"HELP a b c", {"Error: Too many parameters"}},
        {"step 1", {"Error: Too many parameters"}},
        {"Step ,", {"Error: Too many parameters"}},
        {"CLS 1", {"Error: Too many parameters"}},
        {"INFO", {"Version: Release (with internal debugger support)"}},
        {"info a b", {"Version: Release (with internal debugger support)"}},
        {"STEP", {kNeedsRun}},
        {"SO", {kNeedsRun}},
        {"SOO", {kNeedsRun}},
        {"DASM", {kNeedsRun}},
        {"CPU", {kNeedsRun}},
        {"cpu 1", {kNeedsRun}},
        {"SAVE", {kNeedsRun}},
        {"BREAK", {}},
        {"MOUNT", {"Error: Less parameters then needed"}},
        {"M FD x.img", {"Error: Incorrect drive name!"}},
        {"M CART x.img", {"Error: Incorrect drive name!"}},
        {"MOUNT fdd 12", {"Error: Incorrect file name!"}},
        {"MOUNT \"\"", {"Error: Incorrect file name!"}},
        {"MOUNT nothere.img", {"Error: File not found!"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.replies) << c.line;
    }
    EXPECT_FALSE(control->running);
}

// A word or a number longer than its token's length field is not read as a shorter one: a
// pasted run of letters that starts with S must not step, and a file name that starts with the
// name of an existing image must not mount it.
TEST_F(CommandInterpreterTest, AnOverlongWordIsNotReadAsItsFirstLetters) {
    MakeImage("./a.img");
    const std::string many(65536, 'X');
    struct Case {
        std::string line;
        Replies replies;
    };
    const Case cases[] = {
        // 65537 letters: a 16-bit length keeps one of them.
        {"S" + many, {"Unknown command: S" + many.substr(0, 65534)}},
        {"H" + many.substr(1), {"Unknown command: H" + many.substr(0, 65534)}},
        {"MOUNT a.img" + many, {"Error: Incorrect drive name!"}},
        {"MOUNT fdd a.img" + many, {"Error: Too many parameters"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.replies) << c.line.substr(0, 16) << " (" << c.line.size() << ")";
    }
    for (DiskImage* slot : board->drives->allSlots) {
        EXPECT_FALSE(slot->IsMounted());
    }

    // On a paused machine the overlong word does not step it.
    Run("GO");
    ASSERT_TRUE(control->paused);
    const uint32_t pc = board->cpu->GetLinearPc();
    EXPECT_EQ(Run("S" + many), Replies{"Unknown command: S" + many.substr(0, 65534)});
    ASSERT_TRUE(WaitFor([&] {
        return control->paused && control->StepCount() == 0 && control->atSafePoint.load();
    }));
    EXPECT_EQ(board->cpu->GetLinearPc(), pc);
}

// A line of a megabyte or more is answered like a short one: the reply that repeats the line is
// not refused by the formatter (an exception on the GUI thread ends the program).
TEST_F(CommandInterpreterTest, AMegabyteLineIsAnsweredAsTyped) {
    for (const char first : {'1', '"'}) {
        const std::string line = first + std::string(1 << 20, '7');
        Replies replies;
        EXPECT_NO_THROW(replies = Run(line)) << first;
        EXPECT_EQ(replies, Replies{"Unknown command: " + line}) << first;
    }
}

TEST_F(CommandInterpreterTest, HelpPrintsTheListOfCommandsAndKeys) {
    for (const char* line : {"HELP", "h", "help a 1"}) {
        const Replies lines = Run(line);
        ASSERT_EQ(lines.size(), 24u) << line;
        EXPECT_EQ(lines[0], "Commands:");
        EXPECT_EQ(lines[8], "  CPU      - Show CPU state (registers, cycles etc.) ");
        EXPECT_EQ(lines[11],
                  "  STEPOVEROVER (or SOO) - Execute until next CPU instruction (force it always)"
                  "   Shift+F8");
        EXPECT_EQ(lines[14], "Keys:");
        EXPECT_EQ(lines[23], "  Enter                - Execute command in command line");
    }
}

TEST_F(CommandInterpreterTest, HelpListsEveryLineByteForByte) {
    const Replies expected = {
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
    EXPECT_EQ(Run("HELP"), expected);
}

TEST_F(CommandInterpreterTest, TheFirstCommandClearsTheStartUpBanner) {
    ASSERT_TRUE(control->console.IsCentred());
    ASSERT_FALSE(Lines().empty());
    common::NarrowString line("INFO");
    control->ExecuteCommand(line);
    EXPECT_FALSE(control->console.IsCentred());
    EXPECT_EQ(Lines(), Replies{"Version: Release (with internal debugger support)"});
}

TEST_F(CommandInterpreterTest, MountOpensTheFileInTheNamedOrFirstSlot) {
    MakeImage("./dos.img");
    MakeImage("./my disk.img");
    MakeImage("./hd.img");
    DriveManager* drives = board->drives;

    EXPECT_EQ(Run("MOUNT dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive FirstDrive"});
    DiskImage* first = control->GetDrive(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->latched);
    EXPECT_TRUE(first->stream.IsOpen());

    EXPECT_EQ(Run("M hdd \"hd.img\""),
              Replies{"Done: File \"hd.img\" successfully mounted to drive hdd"});
    common::NarrowString hdd("HDD");
    DiskImage* hardDisk = drives->GetFirstImageByClass(hdd);
    ASSERT_NE(hardDisk, nullptr);
    EXPECT_TRUE(hardDisk->stream.IsOpen());

    // Without a closing quote the text runs to the end of the line, all of it kept.
    EXPECT_EQ(Run("mount fdd \"my disk.img"),
              Replies{"Done: File \"my disk.img\" successfully mounted to drive fdd"});
    EXPECT_EQ(Run("MOUNT fdd \"my disk.im"), Replies{"Error: File not found!"});
}

// A MOUNT that fails must leave the drive's medium in place.
TEST_F(CommandInterpreterTest, AFailedMountKeepsTheMountedImage) {
    MakeImage("./dos.img");
    std::filesystem::create_directories("./folder.img");
    ASSERT_EQ(Run("MOUNT fdd dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive fdd"});
    const Replies failed = Run("MOUNT fdd folder.img");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back(), "Error: Can not mount file to drive.");
    common::NarrowString fdd("FDD");
    DiskImage* slot = board->drives->GetFirstImageByClass(fdd);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::string(common::NarrowString(slot->path.CStr()).CStr()), "dos.img");
    EXPECT_TRUE(slot->stream.IsOpen());
}

// The console is all that MOUNT has to answer with: a file that does not open is named with the
// reason the drive gives, before the error, and the drive keeps its medium.
TEST_F(CommandInterpreterTest, AMountOfAFileThatDoesNotOpenTellsWhy) {
    MakeImage("./dos.img");
    std::filesystem::create_directories("./folder.img");
    ASSERT_EQ(mkfifo("./fifo.img", 0600), 0);
    ASSERT_EQ(Run("MOUNT fdd dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive fdd"});
    common::NarrowString fdd("FDD");
    DiskImage* slot = board->drives->GetFirstImageByClass(fdd);
    ASSERT_NE(slot, nullptr);
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"folder.img", "a folder, not a file"},
        {"fifo.img", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Run(std::string("MOUNT fdd ") + c.file),
                  (Replies{"[FDD_0 ERROR] Can not open file \"" + std::string(c.file) + "\" (" +
                               c.reason + ")!",
                           "Error: Can not mount file to drive."}));
        EXPECT_STREQ(common::NarrowString(slot->path.CStr()).CStr(), "dos.img");
        EXPECT_TRUE(slot->IsMounted());
    }
}

// One file in two drives would be spoilt by the guest, each drive writing back what it read
// through a buffer of its own. MOUNT refuses a file that another drive holds, by the same name
// or by a link to it, and the drive keeps its medium; a drive takes its own file again.
TEST_F(CommandInterpreterTest, MountRefusesAFileThatAnotherDriveHolds) {
    MakeImage("./dos.img");
    MakeImage("./hd.img");
    std::filesystem::create_symlink("dos.img", "./link.img");
    ASSERT_EQ(Run("MOUNT fdd dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive fdd"});
    ASSERT_EQ(Run("MOUNT hdd hd.img"),
              Replies{"Done: File \"hd.img\" successfully mounted to drive hdd"});
    common::NarrowString hdd("HDD");
    DiskImage* hardDisk = board->drives->GetFirstImageByClass(hdd);
    ASSERT_NE(hardDisk, nullptr);
    for (const char* file : {"dos.img", "link.img"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Run(std::string("MOUNT hdd ") + file),
                  (Replies{"[HDD_0 ERROR] Can not open file \"" + std::string(file) +
                               "\" (FDD_0 holds it already)!",
                           "Error: Can not mount file to drive."}));
        EXPECT_STREQ(common::NarrowString(hardDisk->path.CStr()).CStr(), "hd.img");
        EXPECT_TRUE(hardDisk->IsMounted());
    }
    // The first drive is the one that holds it.
    EXPECT_EQ(Run("MOUNT dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive FirstDrive"});
    EXPECT_EQ(Run("MOUNT fdd link.img"),
              Replies{"Done: File \"link.img\" successfully mounted to drive fdd"});
}

// The console types capitals only: a path that does not exist as typed is found in any letter
// case, folder after folder, relative to the working folder or from the root.
TEST_F(CommandInterpreterTest, MountFindsAPathTypedInCapitals) {
    std::filesystem::create_directories("./Images/Old");
    MakeImage("./Images/FreeDos.img");
    MakeImage("./Images/Old/Dos.IMG");
    std::string absolute = std::filesystem::absolute("Images").string();
    for (char& c : absolute) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string line;
        std::string reply;
        std::string mounted;  // the path the slot took, when one did
    };
    const Case cases[] = {
        {"MOUNT FDD \"IMAGES/FREEDOS.IMG\"",
         "Done: File \"FreeDos.img\" successfully mounted to drive FDD", "Images/FreeDos.img"},
        {"MOUNT HDD \"IMAGES/OLD/DOS.IMG\"",
         "Done: File \"Dos.IMG\" successfully mounted to drive HDD", "Images/Old/Dos.IMG"},
        // The drive that holds the file takes it again by another name.
        {"MOUNT HDD \"" + absolute + "/OLD/DOS.IMG\"",
         "Done: File \"Dos.IMG\" successfully mounted to drive HDD",
         std::filesystem::absolute("Images/Old/Dos.IMG").string()},
        {"MOUNT FDD \"IMAGES/NEW/FREEDOS.IMG\"", "Error: File not found!", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), Replies{c.reply}) << c.line;
        if (!c.mounted.empty()) {
            common::NarrowString kind(c.line.substr(6, 3).c_str());
            DiskImage* slot = board->drives->GetFirstImageByClass(kind);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(common::NarrowString(slot->path.CStr()).CStr(), c.mounted) << c.line;
        }
    }
}

TEST_F(CommandInterpreterTest, RunControlAndListingCommandsOnARunningMachine) {
    MakeImage("./dos.img");
    // GO starts paused at the reset address's far jump and shows it.
    const Replies started = Run("GO");
    ASSERT_TRUE(control->running);
    ASSERT_TRUE(control->paused);
    ASSERT_FALSE(started.empty());
    EXPECT_NE(started.back().find("JMP"), std::string::npos) << started.back();
    EXPECT_EQ(Run("MOUNT dos.img"), Replies{kNeedsNoRun});

    const Replies dasm = Run("DASM");
    ASSERT_EQ(dasm.size(), 1u);
    EXPECT_EQ(dasm[0], started.back());
    EXPECT_GT(Run("CPU").size(), 1u);

    // One instruction at a time, paused again after each.
    for (const uint32_t next : {kProgramAddress, kProgramAddress + 1}) {
        EXPECT_TRUE(Run("STEP").empty());
        ASSERT_TRUE(WaitForStepEnd(*control));
        EXPECT_EQ(board->cpu->GetLinearPc(), next);
    }
    const Replies stepped = Lines();
    ASSERT_FALSE(stepped.empty());
    EXPECT_NE(stepped.back().find("MOV"), std::string::npos) << stepped.back();

    // MOV AX,2000h is three bytes long and no transfer of control: run to the next address.
    EXPECT_TRUE(Run("SO").empty());
    ASSERT_TRUE(WaitForStepEnd(*control));
    EXPECT_EQ(board->cpu->GetLinearPc(), kProgramAddress + 4);

    // Free run, then a break shows where it stopped.
    Run("GO");
    ASSERT_TRUE(WaitFor([&] { return !control->paused.load(); }));
    RunPasses(10);
    const Replies stopped = Run("BREAK");
    EXPECT_TRUE(control->paused);
    EXPECT_TRUE(control->consoleMode);
    EXPECT_EQ(stopped.size(), 1u);
}

// Step-over runs to where the processor fetches its next instruction: on the 8088 an
// instruction that ends past offset FFFFh continues at offset 0 of its segment, and code above
// the first megabyte (FFFF:0010 on) keeps its linear address above it.
TEST_F(CommandInterpreterTest, StepOverStopsAtTheNextInstructionOfTheSegment) {
    struct Case {
        uint16_t cs;
        uint16_t ip;
        uint32_t bytesAt;
        uint32_t next;
    };
    const Case cases[] = {
        {0x1000, 0xFFFE, 0x1FFFE, 0x10001},
        {0xFFFF, 0x0010, 0x00000, 0x100003},
    };
    Run("GO");
    ASSERT_TRUE(control->paused);
    for (const Case& c : cases) {
        control->HoldAtSafePoint(true);
        // MOV AX,1234h, its immediate wrapping to offset 0 in the first case.
        const uint8_t move[] = {0xB8, 0x34, 0x12};
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t offset = (uint32_t{c.ip} + i) & 0xFFFF;
            board->Ram()[(uint32_t{c.cs} * 16 + offset) & 0xFFFFF] = move[i];
        }
        EXPECT_EQ(board->Ram()[c.bytesAt], 0xB8);
        board->cpu->CS.selector = c.cs;
        board->cpu->CS.base = uint32_t{c.cs} * 16;
        board->cpu->EIP = c.ip;
        board->cpu->EAX = 0;
        control->HoldAtSafePoint(false);
        EXPECT_TRUE(Run("SO").empty());
        ASSERT_TRUE(WaitForStepEnd(*control)) << std::hex << c.cs << ":" << c.ip;
        EXPECT_EQ(board->cpu->GetLinearPc(), c.next);
        EXPECT_EQ(board->cpu->EAX & 0xFFFF, 0x1234u);
    }
}

// A jump, a return or an instruction that does not decode is stepped over as one instruction,
// also when it jumps to itself: the processor is back at the same address after it.
TEST_F(CommandInterpreterTest, StepOverRunsOneInstructionOfAJumpToItself) {
    Run("GO");
    ASSERT_TRUE(control->paused);
    control->HoldAtSafePoint(true);
    const uint8_t jumpToItself[] = {0xEB, 0xFE};  // JMP $, interrupts off
    std::memcpy(board->Ram() + 0x20000, jumpToItself, sizeof jumpToItself);
    board->cpu->CS.selector = 0x2000;
    board->cpu->CS.base = 0x20000;
    board->cpu->EIP = 0;
    control->HoldAtSafePoint(false);
    for (int step = 0; step < 2; ++step) {
        EXPECT_TRUE(Run("SO").empty());
        ASSERT_TRUE(WaitForStepEnd(*control));
        EXPECT_EQ(board->cpu->GetLinearPc(), 0x20000u);
        const Replies shown = Lines();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("JMP"), std::string::npos) << shown[0];
    }
}

// A forward JCXZ that is taken lands past the next instruction, where execution need not come
// back: step-over runs it as one instruction and stops at the target.
TEST_F(CommandInterpreterTest, StepOverRunsOneInstructionOfAForwardJcxz) {
    Run("GO");
    ASSERT_TRUE(control->paused);
    control->HoldAtSafePoint(true);
    const uint8_t code[] = {0xE3, 0x02, 0x90, 0x90, 0xEB, 0xFE};  // JCXZ +2, NOP, NOP, JMP $
    std::memcpy(board->Ram() + 0x20000, code, sizeof code);
    board->cpu->CS.selector = 0x2000;
    board->cpu->CS.base = 0x20000;
    board->cpu->EIP = 0;
    board->cpu->ECX = 0;
    control->HoldAtSafePoint(false);
    EXPECT_TRUE(Run("SO").empty());
    ASSERT_TRUE(WaitForStepEnd(*control));
    EXPECT_EQ(board->cpu->GetLinearPc(), 0x20004u);
}

TEST_F(CommandInterpreterTest, SaveAndLoadThroughTheStateFile) {
    Run("GO");
    ASSERT_TRUE(control->paused);
    Run("GO");
    RunPasses(20);
    Run("BREAK");
    control->HoldAtSafePoint(true);
    const uint16_t passes = board->Word(kLoopCounter);
    control->HoldAtSafePoint(false);

    const Replies saved = Run("SAVE");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().rfind("State saved to file", 0), 0u) << saved.back();

    Run("GO");
    RunPasses(20);
    Run("BREAK");
    const Replies loaded = Run("LOAD");
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back().rfind("State loaded from file", 0), 0u) << loaded.back();
    control->HoldAtSafePoint(true);
    EXPECT_EQ(board->Word(kLoopCounter), passes);
    control->HoldAtSafePoint(false);
    EXPECT_EQ(Run("SAVE 1"), Replies{"Error: Too many parameters"});
}

// The catalogue's own model, with its built-in BIOS: the listing, stepping, break and snapshot
// commands on the machine a user gets by default.
TEST(CommandInterpreterOnQorXt, StepsListsBreaksAndSavesTheRunningMachine) {
    InstalledProgram folders;
    AppSettings settings;
    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    ASSERT_STREQ(core->machine->name.CStr(), "Qor PC/XT");
    core->sync = false;
    const auto pc = [&] {
        core->HoldAtSafePoint(true);
        const uint32_t value = core->machine->GetCpu(0)->GetLinearPc();
        core->HoldAtSafePoint(false);
        return value;
    };

    EXPECT_EQ(RunLine(*core, "INFO"), Replies{"Version: Release (with internal debugger support)"});
    const Replies started = RunLine(*core, "GO");
    ASSERT_TRUE(core->running);
    ASSERT_TRUE(core->paused);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(pc(), 0xFFFF0u);
    EXPECT_EQ(RunLine(*core, "DASM"), Replies{started.back()});
    EXPECT_GT(RunLine(*core, "CPU").size(), 1u);

    // The reset vector's far jump leaves FFFF0h; the next step leaves where it landed.
    EXPECT_TRUE(RunLine(*core, "STEP").empty());
    ASSERT_TRUE(WaitForStepEnd(*core));
    const uint32_t landed = pc();
    EXPECT_NE(landed, 0xFFFF0u);
    EXPECT_TRUE(RunLine(*core, "SOO").empty());
    ASSERT_TRUE(WaitForStepEnd(*core));
    EXPECT_NE(pc(), landed);

    RunLine(*core, "GO");
    ASSERT_TRUE(WaitFor([&] { return !core->paused.load(); }));
    common::SleepMs(100);
    EXPECT_EQ(RunLine(*core, "BREAK").size(), 1u);
    EXPECT_TRUE(core->paused);
    const Replies saved = RunLine(*core, "SAVE");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().rfind("State saved to file", 0), 0u) << saved.back();
    const Replies loaded = RunLine(*core, "LOAD");
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back().rfind("State loaded from file", 0), 0u) << loaded.back();
    EXPECT_TRUE(core->running);
    settings.RemoveCore(core);
}

// On the catalogue's model, whose drives say which sizes they take: a file that no disk geometry
// fits is refused at once, as the window's Load From File refuses it, and the drive keeps its
// medium (it was reported mounted and failed only when the emulation started).
TEST(CommandInterpreterOnQorXt, MountRefusesAFileNoDriveGeometryFits) {
    InstalledProgram folders;
    AppSettings settings;
    EmulationControl* core = settings.CreateCore(0);
    ASSERT_NE(core, nullptr);
    MakeImage("./dos.img");
    InstalledProgram::WriteFile("./empty.img", {});
    InstalledProgram::WriteFile("./odd.img", std::vector<uint8_t>(1000, 0xF6));
    ASSERT_EQ(RunLine(*core, "MOUNT dos.img"),
              Replies{"Done: File \"dos.img\" successfully mounted to drive FirstDrive"});
    DiskImage* slot = core->GetDrive(0);
    ASSERT_NE(slot, nullptr);
    for (const char* line : {"MOUNT empty.img", "MOUNT fdd odd.img", "MOUNT odd.img"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RunLine(*core, line), Replies{"Error: Can not mount file to drive."});
        EXPECT_STREQ(common::NarrowString(slot->path.CStr()).CStr(), "dos.img");
        EXPECT_TRUE(slot->IsMounted());
    }
    settings.RemoveCore(core);
}

}  // namespace
}  // namespace emu::test
