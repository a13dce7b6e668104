// SPDX-License-Identifier: GPL-2.0-or-later
#include "suite_reader.h"

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace emu::suite {

namespace {

// A bounded little-endian reader over a byte range.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // position_ never passes size_, so the subtraction cannot wrap; adding n to position_ instead
    // could overflow for a huge length read from the file.
    bool Has(size_t n) const { return size_ - position_ >= n; }
    bool U8(uint8_t* out) { return Take(out, 1); }
    bool U16(uint16_t* out) { return Take(out, 2); }
    bool U32(uint32_t* out) { return Take(out, 4); }
    bool Type(std::string* out) {
        char text[4];
        if (!Take(text, 4)) {
            return false;
        }
        out->assign(text, 4);
        return true;
    }
    // The next chunk: its type and a cursor over its payload.
    bool Chunk(std::string* type, Cursor* payload) {
        // The length is checked against what is left before the payload cursor is made, so a
        // nested cursor cannot reach past its parent. This cursor then stands behind the payload,
        // which is why callers can ignore a chunk type by doing nothing.
        uint32_t length = 0;
        if (!Type(type) || !U32(&length) || !Has(length)) {
            return false;
        }
        *payload = Cursor(data_ + position_, length);
        position_ += length;
        return true;
    }
    bool AtEnd() const { return position_ == size_; }
    const uint8_t* Here() const { return data_ + position_; }
    bool Skip(size_t n) {
        if (!Has(n)) {
            return false;
        }
        position_ += n;
        return true;
    }

private:
    template <typename T>
    bool Take(T* out, size_t n) {
        if (!Has(n)) {
            return false;
        }
        // The bytes are copied as they lie in the file, so the value is right on a little-endian
        // host. A failed read leaves both the output and the position alone.
        std::memcpy(out, data_ + position_, n);
        position_ += n;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

bool ReadGzip(const std::string& path, std::vector<uint8_t>* out) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    uint8_t buffer[65536];
    for (;;) {
        // gzread returns the number of decompressed bytes, 0 at the end and a negative value on an
        // error, so the three cases are kept apart.
        const int n = gzread(file, buffer, sizeof(buffer));
        if (n < 0) {
            gzclose(file);
            return false;
        }
        if (n == 0) {
            break;
        }
        out->insert(out->end(), buffer, buffer + n);
    }
    // The result of closing counts too: zlib reports here a file that ends in the middle of its
    // gzip stream, which the reads alone may not show.
    return gzclose(file) == Z_OK;
}

bool ReadRegs(Cursor c, uint16_t* regs) {
    uint16_t mask = 0;
    if (!c.U16(&mask)) {
        return false;
    }
    // Only registers whose bit is set have a value in the chunk, packed in bit order: mask 0005h
    // is followed by AX and then CX. The others keep what the caller put into regs, which is how
    // FINA inherits the initial values.
    for (int i = 0; i < kRegCount; ++i) {
        if ((mask & (1u << i)) != 0 && !c.U16(&regs[i])) {
            return false;
        }
    }
    return true;
}

bool ReadRam(Cursor c, std::vector<std::pair<uint32_t, uint8_t>>* ram) {
    uint32_t count = 0;
    if (!c.U32(&count)) {
        return false;
    }
    // The count is not used to reserve memory; one that is too large simply runs the cursor dry
    // and fails the read.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t address = 0;
        uint8_t value = 0;
        if (!c.U32(&address) || !c.U8(&value)) {
            return false;
        }
        // Addresses are cut to 20 bits, so 10FFEFh becomes 0FFEFh and each one can index the
        // runner's 1 MB of RAM directly.
        ram->emplace_back(address & 0xFFFFF, value);
    }
    return true;
}

// INIT or FINA: REGS, RAM and QUEU (ignored).
bool ReadState(Cursor c, uint16_t* regs, std::vector<std::pair<uint32_t, uint8_t>>* ram) {
    // The state has to be made of whole chunks: leftover bytes too short for a chunk header fail
    // the test instead of being dropped.
    while (!c.AtEnd()) {
        std::string type;
        Cursor payload(nullptr, 0);
        if (!c.Chunk(&type, &payload)) {
            return false;
        }
        if (type == "REGS" && !ReadRegs(payload, regs)) {
            return false;
        }
        if (type == "RAM " && !ReadRam(payload, ram)) {
            return false;
        }
    }
    return true;
}

bool ReadTest(Cursor c, MooTest* t) {
    if (!c.U32(&t->index)) {
        return false;
    }
    bool haveFinal = false;
    uint16_t finalRegs[kRegCount] = {};
    while (!c.AtEnd()) {
        std::string type;
        Cursor payload(nullptr, 0);
        if (!c.Chunk(&type, &payload)) {
            return false;
        }
        if (type == "NAME" || type == "BYTS") {
            uint32_t n = 0;
            // These two carry their own byte count inside the chunk payload, so it is checked
            // against the payload and not against the chunk's length field alone.
            if (!payload.U32(&n) || !payload.Has(n)) {
                return false;
            }
            const uint8_t* p = payload.Here();
            if (type == "NAME") {
                t->name.assign(reinterpret_cast<const char*>(p), n);
            } else {
                t->bytes.assign(p, p + n);
            }
        } else if (type == "INIT") {
            if (!ReadState(payload, t->initial, &t->initialRam)) {
                return false;
            }
        } else if (type == "FINA") {
            // FINA lists only some registers, so the initial ones are filled in first. This needs
            // INIT to come before FINA in the test.
            std::copy(std::begin(t->initial), std::end(t->initial), finalRegs);
            if (!ReadState(payload, finalRegs, &t->finalRam)) {
                return false;
            }
            haveFinal = true;
        }
    }
    // Without a final state there is nothing to compare with, so such a test is malformed. A
    // missing NAME, BYTS or INIT is not reported here.
    if (!haveFinal) {
        return false;
    }
    std::copy(std::begin(finalRegs), std::end(finalRegs), t->final);
    return true;
}

// ---- A small JSON reader that keeps the "flags-mask" numbers by their key path ----

class JsonReader {
public:
    // Only a reference to the text is kept, so the string must outlive the reader; a temporary
    // would not do.
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool Parse(std::map<std::string, uint16_t>* masks) {
        masks_ = masks;
        std::vector<std::string> path;
        // The whole text must be one value: anything but white space after it makes the parse
        // fail. masks_ is set before this because Record writes through it.
        return Value(path) && (SkipSpace(), position_ == text_.size());
    }

private:
    void SkipSpace() {
        while (position_ < text_.size() &&
               std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }
    // Past the white space, the character wanted: taken (true), or left where it is.
    bool Take(char wanted) {
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == wanted) {
            ++position_;
            return true;
        }
        return false;
    }
    bool String(std::string* out) {
        if (!Take('"')) {
            return false;
        }
        out->clear();
        while (position_ < text_.size() && text_[position_] != '"') {
            // The backslash is dropped and the character after it is kept as it is, so an escaped
            // quote does not end the string. Other escapes are not translated: \n gives the letter
            // n.
            if (text_[position_] == '\\') {
                ++position_;
            }
            if (position_ < text_.size()) {
                out->push_back(text_[position_++]);
            }
        }
        // The text ran out before the closing quote.
        if (position_ >= text_.size()) {
            return false;
        }
        ++position_;
        return true;
    }
    bool Value(std::vector<std::string>& path) {
        SkipSpace();
        if (position_ >= text_.size()) {
            return false;
        }
        const char c = text_[position_];
        if (c == '{') {
            ++position_;
            if (Take('}')) {
                return true;
            }
            do {
                std::string key;
                if (!String(&key) || !Take(':')) {
                    return false;
                }
                // path holds the keys from the root down to the current value. The key is popped
                // before the result is looked at, so the path is balanced on failure too.
                path.push_back(key);
                const bool ok = Value(path);
                path.pop_back();
                if (!ok) {
                    return false;
                }
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++position_;
            if (Take(']')) {
                return true;
            }
            // Array elements add nothing to the path, so a value inside an array is seen under the
            // key of the array itself.
            do {
                if (!Value(path)) {
                    return false;
                }
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            std::string ignored;
            return String(&ignored);
        }
        const size_t start = position_;
        // A number, true, false or null runs up to the next delimiter and is not checked further.
        // strchr also finds the terminating zero, so a NUL character in the text ends the token as
        // well.
        while (position_ < text_.size() && std::strchr(",}] \t\r\n", text_[position_]) == nullptr) {
            ++position_;
        }
        const std::string token = text_.substr(start, position_ - start);
        // Nothing before the delimiter means that a value is missing, as in {"a":}.
        if (token.empty()) {
            return false;
        }
        // Only a bare token gets here, so a mask written as a quoted string is parsed but not
        // recorded.
        if (!path.empty() && path.back() == "flags-mask") {
            Record(path, token);
        }
        return true;
    }
    // opcodes/D2/reg/0/flags-mask -> "D2.0"; opcodes/27/flags-mask -> "27".
    void Record(const std::vector<std::string>& path, const std::string& token) {
        if (path.size() < 3 || path[0] != "opcodes") {
            return;
        }
        std::string file = path[1];
        // The five keys are opcodes, the opcode, reg, the reg number and flags-mask; a path of
        // three has flags-mask directly below the opcode. Any other depth is ignored.
        if (path.size() == 5 && path[2] == "reg") {
            file += "." + path[3];
        } else if (path.size() != 3) {
            return;
        }
        (*masks_)[file] = static_cast<uint16_t>(std::stoul(token));
    }

    const std::string& text_;
    size_t position_ = 0;
    std::map<std::string, uint16_t>* masks_ = nullptr;
};

}  // namespace

const char* RegName(Reg r) {
    // The names stand in the order of Reg, which indexes them; a change to the enum has to be made
    // here too.
    static const char* const names[kRegCount] = {"AX", "BX", "CX", "DX", "CS", "SS", "DS",
                                                 "ES", "SP", "BP", "SI", "DI", "IP", "FLAGS"};
    return names[static_cast<int>(r)];
}

bool MooTest::InitialByte(uint32_t address, uint8_t* out) const {
    // A linear search that returns the first entry for the address; *out is untouched when none
    // matches.
    for (const auto& [a, v] : initialRam) {
        if (a == address) {
            *out = v;
            return true;
        }
    }
    return false;
}

bool ReadMooFile(const std::string& path, std::vector<MooTest>* tests, std::string* error) {
    std::vector<uint8_t> data;
    if (!ReadGzip(path, &data)) {
        *error = "cannot read " + path;
        return false;
    }
    Cursor file(data.data(), data.size());
    std::string type;
    Cursor header(nullptr, 0);
    uint8_t major = 0;
    // The file has to open with the "MOO " chunk, whose first payload byte is the major version;
    // the rest of that payload is not looked at.
    if (!file.Chunk(&type, &header) || type != "MOO " || !header.U8(&major) || major != 1) {
        *error = path + ": not a MOO 1.x file";
        return false;
    }
    while (!file.AtEnd()) {
        Cursor payload(nullptr, 0);
        if (!file.Chunk(&type, &payload)) {
            *error = path + ": truncated chunk";
            return false;
        }
        // Chunks of other types at the top level are passed over; Chunk has already moved behind
        // them.
        if (type != "TEST") {
            continue;
        }
        MooTest t;
        // On failure the tests read so far stay in *tests, and their number in the message tells
        // where the bad one stands.
        if (!ReadTest(payload, &t)) {
            *error = path + ": malformed test after " + std::to_string(tests->size());
            return false;
        }
        tests->push_back(std::move(t));
    }
    return true;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof(text), "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += text;
    }
    return out;
}

std::string InitialRegisters(const MooTest& t) {
    std::string out;
    char text[16];
    for (int i = 0; i < kRegCount; ++i) {
        std::snprintf(text, sizeof(text), "=%04X", t.initial[i]);
        out += std::string(" ") + RegName(static_cast<Reg>(i)) + text;
    }
    return out;
}

std::unique_ptr<Metadata> Metadata::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return nullptr;
    }
    // The text is a local that lives until the function returns, as the reader only refers to it.
    // The masks are copied values and do not depend on it.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto metadata = std::make_unique<Metadata>();
    JsonReader reader(text);
    if (!reader.Parse(&metadata->masks_)) {
        *error = path + ": malformed JSON";
        return nullptr;
    }
    return metadata;
}

uint16_t Metadata::FlagsMask(const std::string& file) const {
    const auto it = masks_.find(file);
    return it != masks_.end() ? it->second : 0xFFFF;
}

}  // namespace emu::suite
