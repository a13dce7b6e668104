// SPDX-License-Identifier: GPL-2.0-or-later
// The processor against the hardware-captured single-step suite (../shared/ext/singlestep-8086:
// one instruction per test, captured from a real 80C86A), on the I8088 and the I8086 model. Each
// test runs on the rig of suite_runner.h and compares the registers, the flags under the
// opcode's mask of undefined flags (metadata.json), the listed RAM bytes and every other byte of
// RAM (which must stay 0); bus cycles and the queue are ignored.
//
// One test case per opcode file and model. The forms where this design deliberately differs
// from the silicon are the rows of suite_differences.cpp, each excusing only its own difference;
// a mismatch elsewhere is a fault. Each case leaves its totals (passed, excused by row, failed)
// in the test output folder, and HardwareSuiteTotals adds them up per model (running any file
// whose totals this build has not left yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emu/cpu/x86_cpu_8086.h"
#include "emu/cpu/x86_ops.h"
#include "suite_differences.h"
#include "suite_reader.h"
#include "suite_runner.h"
#include "support/shared_material.h"

namespace emu {
namespace {

using suite::MooTest;

constexpr const char* kSuiteFolder = "ext/singlestep-8086";
const std::string kSuiteDir = (test_support::SharedDir() / kSuiteFolder).string();
// Failures shown per file; the rest are counted.
constexpr int kFailuresShown = 10;

const char* ModelName(int32_t model) {
    return model == X86Cpu8086::kModelI8088 ? "I8088" : "I8086";
}

// The opcode (or group case) of a file still refuses itself as not built: the file waits for
// its instructions. Files that are listed differences as a whole always run.
bool NotBuiltYet(const std::string& file) {
    const uint32_t op = static_cast<uint32_t>(std::stoul(file.substr(0, 2), nullptr, 16));
    const x86::OpTables& tables = x86::TablesFor(ModelClass::kI8088);
    if (file.size() == 2) {
        return tables.dispatch[op] == &x86::UnbuiltOpcode;
    }
    static const std::map<uint32_t, uint32_t> kGroupBases = {
        {0x80, 0x00}, {0x81, 0x08}, {0x82, 0x10}, {0x83, 0x18}, {0xD0, 0x20},
        {0xD1, 0x28}, {0xD2, 0xA0}, {0xD3, 0xA8}, {0xC0, 0xB0}, {0xC1, 0xB8},
        {0xF6, 0x30}, {0xF7, 0x38}, {0xFE, 0x50}, {0xFF, 0x48}};
    const auto base = kGroupBases.find(op);
    return base == kGroupBases.end() ||
           tables.group[base->second + static_cast<uint32_t>(file[3] - '0')] == nullptr;
}

// The files whose flags "undefined" for the suite are compared all the same, as the model does
// what the silicon does there and 8086 programs may read those values: AAA and AAS set OF, SF,
// ZF and PF from their adjustment of AL; the shifts set AF as the silicon does (SHL from bit 3
// of its last step, the others clear it) and, by CL, OF too, as the rotates by CL do, for every
// count (SETMO and SETMOC included); AAM clears CF, AF and OF; MUL sets SF, ZF and PF from the
// high half of the product and clears AF (a NEC part keeps ZF, which programs test for).
bool AllFlagsCompared(const std::string& file) {
    static const char* const kFiles[] = {
        "37",   "3F",   "D0.4", "D0.5", "D0.6", "D0.7", "D1.4", "D1.5", "D1.6", "D1.7",
        "D2.0", "D2.1", "D2.2", "D2.3", "D2.4", "D2.5", "D2.6", "D2.7", "D3.0", "D3.1",
        "D3.2", "D3.3", "D3.4", "D3.5", "D3.6", "D3.7", "D4",   "F6.4", "F7.4"};
    return std::find(std::begin(kFiles), std::end(kFiles), file) != std::end(kFiles);
}

// ---- The totals of one file ----

struct FileTotals {
    int tests = 0;
    int passed = 0;
    int failed = 0;
    bool notBuilt = false;
    // Excused tests by row index (suite::Differences()).
    std::map<size_t, int> excused;
    // The first failures, described.
    std::vector<std::string> failures;
};

std::filesystem::path TotalsPath(int32_t model, const std::string& file) {
    return std::filesystem::path(QDE_TEST_OUTPUT_DIR) / "hardware_suite" /
           (std::string(ModelName(model)) + "_" + file + ".txt");
}

// Runs the tests of a file on a fresh rig, searching the RAM after each for stray writes (scan)
// or not; answers whether a stray write showed.
bool RunTests(int32_t model, const std::string& file, const std::vector<MooTest>& tests,
              uint16_t flagsMask, bool scan, FileTotals* totals) {
    const std::vector<suite::Difference>& rows = suite::Differences();
    suite::Runner runner(model);
    for (size_t index = 0; index < tests.size(); ++index) {
        const MooTest& t = tests[index];
        const suite::Observed o = runner.Run(t, scan);
        ++totals->tests;
        if (suite::RegisterMismatch(t, o, false, flagsMask) == 0 &&
            suite::RamMismatch(t, o, false).empty()) {
            ++totals->passed;
            continue;
        }
        const suite::Difference* d = suite::FindDifference(file, t);
        if (d != nullptr && suite::Excused(*d, t, o, flagsMask)) {
            ++totals->excused[static_cast<size_t>(d - rows.data())];
            continue;
        }
        if (++totals->failed <= kFailuresShown) {
            std::ostringstream out;
            out << file << " #" << index << " \"" << t.name << "\" bytes "
                << suite::HexBytes(t.bytes) << " from" << suite::InitialRegisters(t) << ":"
                << suite::DescribeMismatch(t, o, flagsMask);
            if (d != nullptr) {
                out << " (beyond the listed difference: " << d->reason << ")";
            }
            totals->failures.push_back(out.str());
        }
    }
    return runner.StraySeen();
}

// Runs every test of the file; false with a message when its material cannot be read. A file
// where some test wrote astray runs again with the RAM searched after each test, which names
// the tests.
bool RunFile(int32_t model, const std::string& file, FileTotals* totals, std::string* error) {
    *totals = FileTotals{};
    if (NotBuiltYet(file) && !suite::WholeFileDifference(file)) {
        totals->notBuilt = true;
        return true;
    }
    const std::unique_ptr<suite::Metadata> metadata =
        suite::Metadata::Load(kSuiteDir + "/metadata.json", error);
    std::vector<MooTest> tests;
    if (metadata == nullptr ||
        !suite::ReadMooFile(kSuiteDir + "/v1_binary/" + file + ".MOO.gz", &tests, error)) {
        return false;
    }
    const uint16_t flagsMask = AllFlagsCompared(file) ? 0xFFFF : metadata->FlagsMask(file);
    if (RunTests(model, file, tests, flagsMask, false, totals)) {
        *totals = FileTotals{};
        RunTests(model, file, tests, flagsMask, true, totals);
    }
    return true;
}

// The totals as the summary reads them back: "tests N", "passed N", "failed N", "notbuilt N",
// then "row INDEX N" per row that excused tests.
void WriteTotals(int32_t model, const std::string& file, const FileTotals& totals) {
    const std::filesystem::path path = TotalsPath(model, file);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // Written aside and renamed, so that a reader never sees half a file.
    const std::filesystem::path part = path.string() + ".part";
    {
        std::ofstream out(part);
        out << "tests " << totals.tests << "\npassed " << totals.passed << "\nfailed "
            << totals.failed << "\nnotbuilt " << (totals.notBuilt ? 1 : 0) << "\n";
        for (const auto& [row, count] : totals.excused) {
            out << "row " << row << " " << count << "\n";
        }
    }
    std::filesystem::rename(part, path, error);
}

// The totals this build left for the file: false when there are none, or older ones.
bool ReadTotals(int32_t model, const std::string& file, FileTotals* totals) {
    const std::filesystem::path path = TotalsPath(model, file);
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) {
        return false;
    }
    const auto built =
        std::filesystem::last_write_time(std::filesystem::read_symlink("/proc/self/exe"), error);
    if (error || written < built) {
        return false;
    }
    std::ifstream in(path);
    *totals = FileTotals{};
    std::string key;
    int notBuilt = 0;
    while (in >> key) {
        if (key == "tests") {
            in >> totals->tests;
        } else if (key == "passed") {
            in >> totals->passed;
        } else if (key == "failed") {
            in >> totals->failed;
        } else if (key == "notbuilt") {
            in >> notBuilt;
        } else if (key == "row") {
            size_t row = 0;
            int count = 0;
            in >> row >> count;
            if (row < suite::Differences().size()) {
                totals->excused[row] = count;
            }
        } else {
            return false;
        }
    }
    totals->notBuilt = notBuilt != 0;
    return !in.bad() && totals->tests + (totals->notBuilt ? 1 : 0) > 0;
}

// ---- The cases ----

std::vector<std::string> ListFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir + "/v1_binary", error)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".MOO.gz";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            files.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

