// SPDX-License-Identifier: GPL-2.0-or-later
// test386.asm, an independent 386 tester that runs as the machine's BIOS: the shared source is
// copied into the build folder, configured for output on port E9h and the 128 KB image (with the
// task-switching tests), assembled with nasm and mapped at E0000h and, through the out-of-range
// handler, at FFFE0000h, where the 386 model starts. It must reach POST FFh, and the arithmetic
// log of its POST EEh must equal the reference log but for the lines this processor answers
// differently on purpose (kDeliberate below).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "emu/cpu/at_bench.h"
#include "support/shared_material.h"

extern char** environ;

namespace emu::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kImageSize = 0x20000;
constexpr uint32_t kImageBase = 0xE0000;
constexpr uint32_t kAliasBase = 0xFFFE0000u;
constexpr uint32_t kPostPort = 0x190;
constexpr uint32_t kOutputPort = 0xE9;
// The whole run takes some 40 million instructions; far more means it is stuck.
constexpr uint64_t kCycleLimit = 2'000'000'000;

// Where this processor answers differently on purpose: lines of these instructions may differ
// from the reference in the given flags of both their flag images (the flags going in are those
// the previous line left) and nowhere else.
struct Deliberate {
    const char* instruction;
    uint32_t flags;
    const char* reason;
};
constexpr Deliberate kDeliberate[] = {
    {"RCR", 0x0800, "RCR by more than 1 sets OF to the old CF XOR the operand's old top bit"},
};

// The memory map with the image's alias at the top of the address space: every address at or
// above the end of RAM goes to the out-of-range descriptor, which serves FFFE0000h-FFFFFFFFh
// from the image.
class Test386Memory : public MemoryMap {
public:
    void MapAlias(const std::vector<uint8_t>* image) {
        image_ = image;
        outOfRange_.read = MemReadEntry{this, &AliasRead, 0xFFFFFFFF};
    }

private:
    static bool AliasRead(void* context, uint32_t address, uint32_t size, void* value, uint8_t) {
        const auto* self = static_cast<Test386Memory*>(context);
        if (address < kAliasBase || size > 0x100000000ull - address) {
            std::memset(value, 0xFF, size);
            return true;
        }
        std::memcpy(value, self->image_->data() + (address - kAliasBase), size);
        return true;
    }

    const std::vector<uint8_t>* image_ = nullptr;
};

// Runs argv[0] (an absolute path) with argv, its output into log; true when it ended with
// status 0.
bool RunProgram(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // The assembler's messages go to a log beside its output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The configuration's EQU name set to value: every line that starts with the name followed by
// blanks and "equ" becomes "NAME equ value".
void SetEqu(std::string* text, const std::string& name, const std::string& value) {
    std::istringstream in(*text);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        std::string second;
        if (line.rfind(name, 0) == 0 && words >> first >> second && first == name &&
            second == "equ") {
            line = name + " equ " + value;
        }
        out += line + "\n";
    }
    *text = out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

// A log line: "<opcode> <instruction> <size> EAX=.. EDX=.. PS=<flags> EAX=.. EDX=.. PS=<flags>".
bool IsDeliberate(const std::string& expected, const std::string& got) {
    std::istringstream e(expected);
    std::istringstream g(got);
    std::string opcode;
    std::string instruction;
    e >> opcode >> instruction;
    const auto rule =
        std::find_if(std::begin(kDeliberate), std::end(kDeliberate),
                     [&](const Deliberate& d) { return instruction == d.instruction; });
    if (rule == std::end(kDeliberate)) {
        return false;
    }
    e.seekg(0);
    std::string a;
    std::string b;
    while (e >> a) {
        if (!(g >> b)) {
            return false;
        }
        if (a != b) {
            if (a.rfind("PS=", 0) != 0 || b.rfind("PS=", 0) != 0) {
                return false;
            }
            const uint32_t difference = std::stoul(a.substr(3), nullptr, 16) ^
                                        std::stoul(b.substr(3), nullptr, 16);
            if ((difference & ~rule->flags) != 0) {
                return false;
            }
        }
    }
    return !(g >> b);
}

// Copies the folder from into to, its files and folders made writable by their owner: the shared
// material is read-only, and a copy that kept its modes could be neither configured nor removed
// without the rights to override them.
bool CopyWritable(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::create_directories(to, error);
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from, error);
        if (error) {
            break;
        }
        if (it->is_directory(error)) {
            fs::create_directories(target, error);
        } else if (!error) {
            fs::copy_file(it->path(), target, error);
        }
        if (!error) {
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, error);
        }
    }
    return !error;
}

