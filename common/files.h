// SPDX-License-Identifier: GPL-2.0-or-later
// Where the program lives and where it keeps its data, paths built from pieces, and the few
// file-system questions the rest of the program asks.
//
// Paths are PathString values (16-bit text). Host names are UTF-8: a path goes to the host
// through HostFileName, and names from the host come back decoded from UTF-8 (a byte that is not
// part of a valid sequence becomes the lone unit DC00h + byte, and goes back to the host as that
// byte, so a listed name names the same file again). Folder texts end with their separator.
#pragma once

#include <cstdint>
#include <vector>

#include "common/lists.h"
#include "common/strings.h"
#include "common/system.h"

namespace common {

namespace Folders {

// Filled by Init; afterwards changed only by SetProgramFolder.
extern PathString ProgramFolder;     // folder of the program file, with its separator
extern PathString ProgramName;       // program file name without folder and extension
extern PathString ProgramExtension;  // its extension without the dot
extern PathString AppDataRoot;       // the user's data folder ($XDG_DATA_HOME or ~/.local/share)
extern PathString DataRoot;          // AppDataRoot for an installed program, else ProgramFolder
extern PathString Separator;         // "/" (or "\" when the program path uses it last)

// Fills the values once; later calls return at once. The program path comes from
// /proc/self/exe. A program under /usr or /opt is installed: it keeps its data under
// AppDataRoot; any other keeps it beside itself.
void Init();

// Replaces the host's answers for the program's full path and for the user's data folder (null:
// ask the host; empty: the host names none) and forgets an earlier Init, so that the next call
// of Init decides again. For tests; it must not run while other threads read the values.
void OverrideHostPaths(const char* programPath, const char* appDataRoot);

// base, then folder and the separator when folder is not empty, then name, then "." and the
// extension when extension is not empty. base is used unchanged.
PathString MakePath(const PathString& base, const PathString& folder, const PathString& name,
                    const PathString& extension);

// The folder where the program keeps its files: for an installed program DataRoot followed by
// subfolder (the program name when subfolder is empty) and the separator, created with any
// missing levels when create is set; otherwise, or when that fails, ProgramFolder.
PathString AppDataFolder(const PathString& subfolder, bool create);
// The same under AppDataRoot, whether the program is installed or not; ProgramFolder only when
// AppDataRoot is empty or the folder cannot be created.
PathString AppDataRootFolder(const PathString& subfolder, bool create);

// Replaces ProgramFolder (when folder is not empty; a separator is appended to the caller's text
// when missing, and with create the folder is made when missing) and ProgramName (when name is
// not empty). False when create is set and folder is empty or cannot be made.
bool SetProgramFolder(PathString& folder, const PathString& name, bool create);

}  // namespace Folders

namespace Path {

// The text after the last "\" or "/"; the whole path when it has neither.
PathString FileName(const PathString& path);
// The path as the console's code page 437 shows it, one character for each character of the
// path: ASCII as it is, a character that the code page holds as its byte there, any other
// character (and a host byte that was not UTF-8) as "?".
NarrowString ConsoleText(const PathString& path);
// The index-th text between separators ("\" or "/"); empty when there is no such component.
PathString Component(const PathString& path, int index);
bool IsDirectory(const PathString& path);
// Makes one folder level; true also when the folder exists already.
bool CreateDirectory(const PathString& path);
// Moves path to its parent folder (only Folders::Separator counts): /a/b gives /a/, /a/ gives /,
// ../ gives ../../. False, leaving path unchanged, when it holds no separator.
bool ToParent(PathString& path);
// The entry that path names (a file, a folder or anything else): path itself when it exists as
// written; otherwise, component after component, the entry of each folder whose name equals the
// component when letter case is ignored (the first in name order when several do), so that a
// path typed in capitals reaches /home/user/Images/FreeDOS.img. A relative path starts in the
// working folder; "/" separates components. False, leaving found unchanged, when a component
// matches nothing.
bool FindIgnoringCase(const PathString& path, PathString& found);

}  // namespace Path

namespace File {

// Whether path names a regular file that opens for reading; folders and devices do not count.
// why, when given, receives the reason when it does not.
bool Exists(const StringBase& path, FileRefusal* why = nullptr);
// Whether both paths name one file of the host: the same text, or two names of one file (a
// symbolic or a hard link), told by the host's device and inode numbers.
bool Same(const PathString& first, const PathString& second);
// True when the file is gone afterwards: deleted, missing, or not openable for reading.
bool Delete(const PathString& path);
// Renames from over to in one step (the host's rename), then asks the host to store the folder's
// new entry on its disk (best effort: a folder that refuses does not fail the call). When from
// was synced first (FileStream::Sync), to holds either the old or the whole new content after a
// power loss. False, with errno from the host, when the rename failed; to is then untouched.
bool Replace(const PathString& from, const PathString& to);
// The name under which this process writes the new content of path before it replaces path:
// path, a dot, the process id and suffix ("emu.ini.4711.tmp"). Another program that saves the same
// file at the same moment writes a file of its own, so that neither truncates, replaces or
// deletes what the other is writing.
PathString TemporaryFor(const PathString& path, const char* suffix);
// Copies the file at path byte for byte to a new file beside it, named path followed by suffix,
// or, when an entry of any kind (a file, a folder, a link) has that name, the first free one of
// path, suffix and 2 ... path, suffix and 9. An existing entry is never written or replaced. The
// copy is on the disk when the call returns, and copy names it. False when no copy was made,
// with nothing left behind: why then tells the reason (the file did not open, every name is
// taken, or the host's reason for the step that failed).
bool CopyToFreeName(const PathString& path, const char* suffix, PathString& copy,
                    NarrowString& why);

}  // namespace File

// The listing of one folder: subfolders and files in host order, with order arrays that a
// filter narrows. Entries are numbered ".." first (when listed), then the subfolders in
// folderOrder, then the files in fileOrder.
class DirListing {
public:
    DirListing() = default;
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    // Lists folder (which ends with its separator) for a pattern of "*" and "?" wildcards, letter
    // case ignored; an empty pattern lists everything. False, leaving the listing empty, when
    // folder is not a folder or nothing at all was found.
    bool Read(const PathString& folder, const PathString& pattern);
    // Name and kind (true for ".." and subfolders) of an entry; false beyond the last entry.
    bool GetEntry(uint32_t index, StringBase& name, bool* isFolder) const;
    // Restores the full order 0, 1, ... of the chosen kinds.
    void ResetOrder(bool folders, bool files);
    // Keeps the files whose names end with one of the suffixes (an empty suffix matches every
    // name); with ignoreCase, letters compare upper-cased. False when there is nothing to filter
    // or nothing was kept.
    bool FilterBySuffix(const StringList& suffixes, bool ignoreCase, bool files);
    void Clear();

    PathString folder;
    StringList folders;
    StringList files;
    bool hasParent = false;
    std::vector<uint32_t> folderOrder;
    std::vector<uint32_t> fileOrder;
    uint32_t folderCount = 0;
    uint32_t fileCount = 0;

private:
    // Fills folders, files and hasParent from the host; false when the folder cannot be read or
    // nothing matched.
    bool Scan(const PathString& pattern);
};

}  // namespace common