constexpr int32_t kModels[] = {X86Cpu8086::kModelI8088, X86Cpu8086::kModelI8086};

struct SuiteCase {
    std::string file;  // "00", "D2.0"; empty when the material is absent
    int32_t model = X86Cpu8086::kModelI8088;
};

constexpr const char* kCasePrefix = "HardwareSuite/SingleStep.File/";

// The cases that the test filter names one by one, as CTest runs them from the list the build
// made, whose file is not there now: each runs and reports its missing material, where no case
// would match the filter and the run would pass having checked nothing.
std::vector<SuiteCase> NamedCasesNotListed(const std::vector<std::string>& files) {
    const std::string filter = GTEST_FLAG_GET(filter);
    std::istringstream patterns(filter.substr(0, filter.find('-')));
    std::vector<SuiteCase> named;
    std::string pattern;
    while (std::getline(patterns, pattern, ':')) {
        if (pattern.rfind(kCasePrefix, 0) != 0 || pattern.find_first_of("*?") != std::string::npos) {
            continue;
        }
        const std::string name = pattern.substr(std::string(kCasePrefix).size());
        if (!std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
            })) {
            continue;
        }
        for (int32_t model : kModels) {
            const std::string head = std::string(ModelName(model)) + "_";
            if (name.size() <= head.size() || name.rfind(head, 0) != 0) {
                continue;
            }
            std::string file = name.substr(head.size());
            std::replace(file.begin(), file.end(), '_', '.');
            const bool listed = std::find(files.begin(), files.end(), file) != files.end();
            const bool taken = std::any_of(named.begin(), named.end(), [&](const SuiteCase& c) {
                return c.file == file && c.model == model;
            });
            if (!listed && !taken) {
                named.push_back({file, model});
            }
        }
    }
    return named;
}

