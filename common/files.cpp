// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "common/system.h"

namespace common {

namespace Folders {

// Works out where the program and its user data live, and offers path, file and folder-listing
// helpers on UTF-16 paths. Host names come in through FromHost and go back to bytes through
// HostFileName, so a name that is not UTF-8 survives the round trip. The folder strings below are
// shared state: they stay empty until Init has filled them under a mutex, and OverrideHostPaths
// makes the next Init fill them afresh. CopyToFreeName and Replace sync what they make, contents
// before names. DirListing holds the names of one folder and reaches them through order arrays, so
// filtering leaves the names themselves in place.
PathString ProgramFolder;
PathString ProgramName;
PathString ProgramExtension;
// Ends in Separator whenever it is not empty, so that names can be appended to it directly.
PathString AppDataRoot;
// Either AppDataRoot or ProgramFolder, as InitValues decides from where the program is installed.
PathString DataRoot;
PathString Separator;

}  // namespace Folders

namespace {

// Set with release order after the strings are written and read with acquire order, so a thread
// that sees true also sees the finished strings.
std::atomic<bool> g_initialised{false};
// Guards the two overrides and the filling of the folder strings in Init.
std::mutex g_initMutex;
// No value means that the host is asked. A value that is present but empty is used as it is, and
// makes InitValues stop early.
std::optional<std::string> g_programPathOverride;
std::optional<std::string> g_appDataRootOverride;

// Decodes UTF-8 into UTF-16. A byte outside a valid sequence (a Latin-1 name from an old archive
// or a FAT volume) becomes the lone unit DC00h + byte, which HostFileName turns back into that
// byte; valid UTF-8 never decodes to a lone surrogate, so the escape cannot meet a real name.
std::u16string DecodeHostName(const std::string& bytes) {
    std::u16string out;
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // The cast matters where char is signed: without it, bytes from 80h up would be negative
        // and miss the range tests below.
        const auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
        const uint8_t lead = byte(i);
        uint32_t code = lead;
        size_t length = 1;
        uint32_t minimum = 0;
        // Leads 80h-C1h and F5h-FFh match no branch, keep length 1 and are refused below, as no
        // valid sequence begins with them.
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            minimum = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
            minimum = 0x80;
        }
        // A sequence cut off by the end of the name is invalid: E2h as the last byte needs two
        // more, so it becomes DCE2h.
        bool valid = length == 1 ? lead < 0x80 : i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = byte(i + k);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        // The minimum refuses overlong forms: E0 80 AF gives 2Fh, below 800h, and so turns into
        // three escapes instead of a slash. Refusing coded surrogates keeps the lone units free
        // for the escapes.
        if (valid && length > 1) {
            valid = code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (!valid) {
            out += static_cast<char16_t>(0xDC00 + lead);
            // One byte is skipped, not the whole supposed sequence, so that good characters after
            // a stray byte survive: E9h followed by "a" gives DCE9h and "a".
            ++i;
            continue;
        }
        // Splits the code into a surrogate pair: 1F600h less 10000h is F600h, whose upper bits 3Dh
        // give D83Dh and whose lower ten bits 200h give DE00h.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

PathString FromHost(const std::string& bytes) {
    PathString path;
    path.AssignW(DecodeHostName(bytes).c_str());
    return path;
}

// A start at or past the end, or a count of zero or less, gives an empty path, so callers may ask
// for what follows a final separator without checking first.
PathString Slice(const StringBase& text, int start, int count) {
    PathString out;
    if (start < text.Length() && count > 0) {
        out.AssignAny(*text.Substring(start, count));
    }
    return out;
}

std::string ProgramPathFromHost() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) {
            return {};
        }
        // readlink neither ends the text with a zero nor reports truncation. A result that fills
        // the buffer may have been cut, so it is read again into one twice the size.
        if (static_cast<size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<size_t>(got));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither.
std::string AppDataRootFromHost() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) {
        return std::string(home) + "/.local/share";
    }
    return {};
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Runs from Init with g_initMutex held.
void InitValues() {
    using namespace Folders;
    // Values from an earlier run must go, since OverrideHostPaths can cause a second one and the
    // early return below would leave them standing.
    ProgramFolder.Clear();
    ProgramName.Clear();
    ProgramExtension.Clear();
    AppDataRoot.Clear();
    DataRoot.Clear();
    // Stands when the program path has no separator to copy.
    Separator.Assign("/", -1);

    const std::string program =
        g_programPathOverride ? *g_programPathOverride : ProgramPathFromHost();
    // Without a program path all the folder strings stay empty except Separator, and the data
    // folder functions return the empty ProgramFolder.
    if (program.empty()) {
        return;
    }
    ProgramFolder = FromHost(program);
    const int dot = ProgramFolder.FindLastCharW(u'.', -1);
    const int separator =
        std::max(ProgramFolder.FindLastCharW(u'\\', -1), ProgramFolder.FindLastCharW(u'/', -1));
    // A dot counts only after the last separator: in "/opt/app.d/tool" the dot is at 8 and the
    // separator at 10, so there is no extension.
    if (dot > separator) {
        ProgramExtension = Slice(ProgramFolder, dot + 1, ProgramFolder.Length() - dot - 1);
        ProgramFolder.EraseTail(ProgramFolder.Length() - dot);
    }
    // The extension is already cut off, which leaves this index valid. "/opt/x/tool.bin" was
    // shortened to "/opt/x/tool"; with the separator at 6 the name is "tool" and the folder
    // "/opt/x/", its separator kept.
    if (separator >= 0) {
        Separator = Slice(ProgramFolder, separator, 1);
        ProgramName = Slice(ProgramFolder, separator + 1, ProgramFolder.Length() - separator - 1);
        ProgramFolder.EraseTail(ProgramFolder.Length() - separator - 1);
    }

    AppDataRoot = FromHost(g_appDataRootOverride ? *g_appDataRootOverride : AppDataRootFromHost());
    if (!AppDataRoot.IsEmpty() &&
        AppDataRoot.WideCharAt(AppDataRoot.Length() - 1) != Separator.WideCharAt(0)) {
        AppDataRoot.AppendWide(Separator);
    }

    // An installed program (under /usr or /opt) cannot write beside itself.
    const PathString top = Path::Component(ProgramFolder, 1);
    // Component 0 of an absolute path is the empty text before its first slash, so "usr" in
    // "/usr/bin/" is component 1.
    const bool installed = top.CompareC("usr") == 0 || top.CompareC("opt") == 0;
    DataRoot = installed ? AppDataRoot : ProgramFolder;
}

// Makes every missing level of a data folder; user data folders are private (0700).
bool CreateLevels(const PathString& root) {
    if (Path::IsDirectory(root)) {
        return true;
    }
    const std::string host = HostFileName(root);
    // The search starts at 1 to pass over the root slash. Results of mkdir are ignored because
    // levels that exist already make it fail; the check at the end decides.
    for (size_t at = host.find('/', 1); at != std::string::npos; at = host.find('/', at + 1)) {
        mkdir(host.substr(0, at).c_str(), 0700);
    }
    mkdir(host.c_str(), 0700);
    return Path::IsDirectory(root);
}

// Builds root + name + Separator, for instance "/home/u/.local/share/" and "tool" into
// "/home/u/.local/share/tool/". ProgramFolder is the fallback when there is no root, no name, or
// the folder cannot be created.
PathString DataFolderUnder(const PathString& root, bool programRootCounts,
                           const PathString& subfolder, bool create) {
    using namespace Folders;
    // A program that keeps its data beside itself has a DataRoot equal to ProgramFolder; the
    // subfolder is then ignored and nothing is created.
    if (root.IsEmpty() || (programRootCounts && root.CompareWide(ProgramFolder) == 0)) {
        return ProgramFolder;
    }
    const PathString& name = subfolder.IsEmpty() ? ProgramName : subfolder;
    if (name.IsEmpty()) {
        return ProgramFolder;
    }
    PathString path = root;
    path.AppendWide(name);
    path.AppendWide(Separator);
    // The folder holds the user's settings and snapshots: private, as its missing parents.
    if (create && !CreateLevels(path)) {
        return ProgramFolder;
    }
    return path;
}

}  // namespace

