// SPDX-License-Identifier: GPL-2.0-or-later
// A small FAT12/FAT16 reader and writer for the boot tests: it makes blank diskettes and a
// partitioned hard disk of the sizes DOS formats, puts files on them and reads back what the guest
// left, so that a test can check the directory and the file contents on the image itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace emu::test {

// The layout of one FAT volume inside an image.
struct FatLayout {
    uint32_t totalSectors = 0;
    uint8_t sectorsPerCluster = 0;
    uint16_t rootEntries = 0;
    uint16_t sectorsPerFat = 0;
    uint8_t media = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    // Sectors before the volume on its disk. Any nonzero value also makes Format record drive 80h
    // in the boot sector instead of drive 0.
    uint32_t hidden = 0;
    // Format uses this flag only for the type string at offset 54. Read sets it afresh from the
    // cluster count.
    bool fat16 = false;
};

// A diskette of 40 or 80 cylinders as DOS FORMAT lays it out.
inline FatLayout Floppy360() {
    // 40 cylinders * 2 heads * 9 sectors = 720. One boot sector, two 2-sector FATs and 7 root
    // sectors put the data at sector 12, which leaves (720 - 12) / 2 = 354 clusters.
    return {720, 2, 112, 2, 0xFD, 9, 2, 0, false};
}
inline FatLayout Floppy144() {
    return {2880, 1, 224, 9, 0xF0, 18, 2, 0, false};
}

// Works directly on the caller's image bytes and caches only the layout, so each change shows in
// the image at once. Call Format, or Read with a true result, before anything else: until then
// sectorsPerCluster is 0 and ClusterCount would divide by it. WriteFile, ReadFile and Check all go
// through GetFat, SetFat and ClusterOffset for the FAT12 and FAT16 differences and the cluster
// arithmetic.
class FatVolume {
public:
    // A volume at byte offset base of image (the partition start on a hard disk).
    FatVolume(std::vector<uint8_t>& image, uint64_t base = 0) : image_(image), base_(base) {}

    // Writes an empty file system of layout at the volume's offset.
    void Format(const FatLayout& l, const char* label = nullptr) {
        // The image must already be large enough for the volume, since the vector is indexed
        // without a range check.
        uint8_t* b = &image_[base_];
        std::memset(b, 0, 512);
        // A short jump over the parameter block: 2 + 3Ch = 62, the offset of the boot program
        // below.
        b[0] = 0xEB;
        b[1] = 0x3C;
        b[2] = 0x90;
        std::memcpy(b + 3, "QDETEST ", 8);
        Put16(b + 11, 512);
        b[13] = l.sectorsPerCluster;
        // With one reserved sector the first FAT starts at byte 512, where the clearing below
        // begins. That clearing also counts on the two FATs set next.
        Put16(b + 14, 1);
        b[16] = 2;
        Put16(b + 17, l.rootEntries);
        // Only counts below 65536 fit this 16-bit field. A larger volume stores 0 here and its
        // count at offset 32, and Read chooses between the two by that 0.
        Put16(b + 19, l.totalSectors < 0x10000 ? static_cast<uint16_t>(l.totalSectors) : 0);
        b[21] = l.media;
        Put16(b + 22, l.sectorsPerFat);
        Put16(b + 24, l.sectorsPerTrack);
        Put16(b + 26, l.heads);
        Put32(b + 28, l.hidden);
        Put32(b + 32, l.totalSectors < 0x10000 ? 0 : l.totalSectors);
        b[36] = l.hidden != 0 ? 0x80 : 0x00;
        b[38] = 0x29;
        Put32(b + 39, 0x12345678);
        std::memcpy(b + 43, "NO NAME    ", 11);
        std::memcpy(b + 54, l.fat16 ? "FAT16   " : "FAT12   ", 8);
        // A boot program that only halts.
        b[62] = 0xFA;
        b[63] = 0xF4;
        b[510] = 0x55;
        b[511] = 0xAA;
        // Loads the members from the sector just written. RootSectors, SetFat and Root below
        // depend on them, so this has to come first.
        Read();
        std::memset(&image_[base_ + 512], 0,
                    (static_cast<size_t>(2) * l.sectorsPerFat + RootSectors()) * 512);
        // Entries 0 and 1 stand for no cluster, which is why data clusters start at 2. Entry 0
        // carries the media byte under set bits: for FDh it becomes FFDh in FAT12 and FFFDh in
        // FAT16.
        SetFat(0, 0xFFFF00u | l.media);
        SetFat(1, 0xFFFFFFu);
        if (label != nullptr) {
            // The label takes the first root slot, padded with spaces to 11 characters. Attribute
            // 08h makes List pass over it, and its nonzero first byte keeps WriteFile from reusing
            // the slot.
            uint8_t* e = Root(0);
            std::memset(e, ' ', 11);
            std::memcpy(e, label, std::min<size_t>(std::strlen(label), 11));
            e[11] = 0x08;
        }
    }

