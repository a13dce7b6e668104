// SPDX-License-Identifier: GPL-2.0-or-later
// The machinery of the libFuzzer targets, one per reader of outside input. A target file
// tests/fuzz/<name>_fuzz.cpp defines, in an anonymous namespace,
//
//     std::vector<fuzz::Bytes> Seeds();                 // inputs made by our own writers
//     void Run(const uint8_t* data, size_t size);       // one input through the reader
//
// ends with QDE_FUZZ_TARGET(<name>, Seeds, Run), and is registered with the one line
// qde_fuzz_target(<name>) in tests/fuzz/CMakeLists.txt. Every target file is also compiled into
// the test program fuzz_seed_tests of the ordinary build, which runs each target over its seeds
// and over the inputs kept in tests/fuzz/regressions/<name>/.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/state_block.h"
#include "common/stream.h"
#include "emu/core/emu_object.h"
#include "emu/core/event_bus.h"
#include "emu/core/machine.h"
#include "tests/support/machine_start.h"
#include "tests/support/scratch_folder.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

struct Target {
    const char* name = nullptr;
    std::vector<Bytes> (*seeds)() = nullptr;
    void (*run)(const uint8_t* data, size_t size) = nullptr;
};

// The targets of this program, in registration order.
inline std::vector<Target>& Targets() {
    static std::vector<Target> targets;
    return targets;
}

struct Registration {
    explicit Registration(const Target& target) { Targets().push_back(target); }
};

// A growable memory stream to write a seed into. It grows by a share of what it holds, so that
// a snapshot of megabytes is not copied over again for every few kilobytes written; a writer of
// something large may reserve its room at once.
class Writer {
public:
    explicit Writer(int64_t reserve = 0) {
        stream.Create(0, -1);
        if (reserve > 0) {
            stream.Grow(reserve);
        }
    }
    // A copy of what was written (by memcpy, which the sanitizers pass to the C library, where a
    // range copy of megabytes went through their own byte loop).
    Bytes Take() {
        Bytes bytes(static_cast<size_t>(stream.Size()));
        if (!bytes.empty()) {
            std::memcpy(bytes.data(), stream.Data(), bytes.size());
        }
        return bytes;
    }

    common::MemoryStream stream;
};

// The input as a stream of its own (a copy: readers may seek, the fuzzer's buffer stays as it
// is).
class Reader {
public:
    // One byte more than the input, 0: a valid block also for an empty input.
    Reader(const uint8_t* data, size_t size) : bytes_(size + 1, 0) {
        if (size > 0) {
            std::memcpy(bytes_.data(), data, size);
        }
        stream.Attach(bytes_.data(), static_cast<int64_t>(size));
    }

    common::MemoryStream stream;

private:
    Bytes bytes_;
};

