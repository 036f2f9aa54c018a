// Value ordering (the rules of sql_values.h) and the run sorter behind
// ORDER BY.
#include <algorithm>
#include <cstring>
#include <queue>

#include "database/sql_engine.h"
#include "platform/platform_files.h"

namespace vexa {

// The number of sorted runs one RowSorter keeps in memory. Runs flushed after that many are
// written to temporary files.
size_t gSortMemoryRuns = 8;

namespace {

template <class T>
T Load(const DbValue &v) {
    // Value bytes shorter than T leave the result zero instead of being read past their end.
    T x{};
    if (v.bytes.size() >= sizeof(T)) std::memcpy(&x, v.bytes.data(), sizeof(T));
    return x;
}

}  // namespace

bool DbValueNumber(const DbValue &v, double *out) {
    switch (v.type) {
    // A boolean counts as 1 when its first byte is non-zero and as 0 when it has no bytes.
    // Currency is a fixed-point int64 in ten-thousandths, so 12345 reads as 1.2345.
    case VEXA_DB_BOOLEAN: *out = v.bytes.empty() ? 0 : (v.bytes[0] != 0); return true;
    case VEXA_DB_INTEGER: *out = Load<int32_t>(v); return true;
    case VEXA_DB_INT64: *out = double(Load<int64_t>(v)); return true;
    case VEXA_DB_DOUBLE: *out = Load<double>(v); return true;
    case VEXA_DB_CURRENCY: *out = double(Load<int64_t>(v)) / 10000; return true;
    default: return false;
    }
}

int CompareDbValues(const DbValue &a, const DbValue &b) { return sqlv::Compare(ValueOf(a), ValueOf(b)); }

// --- the run sorter ----------------------------------------------------------

namespace {

// Reads back the rows of one spilled run through a 64 KiB buffer. at marks the first byte not yet
// consumed.
struct SpillFile {
    platform::DataHandle handle = nullptr;
    std::string buffer;
    size_t at = 0;
    bool ended = false;

    bool Fill(size_t need) {
        // Drops the consumed bytes before each read. A read error is treated like end of file, so
        // a damaged file simply ends its run early.
        while (buffer.size() - at < need && !ended) {
            buffer.erase(0, at);
            at = 0;
            size_t old = buffer.size();
            buffer.resize(old + 65536);
            uint32_t got = 0;
            if (platform::ReadDataFile(handle, &buffer[old], 65536, &got) != 0) got = 0;
            buffer.resize(old + got);
            if (got == 0) ended = true;
        }
        return buffer.size() - at >= need;
    }
    bool Read(void *out, size_t n) {
        if (!Fill(n)) return false;
        std::memcpy(out, buffer.data() + at, n);
        at += n;
        return true;
    }
    // Record layout, matching AppendRow: a 4-byte value count, then for each value a 1-byte type,
    // a 4-byte length and the bytes, all in host byte order.
    bool ReadRow(std::vector<DbValue> *row) {
        uint32_t count;
        if (!Read(&count, 4)) return false;
        row->assign(count, DbValue{});
        for (auto &v : *row) {
            uint32_t length;
            if (!Read(&v.type, 1) || !Read(&length, 4) || !Fill(length)) return false;
            v.bytes.assign(buffer.data() + at, length);
            at += length;
        }
        return true;
    }
};

void AppendRow(std::string &out, const std::vector<DbValue> &row) {
    uint32_t count = uint32_t(row.size());
    out.append(reinterpret_cast<const char *>(&count), 4);
    for (const auto &v : row) {
        uint32_t length = uint32_t(v.bytes.size());
        out += char(v.type);
        out.append(reinterpret_cast<const char *>(&length), 4);
        out += v.bytes;
    }
}

}  // namespace

struct RowSorter::Impl {
    std::vector<SortKey> keys;
    std::vector<std::vector<DbValue>> run;
    size_t runBytes = 0;
    std::vector<std::vector<std::vector<DbValue>>> memoryRuns;
    std::vector<SpillFile> files;
    // Merge state: the head row of each run (memory runs first).
    struct Head {
        std::vector<DbValue> row;
        size_t source;
        size_t next;  // memory runs: index of the next row
    };
    std::vector<Head> heads;
    std::vector<size_t> heap;
    bool failed = false;