std::vector<SuiteCase> ListCases() {
    const std::vector<std::string> files = ListFiles();
    std::vector<SuiteCase> cases;
    if (files.empty()) {
        cases.push_back({"", X86Cpu8086::kModelI8088});
    }
    for (int32_t model : kModels) {
        for (const std::string& file : files) {
            cases.push_back({file, model});
        }
    }
    for (const SuiteCase& c : NamedCasesNotListed(files)) {
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const SuiteCase& c, std::ostream* out) {
    *out << ModelName(c.model) << " " << c.file;
}

// Absent material: a skip naming it, or a failure under CI. True when absent.
bool MaterialAbsent() {
    if (!ListFiles().empty()) {
        return false;
    }
    const std::string missing =
        test_support::MissingSharedMessage(std::string(kSuiteFolder) + "/v1_binary");
    if (test_support::RunningUnderCi()) {
        ADD_FAILURE() << missing;
    } else {
        std::cout << "[  SKIPPED ] " << missing << "\n";
    }
    return true;
}

class SingleStep : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SingleStep, File) {
    const SuiteCase& param = GetParam();
    // The case's material: none listed, or its opcode file or the flag masks gone since the
    // build listed the cases.
    std::string missing;
    if (param.file.empty()) {
        missing = test_support::MissingSharedMessage(std::string(kSuiteFolder) + "/v1_binary");
    } else {
        for (const std::string& relative :
             {std::string(kSuiteFolder) + "/metadata.json",
              std::string(kSuiteFolder) + "/v1_binary/" + param.file + ".MOO.gz"}) {
            if (missing.empty() && test_support::SharedPath(relative).empty()) {
                missing = test_support::MissingSharedMessage(relative);
            }
        }
    }
    if (!missing.empty()) {
        if (test_support::RunningUnderCi()) {
            FAIL() << missing;
        }
        GTEST_SKIP() << missing;
    }
    FileTotals totals;
    std::string error;
    ASSERT_TRUE(RunFile(param.model, param.file, &totals, &error)) << error;
    WriteTotals(param.model, param.file, totals);
    if (totals.notBuilt) {
        const std::string message = "The instructions of " + param.file + " are not built yet";
        if (test_support::RunningUnderCi()) {
            FAIL() << message;
        }
        GTEST_SKIP() << message;
    }
    for (const std::string& failure : totals.failures) {
        ADD_FAILURE() << failure;
    }
    std::cout << "[suite] " << ModelName(param.model) << " " << param.file << ": " << totals.passed
              << " passed, " << (totals.tests - totals.passed - totals.failed) << " excused, "
              << totals.failed << " failed of " << totals.tests << "\n";
    for (const auto& [row, count] : totals.excused) {
        std::cout << "        " << count << " x " << suite::Differences()[row].reason << "\n";
    }
    EXPECT_EQ(totals.failed, 0);
}