class Test386 : public ::testing::Test {
protected:
    // The image assembled from a configured copy of the source; empty when that failed.
    static std::vector<uint8_t> Assemble(const fs::path& source) {
        const fs::path work = fs::path(QDE_TEST_OUTPUT_DIR) / "test386";
        std::error_code error;
        fs::remove_all(work, error);
        fs::create_directories(work, error);
        if (!CopyWritable(source, work / "src", error)) {
            ADD_FAILURE() << "cannot copy " << source << ": " << error.message();
            return {};
        }
        const fs::path config = work / "src" / "configuration.asm";
        std::ifstream in(config);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        in.close();
        SetEqu(&text, "OUT_PORT", "0xE9");
        SetEqu(&text, "ROM128", "1");
        std::ofstream(config, std::ios::trunc) << text;
        const fs::path image = work / "test386.bin";
        if (!RunProgram({QDE_NASM, "-i" + (work / "src").string() + "/", "-f", "bin",
                         (work / "src" / "test386.asm").string(), "-o", image.string()},
                        (work / "nasm.log").string())) {
            ADD_FAILURE() << "nasm could not assemble " << (work / "src" / "test386.asm")
                          << " (its messages: " << (work / "nasm.log") << ")";
            return {};
        }
        std::ifstream bin(image, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(bin), {});
    }

    static bool PostPort(void* context, uint32_t, uint32_t, const void* value) {
        static_cast<Test386*>(context)->post = *static_cast<const uint8_t*>(value);
        return true;
    }
    static bool OutputPort(void* context, uint32_t, uint32_t size, const void* value) {
        static_cast<Test386*>(context)->output.append(static_cast<const char*>(value), size);
        return true;
    }

    Test386Memory map;
    PortMap ports;
    InterruptSystem interrupts;
    ScriptedController controller;
    BenchMachine machine;
    common::TextConsole console;
    ModelCpu cpu;
    int32_t steps = 0;
    int post = -1;
    std::string output;
};

TEST_F(Test386, ReachesTheEndWithTheReferenceArithmetic) {
    QDE_SHARED_PATH(source, "ext/test386/src");
    QDE_SHARED_PATH(reference, "ext/test386/test386-EE-reference.txt");
    const std::vector<uint8_t> image = Assemble(source);
    ASSERT_EQ(image.size(), kImageSize);

    ASSERT_TRUE(map.Allocate(0x200000, 0, 0));
    std::memcpy(map.RamBase() + kImageBase, image.data(), kImageSize);
    map.SetPageAccess(1, kImageBase / MemoryMap::kPageSize, kImageSize / MemoryMap::kPageSize);
    map.MapAlias(&image);
    machine.console = &console;
    machine.stepCount = &steps;
    machine.cpu = &cpu;
    interrupts.SetMachine(&machine);
    ASSERT_TRUE(controller.JoinTo(interrupts));
    ASSERT_TRUE(ports.SetWriteHandler(kPostPort, this, &Test386::PostPort));
    ASSERT_TRUE(ports.SetWriteHandler(kOutputPort, this, &Test386::OutputPort));
    cpu.AttachSubsystems(&machine, nullptr, &map, &ports, &interrupts, nullptr, nullptr, nullptr,
                         nullptr);
    cpu.name.Assign("CPU", -1);
    cpu.modelCode = 0x3000;
    int32_t rate = 0;
    ASSERT_TRUE(cpu.Init(&rate));
    map.SetMachine(&machine);
    cpu.PowerOnRegisters();

    // Until POST FFh, or a HLT with interrupts off (a failed test halts with its POST code).
    while (cpu.cycleCount < kCycleLimit && post != 0xFF) {
        cpu.Execute(100000);
        uint8_t op = 0;
        const uint32_t at = cpu.CS.base + cpu.EIP;
        if ((cpu.EFLAGS & Flag::kIF) == 0 && at < map.MemorySize() &&
            (op = map.RamBase()[at]) == 0xF4) {
            break;
        }
    }
    std::ofstream(fs::path(QDE_TEST_OUTPUT_DIR) / "test386" / "output.txt") << output;
    const uint16_t stopSelector = cpu.CS.selector;
    const uint32_t stopEip = cpu.EIP;
    cpu.Done();
    ASSERT_EQ(post, 0xFF) << "test386 stopped at POST " << std::hex << post << " at "
                          << stopSelector << ":" << stopEip;

    // The arithmetic log: the output's lines from the first line of the reference on.
    std::ifstream in(reference);
    const std::vector<std::string> expected =
        Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    std::vector<std::string> got = Lines(output);
    const auto first = std::find(got.begin(), got.end(), expected.front());
    ASSERT_NE(first, got.end()) << "no arithmetic log in the output";
    got.erase(got.begin(), first);
    got.resize(std::min(got.size(), expected.size()));
    size_t differences = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string line = i < got.size() ? got[i] : std::string("(missing)");
        if (line != expected[i] && !IsDeliberate(expected[i], line)) {
            if (++differences <= 20) {
                ADD_FAILURE() << "line " << i + 1 << ": " << line
                              << "\n  expected: " << expected[i];
            }
        }
    }
    EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace emu::test