// Takes bytes from the front of an input: small numbers that choose what to do, and slices.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    // Up to count bytes.
    std::string Text(size_t count) {
        const size_t n = std::min(count, size_ - std::min(at_, size_));
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }
    std::string Rest() { return Text(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz

#define QDE_FUZZ_TARGET(name, seeds, run) \
    static const fuzz::Registration qde_fuzz_registration_##name({#name, &seeds, &run})

namespace fuzz {

// A finding, or a target's own machine that did not come up (which would hide every finding):
// the process ends where condition does not hold.
inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Starts machine at *rate (which the start may raise) with the bus's names registered, as the
// emulation control starts it, so that its saved states name their events.
using test_support::StartNamed;

// Splits the input at its first byte sep: the text before it and the bytes after it (the whole
// input and nothing when there is no such byte).
inline std::pair<std::string, Bytes> SplitAt(const uint8_t* data, size_t size, uint8_t sep) {
    size_t at = 0;
    while (at < size && data[at] != sep) {
        ++at;
    }
    std::pair<std::string, Bytes> parts{std::string(reinterpret_cast<const char*>(data), at), {}};
    if (at < size) {
        parts.second.assign(data + at + 1, data + size);
    }
    return parts;
}

// The input's last N bytes, the last first, zeros past its start: values that a target takes from
// the end of an input, which a reader stops short of.
template <size_t N>
std::array<uint8_t, N> Tail(const uint8_t* data, size_t size) {
    std::array<uint8_t, N> tail{};
    for (size_t i = 0; i < N && i < size; ++i) {
        tail[i] = data[size - 1 - i];
    }
    return tail;
}

// A folder of this process, removed at exit: in scratch/ beside the kept folders, inside the
// build folder, where a run that crashes (as a fuzz run that finds a fault does) leaves it. A
// folder that cannot be made ends the run at once with its name.
inline const std::filesystem::path& TempFolder() {
    struct Folder {
        Folder() {
            try {
                path = test_support::MakeFreshFolder(
                    "qde-fuzz", std::filesystem::path(QDE_FUZZ_KEPT_DIR).parent_path() / "scratch");
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "%s\n", failure.what());
                std::abort();
            }
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// The folder QDE_FUZZ_KEPT_DIR/<target>/ of the files that a target keeps from run to run (its
// images, a booted snapshot), made on first use. Saved states name an image by its path, so the
// run that writes the seeds and the runs that read them must agree on it: a fixed folder, in the
// build folder, which every build has of its own.
inline std::filesystem::path KeptFolder(const char* target) {
    const std::filesystem::path folder = std::filesystem::path(QDE_FUZZ_KEPT_DIR) / target;
    std::filesystem::create_directories(folder);
    return folder;
}

// A name beside path that only this process writes: a kept file is made under it and then
// renamed over path (PutInPlace).
inline std::filesystem::path NameBeside(const std::filesystem::path& path) {
    return path.string() + ".part-" + std::to_string(getpid());
}

// Renames the file made under NameBeside(path) over path. The seed test of a whole-machine
// target and the tests that look at its board run at once over the same kept folder: a rename
// replaces the file whole, so that a process that opened the old one keeps reading it and one
// that opens it later reads the new one, never one cut short by a copy or write in progress.
inline bool PutInPlace(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::rename(NameBeside(path), path, error);
    if (error) {
        std::filesystem::remove(NameBeside(path), error);
        return false;
    }
    return true;
}

// Copies a file over to, which a later run may copy over again: the copy of a read-only file
// is made writable by its owner, and replaces to whole (PutInPlace).
inline bool CopyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    const std::filesystem::path part = NameBeside(to);
    if (!std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing,
                                    error)) {
        std::filesystem::remove(part, error);
        return false;
    }
    std::filesystem::permissions(part, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
    return PutInPlace(to);
}

inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Makes the folder name below the temporary folder (with the folder made in it) the folder of the
// program "qde", "appdata" beside it the host's data folder; the program's folder.
inline std::filesystem::path MakeProgramFolder(const char* name, const char* made = "") {
    const std::filesystem::path program = TempFolder() / name;
    std::filesystem::create_directories(program / made);
    common::Folders::OverrideHostPaths((program / "qde").string().c_str(),
                                       (TempFolder() / "appdata").string().c_str());
    common::Folders::Init();
    return program;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The state targets' two ends. A seed is what a record's writer gives, after the head bytes with
// which a target chooses what to load it into: the object block of an emulated object
// (SaveObject), a record of its own (SaveState) or any other writer (Written). The input is read
// the same way; a target that went through it saves the record again.
template <typename Write>
Bytes Written(Write&& write, std::initializer_list<uint8_t> head = {}) {
    Writer writer;
    for (uint8_t byte : head) {
        writer.stream.Write(&byte, 1);
    }
    common::StateBlock block(&writer.stream);
    write(block);
    return writer.Take();
}

inline Bytes SaveObject(emu::EmuObject& object, std::initializer_list<uint8_t> head = {}) {
    return Written([&](common::StateBlock& block) { object.SaveObject(block); }, head);
}

template <typename Record>
Bytes SaveState(Record& record) {
    return Written([&](common::StateBlock& block) { record.SaveState(block); });
}

// The seed of a fresh board's device (Board::*device), the state it starts in. The board must
// start: a seed of a device that never ran would hide every finding.
template <typename Board, typename Device>
Bytes FreshSeed(Device* Board::*device) {
    Board fresh;
    Check(fresh.started);
    return SaveObject(*(fresh.*device));
}

// The input as a block to read; false when the reader refuses it.
template <typename Read>
bool ReadWith(const uint8_t* data, size_t size, Read&& read) {
    Reader input(data, size);
    common::StateBlock block(&input.stream);
    common::NarrowString context;
    return read(block, context);
}

inline bool LoadObject(emu::EmuObject& object, const uint8_t* data, size_t size) {
    return ReadWith(data, size, [&](common::StateBlock& block, common::NarrowString& context) {
        return object.LoadObject(block, context);
    });
}

template <typename Record>
bool LoadState(Record& record, const uint8_t* data, size_t size) {
    return ReadWith(data, size, [&](common::StateBlock& block, common::NarrowString& context) {
        return record.LoadState(block, context);
    });
}

// One input of a state target: loaded into the device (Board::*device) of a board of its own,
// which drive(board) then works through its ports, lines and time before the device saves its
// block again. Nothing is driven where the board did not start or the device refused the input.
template <typename Board, typename Device, typename Drive>
void RunLoaded(const uint8_t* data, size_t size, Device* Board::*device, Drive&& drive) {
    Board board;
    if (!board.started || !LoadObject(*(board.*device), data, size)) {
        return;
    }
    drive(board);
    SaveObject(*(board.*device));
}

}  // namespace fuzz