    // Takes the layout from the boot sector; false when it holds none.
    bool Read() {
        const uint8_t* b = &image_[base_];
        // Rejecting zero sectors per cluster also guards the division below. On false the members
        // keep their earlier values.
        if (Get16(b + 11) != 512 || b[13] == 0 || b[16] == 0) {
            return false;
        }
        l_.sectorsPerCluster = b[13];
        reserved_ = Get16(b + 14);
        fats_ = b[16];
        l_.rootEntries = Get16(b + 17);
        l_.totalSectors = Get16(b + 19) != 0 ? Get16(b + 19) : Get32(b + 32);
        l_.media = b[21];
        l_.sectorsPerFat = Get16(b + 22);
        // DataSector uses the reserved, FAT and root sizes, so those members must be set before
        // this line.
        const uint32_t clusters = (l_.totalSectors - DataSector()) / l_.sectorsPerCluster;
        // The cluster count alone decides the FAT type, not the string at offset 54: 4084 clusters
        // are still FAT12.
        l_.fat16 = clusters >= 4085;
        return true;
    }

    struct Entry {
        std::string name;  // "NAME.EXT"
        uint8_t attributes = 0;
        uint16_t cluster = 0;
        uint32_t size = 0;
        uint16_t time = 0;
        uint16_t date = 0;
    };

