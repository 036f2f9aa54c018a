// In-memory application images for the loader tests: record builders and
// a segment set that owns its bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "startup/loader.h"
#include "unit_support.h"

namespace vexa_test {

using ByteVec = std::vector<uint8_t>;

inline ByteVec RuntimeImport(uint8_t mode, uint32_t firstSite, const std::string &name) {
    return Bytes().U8(1).U8(mode).U32(firstSite).Name(name).v;
}
inline ByteVec LibraryImport(uint32_t firstSite, const std::string &function, const std::string &library) {
    return Bytes().U8(4).U32(firstSite).Name(function).Name(library).v;
}
// Kinds 2, 3 and 5: the kind byte and one site.
inline ByteVec SiteRecord(uint8_t kind, uint32_t site) { return Bytes().U8(kind).U32(site).v; }

inline ByteVec SymbolTable(const std::vector<std::pair<uint32_t, std::string>> &symbols) {
    Bytes b;
    std::string pool;
    b.U32(uint32_t(symbols.size()));
    for (const auto &[offset, name] : symbols) {
        b.U32(offset).U32(uint32_t(pool.size()));
        pool += name;
        pool += '\0';
    }
    return b.Raw(pool).v;
}

// 14-byte header: type, id, four unused bytes, data length; then the data.
inline ByteVec ResourceRecord(uint32_t type, uint16_t id, const std::string &data) {
    return Bytes().U32(type).U16(id).U32(0).U32(uint32_t(data.size())).Raw(data).v;
}

inline ByteVec OptionText(const std::string &text, uint32_t encoding) {
    return Bytes().U8(0).U32(uint32_t(text.size())).Raw(text).U32(encoding).v;
}

inline ByteVec Concat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const ByteVec &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Segments held in vectors; Segments() hands out pointers into them, so
// binding writes land here.  Empty vectors become absent segments.
struct TestImage {
    ByteVec code, data, imports, symbols, resources, options;

    vexa::ImageSegments Segments() {
        vexa::ImageSegments s;
        Point(code, s.code, s.codeLength);
        Point(data, s.data, s.dataLength);
        Point(imports, s.imports, s.importLength);
        Point(symbols, s.symbols, s.symbolsLength);
        Point(resources, s.resources, s.resourcesLength);
        Point(options, s.options, s.optionsLength);
        return s;
    }

    void SetCodeWord(uint32_t site, uint32_t value) { std::memcpy(code.data() + site, &value, 4); }
    uint32_t CodeWord(uint32_t site) const { return WordAt(code.data() + site); }
    void SetDataWord(uint32_t offset, uint32_t value) { std::memcpy(data.data() + offset, &value, 4); }
    uint32_t DataWord(uint32_t offset) const { return WordAt(data.data() + offset); }

    // Links the sites into a fixup chain: each holds the next, the last 0.
    void Chain(std::initializer_list<uint32_t> sites) {
        const uint32_t *s = sites.begin();
        for (size_t i = 0; i < sites.size(); ++i) SetCodeWord(s[i], i + 1 < sites.size() ? s[i + 1] : 0);
    }

    uintptr_t CodeBase() const { return reinterpret_cast<uintptr_t>(code.data()); }
    uintptr_t DataBase() const { return reinterpret_cast<uintptr_t>(data.data()); }

private:
    static void Point(ByteVec &v, uint8_t *&p, uint32_t &n) {
        p = v.empty() ? nullptr : v.data();
        n = uint32_t(v.size());
    }
};

}  // namespace vexa_test
