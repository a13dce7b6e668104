// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/strings.h"

namespace common {

namespace {

// Gives the rest of the program its host services on Linux: time, raw memory, opening and reading
// files, machine facts, SHA-1 and page allocation. Most functions stand alone and report failure
// through a return value, be it false, null, zero or all ones. File access is layered:
// ReadFileBytes and FileSize both go through OpenRegularFile, which hands out a stream only after
// checking what the path leads to. HostFileName turns the program's 8-bit or 16-bit strings into
// the byte paths such calls take. The one piece of shared mutable state is the cached platform
// number.
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;

// Zero means that OsPlatform has not been asked yet, so zero cannot be used as an answer.
std::atomic<uint32_t> g_osPlatform{0};

}  // namespace

bool PlatformInit() {
    return true;
}

namespace Clock {

// Ticks per second of Counter, which counts nanoseconds; the two must change together, since
// elapsed seconds are a Counter difference divided by this.
bool Frequency(uint64_t* out) {
    *out = 1000000000u;
    return true;
}

bool Counter(uint64_t* out) {
    timespec ts{};
    // The monotonic clock does not jump when the wall clock is set, so differences of two readings
    // stay meaningful; the starting point is arbitrary.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *out = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

}  // namespace Clock

// Zero gives up the processor for one turn without a timed wait. Otherwise the whole time is
// slept, even when signals arrive.
void SleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500,000,000 ns.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
        // A signal handler ended the sleep early; going on with the remainder keeps the total from
        // starting over at each signal.
        req = rem;
    }
}

void* ZeroMemoryBlock(void* p, uint32_t n) {
    // With n at 0 the pointer is not touched, so it may be null then.
    if (n != 0) {
        std::memset(p, 0, n);
    }
    return p;
}

void* FillMemoryBlock(void* p, uint32_t n, uint8_t value) {
    if (n != 0) {
        std::memset(p, value, n);
    }
    return p;
}

void* CopyMemoryBlock(void* dst, const void* src, uint32_t n) {
    // memcpy needs separate ranges. Identical pointers are skipped here, but partly overlapping
    // blocks are not handled and must not be passed.
    if (dst != src && n != 0) {
        std::memcpy(dst, src, n);
    }
    return dst;
}

const char* FileRefusalText(FileRefusal why) {
    switch (why) {
        case FileRefusal::kNone:
            return "";
        case FileRefusal::kMissing:
            return "no such file";
        case FileRefusal::kDenied:
            return "access denied";
        case FileRefusal::kFolder:
            return "a folder, not a file";
        case FileRefusal::kNotRegular:
            return "not a regular file";
        case FileRefusal::kFailed:
            break;
    }
    return "cannot be opened";
}

// Opens path only if it is a regular file, and returns null with the cause in why otherwise; why
// may be null. The order matters: the file is opened, examined through its descriptor, and only
// then emptied, so a refused file keeps its contents. The caller closes the stream.
std::FILE* OpenRegularFile(const char* path, const char* mode, FileRefusal* why) {
    FileRefusal unused = FileRefusal::kNone;
    FileRefusal& reason = why != nullptr ? *why : unused;
    // Stands for every early return below that sets no closer reason, including a null argument
    // and an unknown mode; success replaces it at the very end.
    reason = FileRefusal::kFailed;
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    const std::string kind(mode);
    int flags = 0;
    bool empty = false;
    if (kind == "rb" || kind == "r") {
        flags = O_RDONLY;
    } else if (kind == "r+b" || kind == "rb+" || kind == "r+") {
        flags = O_RDWR;
    } else if (kind == "w+b" || kind == "wb+" || kind == "w+") {
        flags = O_RDWR | O_CREAT;
        // Emptying is only noted here instead of passing O_TRUNC, which would wipe the file before
        // the checks below have run.
        empty = true;
    } else if (kind == "wb" || kind == "w") {
        flags = O_WRONLY | O_CREAT;
        empty = true;
    } else {
        // Append modes end up here too and are refused with kFailed.
        return nullptr;
    }
    // A file that this open makes may be written by its maker whatever write bits the file
    // mask leaves it: it is made apart (O_EXCL), so the check below knows it for new.
    const int always = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a partner at the other end. O_CREAT is
    // held back so that an existing file is told apart from one made by this call.
    int fd = open(path, (flags & ~O_CREAT) | always);
    bool made = false;
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
        fd = open(path, flags | O_EXCL | always, 0666);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            // A link to a file not made yet, or a file another program made meanwhile.
            fd = open(path, flags | always, 0666);
        }
    }
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            // ENOTDIR means that a part of the path before the last is no folder, so the named
            // file cannot exist either.
            case ENOTDIR:
                reason = FileRefusal::kMissing;
                break;
            case EACCES:
            case EPERM:
            case EROFS:
                reason = FileRefusal::kDenied;
                break;
            case EISDIR:
                reason = FileRefusal::kFolder;
                break;
            case ENXIO:  // a FIFO without a reader, a device without its hardware
            case ENODEV:
                reason = FileRefusal::kNotRegular;
                break;
            default:
                break;
        }
        return nullptr;
    }
    struct stat info {};
    // Asking the descriptor rather than the path makes sure that the file examined is the very one
    // opened.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // If fstat failed, info is still all zero: neither branch applies and the reason stays
        // kFailed.
        if (S_ISDIR(info.st_mode)) {
            reason = FileRefusal::kFolder;
        } else if (info.st_mode != 0) {
            reason = FileRefusal::kNotRegular;
        }
        close(fd);
        return nullptr;
    }
    // A file nobody may write is kept as it is even where the host would let this process
    // write it (as root): a disk image marked read-only is a write-protected diskette.
    if (!made && (flags & O_ACCMODE) != O_RDONLY &&
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        reason = FileRefusal::kDenied;
        close(fd);
        return nullptr;
    }
    // Reads and writes of a regular file wait for the disk as usual.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1 ||
        (empty && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    // fdopen does not truncate, even for the "w" modes, so the ftruncate above is what empties the
    // file. From here on the stream owns fd and fclose closes it.
    std::FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    reason = FileRefusal::kNone;
    return file;
}

