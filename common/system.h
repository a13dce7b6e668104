// SPDX-License-Identifier: GPL-2.0-or-later
// Host services: clock, sleep, memory blocks, page allocation, file and system queries, and two
// small computations (next power of two, SHA-1). Stateless wrappers over the C and POSIX runtime,
// callable from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace common {

class NarrowString;
class StringBase;

// Does nothing; kept as the first call of the application object. Always true.
bool PlatformInit();

namespace Clock {
// Counts per second of Counter: the monotonic clock in nanoseconds, so 1,000,000,000.
bool Frequency(uint64_t* out);
// The monotonic clock in nanoseconds.
bool Counter(uint64_t* out);
}  // namespace Clock

// Suspends the calling thread for ms milliseconds; 0 gives up the time slice.
void SleepMs(uint32_t ms);

void* ZeroMemoryBlock(void* p, uint32_t n);
// The count comes before the value.
void* FillMemoryBlock(void* p, uint32_t n, uint8_t value);
// The blocks must not overlap; nothing is done when dst equals src.
void* CopyMemoryBlock(void* dst, const void* src, uint32_t n);

// Reads up to count bytes from the start of the file; 0 when nothing could be read.
uint64_t ReadFileBytes(const char* path, void* buffer, uint64_t count);
// Size of the file, 0 when it does not open; all ones when its position cannot be read.
uint64_t FileSize(const char* path);
// 64-bit position of the stream, all ones when it cannot be read.
uint64_t FileTell64(std::FILE* stream);

// Why a path did not open as a regular file.
enum class FileRefusal : uint8_t { kNone, kMissing, kDenied, kFolder, kNotRegular, kFailed };
// The reason as a short text for messages ("a folder, not a file"); empty for kNone.
const char* FileRefusalText(FileRefusal why);

// Opens a regular file with a C runtime mode ("rb", "r+b", "wb" or "w+b"). A folder, a FIFO or a
// device node does not count as a file and gives null; so does any other mode. The open never
// waits: the path is opened non-blocking (an open of a FIFO without a writer would wait for one),
// checked, and only a regular file is then emptied ("w") and handed out, blocking as usual. why,
// when given, receives the reason of a refusal (kNone on success).
std::FILE* OpenRegularFile(const char* path, const char* mode, FileRefusal* why = nullptr);
// The host (UTF-8) name of a path held in a string of either kind: 8-bit text byte for byte,
// 16-bit text converted from UTF-16.
std::string HostFileName(const StringBase& name);

uint32_t ProcessorCount();
// 2 on this host (a modern, NT-class platform; 1 would be the Windows 9x family). Cached.
uint32_t OsPlatform();
// The kernel release's major and minor numbers; false (outputs untouched) when unknown.
bool OsVersion(uint32_t* major, uint32_t* minor);
// The major version from OsVersion, or 0xFFFFFFFF when unknown.
uint32_t OsMajorVersion();

namespace BuildInfo {
// Replaces out with the build description: "Unicode, x86-64, GCC 12.2.0".
void Text(NarrowString& out);
}  // namespace BuildInfo

// Size of the primary screen in pixels. Until a window layer can ask the display this is a fixed
// default of 1024 by 768.
bool ScreenSize(int* width, int* height);

// Smallest power of two at least n; 0 for 0 and for every n above 80000000h.
uint32_t NextPowerOfTwo(uint32_t n);

// SHA-1 of length bytes at data; the five chaining words, the digest being them in order, each
// most significant byte first.
void Sha1Digest(const void* data, uint32_t length, uint32_t* h0, uint32_t* h1, uint32_t* h2,
                uint32_t* h3, uint32_t* h4);

// Total and available physical memory in MiB; 0xFFFFFFFF in both when the query fails.
void MemoryStatusMb(uint32_t* total, uint32_t* available);

// Fresh zero-filled pages, or null for a size of 0, a negative size or a refusal of the host.
void* AllocPages(uint64_t size, bool executable);
// Releases pages from AllocPages; size is the size they were allocated with.
void FreePages(void* p, uint64_t size);

}  // namespace common