    // The entries of the root directory (not the label, nor deleted ones).
    std::vector<Entry> List() const {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < l_.rootEntries; ++i) {
            const uint8_t* e = RootC(i);
            // A zero first byte marks a slot never used, and no entry follows it.
            if (e[0] == 0) {
                break;
            }
            // E5h marks a deleted entry. The 08h bit is also set in long file name entries
            // (attribute 0Fh), so those are skipped too.
            if (e[0] == 0xE5 || (e[11] & 0x08) != 0) {
                continue;
            }
            out.push_back(MakeEntry(e));
        }
        return out;
    }

    std::optional<Entry> Find(const std::string& name) const {
        for (const Entry& e : List()) {
            // The comparison is exact, case included, against the name MakeEntry rebuilds without
            // padding.
            if (e.name == name) {
                return e;
            }
        }
        return std::nullopt;
    }

    // The bytes of a root file, following its cluster chain; nullopt when the chain is broken
    // (a free, bad or out-of-range cluster before the size is reached, or a loop).
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& name) const {
        const auto entry = Find(name);
        if (!entry) {
            return std::nullopt;
        }
        std::vector<uint8_t> data;
        uint32_t cluster = entry->cluster;
        const uint32_t clusterBytes = l_.sectorsPerCluster * 512u;
        uint32_t steps = 0;
        while (data.size() < entry->size) {
            // A chain cannot visit more different clusters than the volume has, so a higher step
            // count means a loop. An empty file never gets here, so its cluster 0 is accepted.
            if (cluster < 2 || cluster >= ClusterCount() + 2 || ++steps > ClusterCount()) {
                return std::nullopt;
            }
            const uint8_t* at = &image_[ClusterOffset(cluster)];
            data.insert(data.end(), at, at + clusterBytes);
            cluster = GetFat(cluster);
        }
        // Cuts off the unused end of the last cluster: a 1500-byte file in 1024-byte clusters is
        // read as 2048 bytes, then shortened.
        data.resize(entry->size);
        return data;
    }

    // Writes a root file in consecutive free clusters.
    bool WriteFile(const std::string& name83, const std::vector<uint8_t>& data) {
        const uint32_t clusterBytes = l_.sectorsPerCluster * 512u;
        // Rounds up: 1500 bytes in 1024-byte clusters need 2, and an empty file needs none.
        const uint32_t need =
            static_cast<uint32_t>((data.size() + clusterBytes - 1) / clusterBytes);
        uint32_t first = 0;
        uint32_t previous = 0;
        uint32_t placed = 0;
        for (uint32_t c = 2; c < ClusterCount() + 2 && placed < need; ++c) {
            if (GetFat(c) != 0) {
                continue;
            }
            const size_t from = static_cast<size_t>(placed) * clusterBytes;
            const size_t n = std::min<size_t>(clusterBytes, data.size() - from);
            std::memcpy(&image_[ClusterOffset(c)], data.data() + from, n);
            if (previous != 0) {
                SetFat(previous, c);
            } else {
                first = c;
            }
            // Each cluster is marked as the end of the chain when placed. If another follows, the
            // SetFat on previous replaces that mark with a link.
            SetFat(c, 0xFFFFFF);
            previous = c;
            ++placed;
        }
        if (placed < need) {
            return false;
        }
        for (uint32_t i = 0; i < l_.rootEntries; ++i) {
            uint8_t* e = Root(i);
            if (e[0] != 0 && e[0] != 0xE5) {
                continue;
            }
            std::memset(e, 0, 32);
            std::memset(e, ' ', 11);
            const size_t dot = name83.find('.');
            // Without a dot, find gives npos and substr takes the whole name. "MARKER.COM" is
            // stored as "MARKER", two spaces and "COM"; longer parts are cut to 8 and 3
            // characters.
            const std::string base = name83.substr(0, dot);
            const std::string ext = dot == std::string::npos ? "" : name83.substr(dot + 1);
            std::memcpy(e, base.data(), std::min<size_t>(base.size(), 8));
            std::memcpy(e + 8, ext.data(), std::min<size_t>(ext.size(), 3));
            e[11] = 0x20;
            // DOS packs a date as years since 1980 from bit 9, the month from bit 5 and the day in
            // the low bits. The value is fixed, so equal input gives equal image bytes.
            Put16(e + 24, (46u << 9) | (1u << 5) | 1u);
            // An empty file gets cluster 0, since the loop above placed nothing.
            Put16(e + 26, static_cast<uint16_t>(first));
            Put32(e + 28, static_cast<uint32_t>(data.size()));
            return true;
        }
        return false;
    }

    // Clusters marked used in the first FAT that no file's chain reaches, and chains that
    // cross: what CHKDSK would call lost or cross-linked. Empty on a sound volume.
    std::string Check() const {
        // Indexed by cluster number, hence the 2 extra places. Zero means unclaimed, so file
        // indexes start at 1.
        std::vector<int> owner(ClusterCount() + 2, 0);
        std::string problems;
        int index = 0;
        for (const Entry& e : List()) {
            ++index;
            uint32_t c = e.cluster;
            uint32_t n = 0;
            while (c >= 2 && c < ClusterCount() + 2) {
                // A chain that loops back on itself also stops here, because it meets its own
                // mark.
                if (owner[c] != 0) {
                    problems += e.name + " crosses cluster " + std::to_string(c) + "; ";
                    break;
                }
                owner[c] = index;
                ++n;
                c = GetFat(c);
            }
            const uint32_t clusterBytes = l_.sectorsPerCluster * 512u;
            // Directories are exempt, as their entries record size 0 although they occupy
            // clusters.
            if ((e.attributes & 0x10) == 0 && n != (e.size + clusterBytes - 1) / clusterBytes) {
                problems += e.name + " has " + std::to_string(n) + " clusters for " +
                            std::to_string(e.size) + " bytes; ";
            }
        }
        // One subdirectory in the root suppresses the lost-cluster report for the whole volume,
        // because clusters reached only through it have no owner here.
        uint32_t lost = 0;
        for (uint32_t c = 2; c < ClusterCount() + 2; ++c) {
            if (GetFat(c) != 0 && owner[c] == 0) {
                ++lost;
            }
        }
        // Subdirectories are not followed: their clusters count as lost only at the root level.
        if (lost != 0 && !HasSubdirectories()) {
            problems += std::to_string(lost) + " lost clusters; ";
        }
        for (uint32_t i = 1; i < fats_; ++i) {
            if (std::memcmp(&image_[base_ + reserved_ * 512u],
                            &image_[base_ + (reserved_ + i * l_.sectorsPerFat) * 512u],
                            l_.sectorsPerFat * 512u) != 0) {
                problems += "the FAT copies differ; ";
            }
        }
        return problems;
    }

    uint32_t ClusterCount() const {
        // Valid cluster numbers run from 2 to this count plus 1: 354 clusters are numbered 2 to
        // 355.
        return (l_.totalSectors - DataSector()) / l_.sectorsPerCluster;
    }
    uint32_t FreeClusters() const {
        uint32_t n = 0;
        for (uint32_t c = 2; c < ClusterCount() + 2; ++c) {
            n += GetFat(c) == 0 ? 1 : 0;
        }
        return n;
    }
    const FatLayout& Layout() const { return l_; }

    uint32_t GetFat(uint32_t c) const {
        const uint8_t* fat = &image_[base_ + reserved_ * 512u];
        if (l_.fat16) {
            return Get16(fat + c * 2);
        }
        // FAT12 packs two entries into three bytes. Cluster 2 is the low 12 bits of the word at
        // byte 3, cluster 3 the high 12 bits of the word at byte 4.
        const uint16_t v = Get16(fat + c * 3 / 2);
        const uint32_t value = (c & 1) != 0 ? v >> 4 : v & 0xFFF;
        // All FAT12 end marks, FF8h to FFFh, become FFFFh, which lies beyond the cluster range and
        // so ends the callers' loops.
        return value >= 0xFF8 ? 0xFFFF : value;
    }