namespace Folders {

void Init() {
    if (g_initialised.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> guard(g_initMutex);
    // Another thread may have finished the work while this one waited for the mutex. The mutex
    // already orders the memory, so a relaxed load is enough.
    if (g_initialised.load(std::memory_order_relaxed)) {
        return;
    }
    InitValues();
    g_initialised.store(true, std::memory_order_release);
}

// A null pointer goes back to asking the host for that value.
void OverrideHostPaths(const char* programPath, const char* appDataRoot) {
    std::lock_guard<std::mutex> guard(g_initMutex);
    g_programPathOverride = programPath ? std::optional<std::string>(programPath) : std::nullopt;
    g_appDataRootOverride = appDataRoot ? std::optional<std::string>(appDataRoot) : std::nullopt;
    // The next Init recomputes everything, which also discards a folder or name set by
    // SetProgramFolder.
    g_initialised.store(false, std::memory_order_release);
}

// Nothing is put between base and folder, so base has to bring its own separator: "/a/", "b", "c"
// and "txt" make "/a/b/c.txt".
PathString MakePath(const PathString& base, const PathString& folder, const PathString& name,
                    const PathString& extension) {
    Init();
    PathString path = base;
    if (!folder.IsEmpty()) {
        path.AppendWide(folder);
        path.AppendWide(Separator);
    }
    path.AppendWide(name);
    if (!extension.IsEmpty()) {
        path.Append(".");
        path.AppendWide(extension);
    }
    return path;
}

PathString AppDataFolder(const PathString& subfolder, bool create) {
    Init();
    return DataFolderUnder(DataRoot, true, subfolder, create);
}

// Passes false, so a root equal to the program folder still gets its subfolder here, unlike in
// AppDataFolder.
PathString AppDataRootFolder(const PathString& subfolder, bool create) {
    Init();
    return DataFolderUnder(AppDataRoot, false, subfolder, create);
}

// An empty folder or name leaves the current value alone, except that create requires a folder.
// The name is stored only after the folder has succeeded, so a failure changes neither global.
bool SetProgramFolder(PathString& folder, const PathString& name, bool create) {
    Init();
    if (create && folder.IsEmpty()) {
        return false;
    }
    if (!folder.IsEmpty()) {
        // The separator is added to the caller's own string as well, since folder is passed by
        // reference.
        if (!IsSeparator(folder.WideCharAt(folder.Length() - 1))) {
            folder.AppendWide(Separator);
        }
        // Makes just the last level: the parent has to exist already.
        if (create && !Path::IsDirectory(folder) && !Path::CreateDirectory(folder)) {
            return false;
        }
        ProgramFolder = folder;
    }
    if (!name.IsEmpty()) {
        ProgramName = name;
    }
    return true;
}

}  // namespace Folders

namespace Path {

PathString FileName(const PathString& path) {
    // With no separator both searches give -1, so the slice starts at 0 and the whole path is the
    // name. A path that ends in a separator gives an empty name.
    const int last = std::max(path.FindLastCharW(u'\\', -1), path.FindLastCharW(u'/', -1));
    return Slice(path, last + 1, path.Length() - last - 1);
}

// The result is for display: characters outside the code page become "?", so it cannot be turned
// back into the path.
NarrowString ConsoleText(const PathString& path) {
    // Bytes 80h-FFh of code page 437.
    static constexpr char16_t kUpperHalf[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    const char16_t* text = path.WStr();
    const auto length = static_cast<size_t>(path.Length());
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const char16_t* found = std::find(std::begin(kUpperHalf), std::end(kUpperHalf), c);
        if (found != std::end(kUpperHalf)) {
            // The place in the table plus 80h is the byte: U+00E9 stands at index 2 and becomes
            // 82h.
            out.push_back(static_cast<char>(0x80 + (found - std::begin(kUpperHalf))));
            continue;
        }
        // A character beyond 16 bits is one question mark for its two units.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        }
        out.push_back('?');
    }
    return NarrowString(out.c_str());
}

// Counts from 0 and takes empty components into account: "/usr/bin" has "", "usr" and "bin". An
// index past the last one gives an empty path.
PathString Component(const PathString& path, int index) {
    if (path.IsEmpty() || index < 0) {
        return {};
    }
    int start = 0;
    for (int i = 0;; ++i) {
        const int backslash = path.FindCharW(u'\\', start);
        const int slash = path.FindCharW(u'/', start);
        // The nearer of the two separators ends the component; -1 means that kind does not occur
        // again and must not win the minimum.
        const int end =
            backslash < 0 ? slash : (slash < 0 ? backslash : std::min(backslash, slash));
        if (i == index) {
            return Slice(path, start, (end < 0 ? path.Length() : end) - start);
        }
        if (end < 0) {
            return {};
        }
        start = end + 1;
    }
}

bool IsDirectory(const PathString& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.IsEmpty() && stat(HostFileName(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDirectory(const PathString& path) {
    if (!path.IsEmpty() && mkdir(HostFileName(path).c_str(), 0777) == 0) {
        return true;
    }
    // mkdir also fails when the folder is already there, perhaps made by another process a moment
    // ago; that counts as success.
    return IsDirectory(path);
}

namespace {

// Whether the host has an entry of that name, of whatever kind.
bool EntryExists(const PathString& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing still counts as an entry.
    return !path.IsEmpty() && lstat(HostFileName(path).c_str(), &info) == 0;
}

bool EqualIgnoringCase(const StringBase& a, const StringBase& b) {
    if (a.Length() != b.Length()) {
        return false;
    }
    for (int i = 0; i < a.Length(); ++i) {
        const char16_t x = a.WideCharAt(i);
        const char16_t y = b.WideCharAt(i);
        const auto upper = [](char16_t c) {
            // Only a-z are folded, whatever the locale; accented letters have to match exactly.
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        };
        if (upper(x) != upper(y)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Resolves the path level by level, preferring the exact name and otherwise listing the folder for
// a match: "/Data/GAME.ROM" can find "/data/game.rom". On failure found is left as it was.
bool FindIgnoringCase(const PathString& path, PathString& found) {
    if (path.IsEmpty()) {
        return false;
    }
    if (EntryExists(path)) {
        found = path;
        return true;
    }
    PathString resolved;
    int start = 0;
    if (path.WideCharAt(0) == u'/') {
        resolved.Append("/");
        start = 1;
    }
    while (start < path.Length()) {
        int end = path.FindCharW(u'/', start);
        if (end < 0) {
            end = path.Length();
        }
        const PathString name = Slice(path, start, end - start);
        PathString entry = resolved;
        entry.AppendWide(name);
        // An empty name comes from a doubled slash; it is passed through and the slash kept.
        if (!name.IsEmpty() && !EntryExists(entry)) {
            DirListing listing;
            if (!listing.Read(resolved.IsEmpty() ? PathString("./") : resolved, PathString())) {
                return false;
            }
            PathString best;
            // Entry 0 is ".." when the listing has a parent, and is skipped.
            const uint32_t first = listing.hasParent ? 1u : 0u;
            for (uint32_t i = first; i < first + listing.folderCount + listing.fileCount; ++i) {
                PathString candidate;
                bool isFolder = false;
                if (listing.GetEntry(i, candidate, &isFolder) &&
                    EqualIgnoringCase(candidate, name) &&
                    (best.IsEmpty() || WideStringLess(candidate, best))) {
                    best = candidate;
                }
            }
            if (best.IsEmpty()) {
                return false;
            }
            entry = resolved;
            entry.AppendWide(best);
        }
        resolved = entry;
        // A slash is added only where the path had one, so a trailing slash is kept and none is
        // invented. The listing of the next level relies on it.
        if (end < path.Length()) {
            resolved.Append("/");
        }
        start = end + 1;
    }
    found = resolved;
    return true;
}

bool ToParent(PathString& path) {
    Folders::Init();
    if (Folders::Separator.Length() != 1) {
        return false;
    }
    const char16_t separator = Folders::Separator.WideCharAt(0);
    const int length = path.Length();
    const int last = path.FindLastCharW(separator, -1);
    if (last < 0) {
        return false;
    }
    // Without a trailing separator the last component is dropped: "/a/b" becomes "/a/".
    if (last != length - 1) {
        path.EraseTail(length - 1 - last);
        return true;
    }
    const int previous = path.FindLastCharW(separator, last);
    const PathString tail = Slice(path, previous + 1, last - previous - 1);
    // Cutting "../" off would lead down instead of up, so another step is appended: "../" becomes
    // "../../".
    if (tail.CompareC(".") == 0 || tail.CompareC("..") == 0) {
        path.Append("..");
        path.AppendWide(Folders::Separator);
        return true;
    }
    // In "/a/b/" the separator before the last is at 2, so two characters go and "/a/" remains.
    path.EraseTail(length - 1 - previous);
    return true;
}

}  // namespace Path

namespace File {

bool Exists(const StringBase& path, FileRefusal* why) {
    if (path.IsEmpty()) {
        if (why != nullptr) {
            *why = FileRefusal::kMissing;
        }
        return false;
    }
    // Existence is tested by opening the file, so one that cannot be opened for reading counts as
    // missing; why receives the reason.
    std::FILE* file = OpenRegularFile(HostFileName(path).c_str(), "rb", why);
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

bool Same(const PathString& first, const PathString& second) {
    // Equal texts are the same file even when nothing of that name exists. Otherwise device and
    // inode decide, so two links to one file are the same too.
    if (first.CompareWide(second) == 0) {
        return true;
    }
    struct stat a {};
    struct stat b {};
    return stat(HostFileName(first).c_str(), &a) == 0 &&
           stat(HostFileName(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool Delete(const PathString& path) {
    if (path.IsEmpty() || unlink(HostFileName(path).c_str()) == 0) {
        return true;
    }
    // unlink fails for a file that is already gone, which still counts as deleted.
    return !Exists(path);
}

// The process number keeps two running programs apart: "a.cfg" with ".tmp" in process 1234 gives
// "a.cfg.1234.tmp". It lies in the same folder, as a rename needs both names on one file system.
PathString TemporaryFor(const PathString& path, const char* suffix) {
    char process[24];
    std::snprintf(process, sizeof process, ".%ld", static_cast<long>(::getpid()));
    PathString temporary = path;
    temporary.Append(process);
    temporary.Append(suffix);
    return temporary;
}

namespace {

// Asks the host to store the entries of the folder that holds the host path on its disk (best
// effort); errno is kept.
void SyncFolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    // The slash stays in the folder text, so that a file directly under the root gives "/" and not
    // an empty name.
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const int saved = errno;
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
    errno = saved;
}

// Writes all count bytes to handle; false, with errno from the host, when it refused some.
bool WriteAll(int handle, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t done = write(handle, bytes, count);
        // A signal came before anything was written; the same bytes are tried again.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes also ends the loop, which could otherwise spin forever. It may
        // leave errno at zero, hence the fallback text in HostReason.
        if (done <= 0) {
            return false;
        }
        // The host may take fewer bytes than offered; the rest goes into the next round.
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// The host's reason for the step that failed (errno, cleared before it), else otherwise.
NarrowString HostReason(const char* otherwise) {
    const int error = errno;
    return NarrowString(error != 0 ? std::strerror(error) : otherwise);
}

}  // namespace

// rename swaps the target in one step, so a failure leaves the old file whole. The sync afterwards
// stores the new name, not the contents of from.
bool Replace(const PathString& from, const PathString& to) {
    const std::string target = HostFileName(to);
    if (std::rename(HostFileName(from).c_str(), target.c_str()) != 0) {
        return false;
    }
    SyncFolderOf(target);
    return true;
}

bool CopyToFreeName(const PathString& path, const char* suffix, PathString& copy,
                    NarrowString& why) {
    constexpr int kNames = 9;
    FileRefusal refusal = FileRefusal::kNone;
    std::FILE* source = OpenRegularFile(HostFileName(path).c_str(), "rb", &refusal);
    if (source == nullptr) {
        why.Assign(FileRefusalText(refusal), -1);
        return false;
    }
    const auto nameOf = [&](int number) {
        PathString name = path;
        name.Append(suffix);
        // The first name has the bare suffix and later ones a number: "a.cfg.bak", "a.cfg.bak2"
        // and so on up to "a.cfg.bak9".
        if (number > 1) {
            name.Append(std::to_string(number).c_str());
        }
        return name;
    };
    // O_EXCL makes the name only where nothing has it: not even a link to a missing file.
    int handle = -1;
    PathString name;
    std::string target;
    for (int number = 1; number <= kNames && handle < 0; ++number) {
        name = nameOf(number);
        target = HostFileName(name);
        errno = 0;
        handle = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        // A taken name moves on to the next number; any other error ends the attempt at once.
        if (handle < 0 && errno != EEXIST) {
            // The reason is taken before fclose, which may change errno.
            why = HostReason("the copy cannot be made");
            std::fclose(source);
            return false;
        }
    }
    if (handle < 0) {
        why.Format("the names \"%s\" to \"%s\" are taken",
                   Path::ConsoleText(Path::FileName(nameOf(1))).CStr(),
                   Path::ConsoleText(Path::FileName(nameOf(kNames))).CStr());
        std::fclose(source);
        return false;
    }
    char buffer[65536];
    bool copied = true;
    errno = 0;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, source);
        if (got > 0 && !WriteAll(handle, buffer, got)) {
            copied = false;
            why = HostReason("the copy could not be written whole");
            break;
        }
        // A short read is either the end of the file or an error, and ferror tells which. A file
        // of exactly 65536 bytes needs a second round, which reads 0.
        if (got < sizeof buffer) {
            if (std::ferror(source) != 0) {
                copied = false;
                why = HostReason("the file could not be read whole");
            }
            break;
        }
    }
    std::fclose(source);
    // The copy is on the disk before anything may replace the file it keeps.
    if (copied) {
        errno = 0;
        copied = fsync(handle) == 0;
        if (!copied) {
            why = HostReason("the copy could not be written whole");
        }
    }
    errno = 0;
    // close can report a write error that was held back. It stands first in the condition so that
    // it runs in any case, while an earlier reason is not overwritten.
    if (close(handle) != 0 && copied) {
        copied = false;
        why = HostReason("the copy could not be written whole");
    }
    if (!copied) {
        const int saved = errno;
        // A partial copy must not pass for a whole one or use up one of the names.
        unlink(target.c_str());
        errno = saved;
        return false;
    }
    SyncFolderOf(target);
    // Set only on success, so the caller's value survives a failure.
    copy = name;
    return true;
}

}  // namespace File

// False when the folder cannot be read or nothing matches; the listing is then empty, with no
// trace of an earlier read.
bool DirListing::Read(const PathString& folderPath, const PathString& pattern) {
    Clear();
    if (!Path::IsDirectory(folderPath)) {
        return false;
    }
    // Has to be stored before Scan, which builds its search text from it.
    folder = folderPath;
    if (!Scan(pattern)) {
        Clear();
        return false;
    }
    ResetOrder(true, true);
    return true;
}

bool DirListing::Scan(const PathString& pattern) {
    // The search text is the folder followed directly by the pattern; its last separator splits
    // the folder to open from the wildcard pattern of the names.
    PathString search = folder;
    if (pattern.IsEmpty()) {
        search.Append("*");
    } else {
        search.AppendWide(pattern);
    }
    // "/snaps/" and "*.z80" split into the folder "/snaps/" and the pattern "*.z80". The folder
    // needs its trailing slash: "/snaps" and "*" would search "/" for names that begin with
    // "snaps".
    const std::string text = HostFileName(search);
    const size_t split = text.rfind('/');
    const std::string where = split == std::string::npos ? "." : text.substr(0, split + 1);
    // Only "*" and "?" are wildcards: a "[" is matched as itself, and so is a backslash.
    std::string names;
    for (const char c : split == std::string::npos ? text : text.substr(split + 1)) {
        // "[[]" is a set that holds just the bracket, which makes fnmatch take it literally.
        names += c == '[' ? std::string("[[]") : std::string(1, c);
    }

    DIR* dir = opendir(where.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool seenDot = false;
    bool seenParent = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Case is ignored. A leading dot needs no special match, so "*" also takes hidden names
        // and "..".
        if (name.empty() ||
            fnmatch(names.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) {
            continue;
        }
        struct stat info {};
        // Links are followed, so a link to a folder is listed as a folder. An entry whose stat
        // fails, such as a broken link, goes among the files.
        const bool isFolder =
            fstatat(dirfd(dir), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
        if (!isFolder) {
            files.Add(FromHost(name));
        } else if (name == "." && !seenDot) {
            // The folder itself is left out of the list.
            seenDot = true;
        } else if (name == ".." && !seenParent) {
            // Kept as a flag instead of a list entry, so that GetEntry can put it first. A pattern
            // such as "*.z80" does not match it, and the listing then has no parent.
            seenParent = true;
        } else {
            folders.Add(FromHost(name));
        }
    }
    closedir(dir);
    hasParent = seenParent;
    return hasParent || folders.Count() > 0 || files.Count() > 0;
}

// Entries run in the order "..", folders, files. With a parent, 2 folders and 3 files, index 4
// becomes 3 after the parent and 1 after the folders: the second file in order. Past the end, name
// and isFolder are left alone.
bool DirListing::GetEntry(uint32_t index, StringBase& name, bool* isFolder) const {
    if (hasParent) {
        if (index == 0) {
            name.Assign("..", -1);
            *isFolder = true;
            return true;
        }
        --index;
    }
    if (index < folderCount) {
        name.AssignAny(*folders.Get(static_cast<int>(folderOrder[index])));
        *isFolder = true;
        return true;
    }
    index -= folderCount;
    if (index < fileCount) {
        name.AssignAny(*files.Get(static_cast<int>(fileOrder[index])));
        *isFolder = false;
        return true;
    }
    return false;
}

// Returns to the order in which the names were read. It also undoes FilterBySuffix, which drops
// files from the order but not from the list.
void DirListing::ResetOrder(bool resetFolders, bool resetFiles) {
    if (resetFolders) {
        folderCount = static_cast<uint32_t>(folders.Count());
        folderOrder.resize(folderCount);
        for (uint32_t i = 0; i < folderCount; ++i) {
            folderOrder[i] = i;
        }
    }
    if (resetFiles) {
        fileCount = static_cast<uint32_t>(files.Count());
        fileOrder.resize(fileCount);
        for (uint32_t i = 0; i < fileCount; ++i) {
            fileOrder[i] = i;
        }
    }
}

bool DirListing::FilterBySuffix(const StringList& suffixes, bool ignoreCase, bool filterFiles) {
    // With nothing to filter the order stays as it is. False is returned here as well as when no
    // file matches, but in that case fileCount becomes 0.
    if (suffixes.Count() == 0 || !filterFiles || fileCount == 0) {
        return false;
    }
    std::vector<WideString> wanted;
    for (int i = 0; i < suffixes.Count(); ++i) {
        WideString suffix;
        suffix.AssignAny(*suffixes.Get(i));
        if (ignoreCase) {
            suffix.ToUpper();
        }
        wanted.push_back(std::move(suffix));
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < fileCount; ++i) {
        WideString name;
        name.AssignAny(*files.Get(static_cast<int>(fileOrder[i])));
        if (ignoreCase) {
            name.ToUpper();
        }
        for (const WideString& suffix : wanted) {
            if (name.Length() >= suffix.Length() && name.TailEquals(suffix, suffix.Length())) {
                // Compacts the order in place: kept is at most i, so no unread entry is
                // overwritten. If files 1 and 3 of 0-3 match, the order starts 1, 3 and kept is 2.
                fileOrder[kept++] = fileOrder[i];
                // A file that matches two suffixes is kept once.
                break;
            }
        }
    }
    // fileOrder keeps its size; what lies beyond fileCount is stale and out of GetEntry's reach.
    fileCount = kept;
    return kept > 0;
}

void DirListing::Clear() {
    folders.Clear();
    files.Clear();
    folder.Clear();
    hasParent = false;
    folderCount = 0;
    fileCount = 0;
    folderOrder.clear();
    fileOrder.clear();
}

}  // namespace common