std::string CaseName(const ::testing::TestParamInfo<SuiteCase>& info) {
    if (info.param.file.empty()) {
        return "Absent";
    }
    std::string name = std::string(ModelName(info.param.model)) + "_" + info.param.file;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(HardwareSuite, SingleStep, ::testing::ValuesIn(ListCases()), CaseName);

// The totals per model: passed, excused per row, failed, and the files not built yet. Each
// file's totals come from its own case where this build left them, else from a run here.
TEST(HardwareSuiteTotals, PerModel) {
    if (MaterialAbsent()) {
        return;
    }
    const std::vector<std::string> files = ListFiles();
    const std::vector<suite::Difference>& rows = suite::Differences();
    for (int32_t model : kModels) {
        int tests = 0;
        int passed = 0;
        int failed = 0;
        std::vector<std::string> notBuilt;
        std::vector<std::string> failing;
        std::vector<int> excused(rows.size(), 0);
        for (const std::string& file : files) {
            FileTotals totals;
            if (!ReadTotals(model, file, &totals)) {
                std::string error;
                ASSERT_TRUE(RunFile(model, file, &totals, &error)) << error;
                WriteTotals(model, file, totals);
            }
            if (totals.notBuilt) {
                notBuilt.push_back(file);
            }
            tests += totals.tests;
            passed += totals.passed;
            failed += totals.failed;
            if (totals.failed != 0) {
                failing.push_back(file);
            }
            for (const auto& [row, count] : totals.excused) {
                excused[row] += count;
            }
        }
        int excusedTotal = 0;
        for (int count : excused) {
            excusedTotal += count;
        }
        std::cout << "[suite] " << ModelName(model) << ": " << passed << " passed, " << excusedTotal
                  << " excused, " << failed << " failed of " << tests << " in "
                  << files.size() - notBuilt.size() << " files\n";
        for (size_t row = 0; row < rows.size(); ++row) {
            std::cout << "        " << excused[row] << " x " << rows[row].reason << "\n";
        }
        for (const std::string& file : notBuilt) {
            std::cout << "        not built: " << file << "\n";
        }
        for (const std::string& file : failing) {
            ADD_FAILURE() << ModelName(model) << " " << file << " has failing tests";
        }
        EXPECT_EQ(failed, 0);
        if (test_support::RunningUnderCi()) {
            EXPECT_TRUE(notBuilt.empty()) << notBuilt.size() << " files not built";
        }
    }
}

}  // namespace
}  // namespace emu