private:
    // Going byte by byte gives little-endian values on any host and allows odd offsets such as 11.
    static uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
    static uint32_t Get32(const uint8_t* p) { return Get16(p) | uint32_t{Get16(p + 2)} << 16; }
    static void Put16(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void Put32(uint8_t* p, uint32_t v) {
        Put16(p, v);
        Put16(p + 2, v >> 16);
    }

    uint32_t RootSectors() const { return (l_.rootEntries * 32u + 511) / 512; }
    uint32_t RootSector() const { return reserved_ + fats_ * l_.sectorsPerFat; }
    uint32_t DataSector() const { return RootSector() + RootSectors(); }
    uint64_t ClusterOffset(uint32_t c) const {
        // Cluster 2 is the first in the data area, so c must be at least 2. On the 360 KB layout
        // cluster 3 is at sector 12 + 2 = 14, byte 7168.
        return base_ + (DataSector() + uint64_t{c - 2} * l_.sectorsPerCluster) * 512;
    }
    uint8_t* Root(uint32_t i) { return &image_[base_ + RootSector() * 512u + i * 32u]; }
    const uint8_t* RootC(uint32_t i) const {
        return &image_[base_ + RootSector() * 512u + i * 32u];
    }
    bool HasSubdirectories() const {
        for (const Entry& e : List()) {
            if ((e.attributes & 0x10) != 0) {
                return true;
            }
        }
        return false;
    }

    static Entry MakeEntry(const uint8_t* e) {
        Entry out;
        std::string base(reinterpret_cast<const char*>(e), 8);
        std::string ext(reinterpret_cast<const char*>(e + 8), 3);
        // For a field of spaces only, find_last_not_of returns npos, and npos + 1 wraps to 0, so
        // the whole string is erased.
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        out.name = ext.empty() ? base : base + "." + ext;
        out.attributes = e[11];
        out.time = Get16(e + 22);
        out.date = Get16(e + 24);
        out.cluster = Get16(e + 26);
        out.size = Get32(e + 28);
        return out;
    }

    void SetFat(uint32_t c, uint32_t value) {
        // Every FAT copy gets the same change, which keeps them equal as Check expects.
        for (uint32_t copy = 0; copy < fats_; ++copy) {
            uint8_t* fat = &image_[base_ + (reserved_ + copy * l_.sectorsPerFat) * 512u];
            if (l_.fat16) {
                Put16(fat + c * 2, value);
                continue;
            }
            uint8_t* p = fat + c * 3 / 2;
            uint16_t v = Get16(p);
            // The word read here shares 4 bits with the neighbouring cluster's entry: the low ones
            // for an odd cluster, the high ones for an even one. They are kept, or the neighbour's
            // link would change.
            v = (c & 1) != 0 ? static_cast<uint16_t>((v & 0x000F) | (value & 0xFFF) << 4)
                             : static_cast<uint16_t>((v & 0xF000) | (value & 0xFFF));
            Put16(p, v);
        }
    }

    // Held by reference, so the image must outlive the volume.
    std::vector<uint8_t>& image_;
    uint64_t base_;
    FatLayout l_{};
    uint16_t reserved_ = 1;
    uint8_t fats_ = 2;
};

}  // namespace emu::test