// Builds the byte path for the host. 8-bit names pass through unchanged; 16-bit names become
// UTF-8, with surrogate pairs joined first.
std::string HostFileName(const StringBase& name) {
    if (name.CharSize() == 1) {
        return std::string(name.CStr());
    }
    std::string out;
    const char16_t* text = name.WStr();
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        // Reading text[i + 1] is within bounds, as text[i] is not the terminator; at the end of
        // the text it yields 0, which fails the range test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83Dh DE00h gives 10000h + (3Dh << 10) + 200h = 1F600h, written below as the four
            // bytes F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // A lone DC80h-DCFFh stands for a host byte that was not valid UTF-8 and goes back as
        // that byte; any other lone surrogate is kept as its own three-byte sequence so that
        // distinct names stay distinct.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            // Must come before the three-byte branch, which would take these values too. DCE9h,
            // for example, goes out as the single byte E9h.
            out += static_cast<char>(c - 0xDC00);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Returns the number of bytes read from the start of the file. It is less than count when the file
// is shorter, and 0 when it cannot be opened.
uint64_t ReadFileBytes(const char* path, void* buffer, uint64_t count) {
    if (path == nullptr || buffer == nullptr || count == 0) {
        return 0;
    }
    std::FILE* file = OpenRegularFile(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    const uint64_t done = std::fread(buffer, 1, count, file);
    std::fclose(file);
    return done;
}

// Zero stands both for an empty file and for one that cannot be opened. If the position cannot be
// told, the all-ones value of FileTell64 comes through.
uint64_t FileSize(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    std::FILE* file = OpenRegularFile(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    uint64_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        size = FileTell64(file);
    }
    std::fclose(file);
    return size;
}

uint64_t FileTell64(std::FILE* stream) {
    const off_t position = ftello(stream);
    return position < 0 ? kAllOnes : static_cast<uint64_t>(position);
}

uint32_t ProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; callers still get at least one processor.
    return count < 1 ? 1u : static_cast<uint32_t>(count);
}

uint32_t OsPlatform() {
    // Relaxed order is enough: threads that race here store the same number, and no other data
    // depends on it.
    const uint32_t cached = g_osPlatform.load(std::memory_order_relaxed);
    if (cached != 0) {
        return cached;
    }
    // Every Linux host answers as the NT family does: menu positions come in the whole message
    // parameter, not in its high word as on Windows 9x.
    g_osPlatform.store(2, std::memory_order_relaxed);
    return 2;
}

bool OsVersion(uint32_t* major, uint32_t* minor) {
    utsname names{};
    if (uname(&names) != 0) {
        return false;
    }
    unsigned first = 0;
    unsigned second = 0;
    // Only the two leading numbers of the kernel release are read; whatever follows the second is
    // ignored. The outputs are left untouched unless both were found.
    if (std::sscanf(names.release, "%u.%u", &first, &second) != 2) {
        return false;
    }
    *major = first;
    *minor = second;
    return true;
}

uint32_t OsMajorVersion() {
    uint32_t major = 0;
    uint32_t minor = 0;
    // All ones marks a version that could not be read, so a plain "at least" comparison passes in
    // that case.
    return OsVersion(&major, &minor) ? major : 0xFFFFFFFFu;
}

namespace BuildInfo {

void Text(NarrowString& out) {
    out.Assign("Unicode", -1);
    out.Append(", x86-64");
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
    // GCC.
    const char* tool = "Clang";
    const int32_t major = __clang_major__;
    const int32_t minor = __clang_minor__;
    const int32_t patch = __clang_patchlevel__;
#elif defined(__GNUC__)
    const char* tool = "GCC";
    const int32_t major = __GNUC__;
    const int32_t minor = __GNUC_MINOR__;
    const int32_t patch = __GNUC_PATCHLEVEL__;
#else
    const char* tool = "C++";
    const int32_t major = 0;
    const int32_t minor = 0;
    const int32_t patch = 0;
#endif
    // In this formatter "l" means 32 bits, which is why the int32_t values match "%ld" here
    // although long is 64 bits wide on this host.
    out.AppendFormat(", %s %.0ld", tool, major);
    out.AppendFormat(".%.1ld", minor);
    out.AppendFormat(".%.1ld", patch);
}

}  // namespace BuildInfo

bool ScreenSize(int* width, int* height) {
    *width = kDefaultScreenWidth;
    *height = kDefaultScreenHeight;
    return true;
}

// Rounds up to a power of two and keeps n if it is one already. Zero, and anything above
// 80000000h, wraps round to 0.
uint32_t NextPowerOfTwo(uint32_t n) {
    // Subtracting first is what keeps exact powers: 64 becomes 63 and returns to 64. The shifts
    // then copy the top bit into every lower one, so 5 goes 4, 7 and finally 8.
    uint32_t m = n - 1;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    return m + 1;
}

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    // n must lie in 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

// Mixes one 64-byte block into the running state h, so blocks must be fed in message order.
void Sha1Block(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        // Words are assembled from single bytes as big-endian, which also lets block have any
        // alignment.
        w[t] = (uint32_t{block[t * 4]} << 24) | (uint32_t{block[t * 4 + 1]} << 16) |
               (uint32_t{block[t * 4 + 2]} << 8) | uint32_t{block[t * 4 + 3]};
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    // The round result is added to the old state, not stored over it; this chains each block to
    // those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void Sha1Digest(const void* data, uint32_t length, uint32_t* h0, uint32_t* h1, uint32_t* h2,
                uint32_t* h3, uint32_t* h4) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t whole = length / 64 * 64;
    for (uint32_t offset = 0; offset < whole; offset += 64) {
        Sha1Block(h, bytes + offset);
    }
    // The tail, the 80h marker and the 64-bit big-endian bit count fill one or two more blocks.
    uint8_t tail[128] = {};
    const uint32_t rest = length - whole;
    if (rest != 0) {
        std::memcpy(tail, bytes + whole, rest);
    }
    tail[rest] = 0x80;
    // The marker and the count need 9 bytes, so up to 55 remaining bytes fit one block (55 + 9 =
    // 64), while 56 need a second.
    const uint32_t tailSize = rest < 56 ? 64 : 128;
    // Widened before multiplying, as the bit count of 512 MB or more does not fit 32 bits.
    const uint64_t bits = uint64_t{length} * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (i * 8));
    }
    Sha1Block(h, tail);
    if (tailSize == 128) {
        Sha1Block(h, tail + 64);
    }
    *h0 = h[0];
    *h1 = h[1];
    *h2 = h[2];
    *h3 = h[3];
    *h4 = h[4];
}

void MemoryStatusMb(uint32_t* total, uint32_t* available) {
    *total = 0xFFFFFFFFu;
    *available = 0xFFFFFFFFu;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return;
    }
    // The kernel counts memory in units of mem_unit bytes; a unit of 0 is taken as one byte. The
    // shift by 20 turns bytes into whole megabytes, rounded down.
    const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    *total = static_cast<uint32_t>((uint64_t{info.totalram} * unit) >> 20);
    *available =
        static_cast<uint32_t>(((uint64_t{info.freeram} + uint64_t{info.bufferram}) * unit) >> 20);
}

// Returns zero-filled pages private to this process, or null. The signed test refuses 0 and sizes
// of 2^63 or more. Release them with FreePages and the same size, because the size is not recorded
// here.
void* AllocPages(uint64_t size, bool executable) {
    if (static_cast<int64_t>(size) <= 0) {
        return nullptr;
    }
    const int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void* p = mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void FreePages(void* p, uint64_t size) {
    if (p == nullptr || static_cast<int64_t>(size) <= 0) {
        return;
    }
    munmap(p, size);
}

}  // namespace common