    // Compares rows key by key. The first unequal key decides, and DESC reverses it; rows equal on
    // every key are not less.
    bool Less(const std::vector<DbValue> &a, const std::vector<DbValue> &b) const {
        for (const SortKey &k : keys) {
            int c = CompareDbValues(a[k.column], b[k.column]);
            if (c) return k.descending ? c > 0 : c < 0;
        }
        return false;
    }
    // Heap order: smaller row first, equal rows by run (runs are in
    // arrival order, so the merge keeps the sort stable).
    bool HeapAfter(size_t x, size_t y) const {
        // Used as the std heap comparator: x sorts after y when y's row is smaller, or when the
        // rows are equal and x came from a later run. The heap top is therefore the smallest row
        // from the earliest run.
        if (Less(heads[y].row, heads[x].row)) return true;
        if (Less(heads[x].row, heads[y].row)) return false;
        return heads[x].source > heads[y].source;
    }

    // Sorts the current run stably. The first gSortMemoryRuns runs stay in memory and later ones
    // go to a temporary file in 64 KiB writes, so run order equals flush order.
    bool FlushRun() {
        if (run.empty()) return true;
        std::stable_sort(run.begin(), run.end(),
                         [this](const auto &a, const auto &b) { return Less(a, b); });
        if (memoryRuns.size() < gSortMemoryRuns) {
            memoryRuns.push_back(std::move(run));
        } else {
            int step = 0;
            std::u16string path = platform::NewTemporaryDataFilePath(&step);
            SpillFile f;
            if (path.empty() || platform::OpenTemporaryDataFile(path, true, &f.handle) != 0) return false;
            std::string out;
            bool ok = true;
            for (const auto &row : run) {
                AppendRow(out, row);
                if (out.size() >= 65536) {
                    ok = ok && platform::WriteDataFile(f.handle, out.data(), uint32_t(out.size())) == 0;
                    out.clear();
                }
            }
            if (!out.empty()) ok = ok && platform::WriteDataFile(f.handle, out.data(), uint32_t(out.size())) == 0;
            // Rewinds the file so that the merge reads it from the first row.
            ok = ok && platform::SetDataFilePosition(f.handle, 0) == 0;
            // The file is kept even if writing failed, so the destructor still closes its handle.
            files.push_back(std::move(f));
            if (!ok) return false;
        }
        run = {};
        runBytes = 0;
        return true;
    }

    // Sources below memoryRuns.size() are memory runs and later ones are files. It returns false
    // when the source has no rows left.
    bool Advance(size_t source, Head *h) {
        if (source < memoryRuns.size()) {
            auto &r = memoryRuns[source];
            if (h->next >= r.size()) return false;
            h->row = std::move(r[h->next++]);
            return true;
        }
        return files[source - memoryRuns.size()].ReadRow(&h->row);
    }
};

RowSorter::RowSorter(std::vector<SortKey> keys) : impl_(std::make_unique<Impl>()) { impl_->keys = std::move(keys); }

RowSorter::~RowSorter() {
    for (auto &f : impl_->files) platform::CloseDataFile(f.handle);
}

bool RowSorter::Add(std::vector<DbValue> row) {
    // Counts bytes plus one per value as a rough run size. Once that reaches kSortRunBytes, the
    // run is flushed.
    for (const auto &v : row) impl_->runBytes += v.bytes.size() + 1;
    impl_->run.push_back(std::move(row));
    if (impl_->runBytes >= kSortRunBytes && !impl_->FlushRun()) impl_->failed = true;
    return !impl_->failed;
}

// Must follow the last Add and come before Next. It flushes the last run and primes one head per
// non-empty run, then builds the heap over those heads.
bool RowSorter::Finish() {
    Impl &m = *impl_;
    if (!m.FlushRun()) m.failed = true;
    if (m.failed) return false;
    size_t sources = m.memoryRuns.size() + m.files.size();
    for (size_t s = 0; s < sources; ++s) {
        Impl::Head h{{}, s, 0};
        if (m.Advance(s, &h)) m.heads.push_back(std::move(h));
    }
    for (size_t i = 0; i < m.heads.size(); ++i) m.heap.push_back(i);
    auto after = [&m](size_t x, size_t y) { return m.HeapAfter(x, y); };
    std::make_heap(m.heap.begin(), m.heap.end(), after);
    return true;
}

bool RowSorter::Next(std::vector<DbValue> *row) {
    Impl &m = *impl_;
    if (m.heap.empty()) return false;
    auto after = [&m](size_t x, size_t y) { return m.HeapAfter(x, y); };
    // pop_heap moves the smallest head to the back. That slot is refilled from the same run and
    // pushed back, or dropped when the run is empty.
    std::pop_heap(m.heap.begin(), m.heap.end(), after);
    size_t i = m.heap.back();
    *row = std::move(m.heads[i].row);
    if (m.Advance(m.heads[i].source, &m.heads[i])) std::push_heap(m.heap.begin(), m.heap.end(), after);
    else m.heap.pop_back();
    return true;
}

size_t RowSorter::SpilledRuns() const { return impl_->files.size(); }

}  // namespace vexa
