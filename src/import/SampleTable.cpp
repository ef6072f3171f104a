#include "SampleTable.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vantrel {

namespace {

constexpr std::size_t kMapThreshold = 1u << 20; // bytes; smaller arrays live on the heap
constexpr std::size_t kHugePage = 2u << 20;
// Beyond this many runs of one kind a table is kept wide: the runs would
// cost more than they save.
constexpr std::size_t kMaxRuns = 4096;

std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

#ifdef __linux__
// Large arrays live in mappings of their own, aligned to and sized in huge
// pages: they grow by remapping, without copying, and fault in 2 MiB at a
// time. A freed mapping is kept for the next table instead of going back to
// the system: fresh pages cost far more to fault in than rows cost to parse
// (most of all under a hypervisor that takes freed memory back), and the
// tables of a redrawn chart are the size of the ones it frees. What the pool
// keeps is freed lazily: the system takes it back when it runs short of
// memory, and releasePooledMemory() gives it back at once.
class MappingPool {
public:
    static MappingPool &instance()
    {
        static MappingPool pool;
        return pool;
    }

    char *take(std::size_t bytes)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_free.empty()) {
                // The smallest block that fits; a larger one is split.
                auto best = m_free.end();
                for (auto it = m_free.begin(); it != m_free.end(); ++it)
                    if (it->second >= bytes && (best == m_free.end() || it->second < best->second))
                        best = it;
                if (best != m_free.end()) {
                    char *p = best->first;
                    if (best->second > bytes)
                        *best = {p + bytes, best->second - bytes};
                    else
                        m_free.erase(best);
                    return p;
                }
                // None fits: the largest one grows, keeping its pages.
                const auto bySize = [](auto &a, auto &b) { return a.second < b.second; };
                auto largest = std::max_element(m_free.begin(), m_free.end(), bySize);
                const auto [p, have] = *largest;
                m_free.erase(largest);
                void *q = mremap(p, have, bytes, MREMAP_MAYMOVE);
                if (q != MAP_FAILED)
                    return static_cast<char *>(q);
                munmap(p, have);
            }
        }
        return fresh(bytes);
    }

    void give(char *p, std::size_t bytes)
    {
        madvise(p, bytes, MADV_FREE);
        std::lock_guard lock(m_lock);
        m_free.emplace_back(p, bytes);
    }

    void drain()
    {
        std::lock_guard lock(m_lock);
        for (const auto &[p, bytes] : m_free)
            munmap(p, bytes);
        m_free.clear();
    }

    std::size_t pooledBytes()
    {
        std::lock_guard lock(m_lock);
        std::size_t total = 0;
        for (const auto &block : m_free)
            total += block.second;
        return total;
    }

private:
    // A mapping that starts on a huge-page boundary, so that all of it can
    // be backed by huge pages.
    static char *fresh(std::size_t bytes)
    {
        void *raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = roundUp(start, kHugePage);
        if (aligned > start)
            munmap(raw, aligned - start);
        const std::uintptr_t tail = aligned + bytes;
        if (start + bytes + kHugePage > tail)
            munmap(reinterpret_cast<void *>(tail), start + bytes + kHugePage - tail);
        madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
        return reinterpret_cast<char *>(aligned);
    }

    std::mutex m_lock;
    std::vector<std::pair<char *, std::size_t>> m_free;
};
#endif

// Memory for an array of `bytes`: the heap for small arrays, a mapping for
// large ones. Returns the bytes granted (mappings come in huge pages).
void *allocateArray(std::size_t bytes, std::size_t &granted)
{
#ifdef __linux__
    if (bytes >= kMapThreshold) {
        granted = roundUp(bytes, kHugePage);
        return MappingPool::instance().take(granted);
    }
#endif
    granted = bytes;
    void *p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void freeArray(void *p, std::size_t bytes)
{
    if (!p)
        return;
#ifdef __linux__
    if (bytes >= kMapThreshold) {
        MappingPool::instance().give(static_cast<char *>(p), bytes);
        return;
    }
#endif
    std::free(p);
}

} // namespace

void *allocateLarge(std::size_t bytes)
{
    std::size_t granted = 0;
    return allocateArray(bytes, granted);
}

void freeLarge(void *p, std::size_t bytes)
{
#ifdef __linux__
    if (bytes >= kMapThreshold)
        bytes = roundUp(bytes, kHugePage); // as allocateArray() granted it
#endif
    freeArray(p, bytes);
}

namespace {

// Grows an array of `bytes` (of which `used` hold data) to at least
// `wanted`; on success `array` and `bytes` tell the new one.
template<typename T>
void growArray(T *&array, std::size_t used, std::size_t &bytes, std::size_t wanted)
{
    void *q = nullptr;
    std::size_t granted = wanted;
#ifdef __linux__
    if (bytes >= kMapThreshold) {
        granted = roundUp(wanted, kHugePage);
        q = mremap(array, bytes, granted, MREMAP_MAYMOVE);
        if (q == MAP_FAILED)
            throw std::bad_alloc();
    } else if (wanted >= kMapThreshold) {
        q = allocateArray(wanted, granted);
        if (used)
            std::memcpy(q, array, used);
        std::free(array);
    }
#endif
    if (!q) {
        q = std::realloc(array, wanted);
        if (!q)
            throw std::bad_alloc();
    }
    array = static_cast<T *>(q);
    bytes = granted;
}

// The whole second whose sample time is exactly t, if there is one.
bool wholeSecond(double t, qint32 &seconds)
{
    const double s = std::round((t - 25569.0) * 86400.0) - 3600.0;
    if (!(s >= std::numeric_limits<qint32>::min() && s <= std::numeric_limits<qint32>::max()))
        return false;
    seconds = qint32(s);
    return sampleTime(seconds) == t;
}

bool holdsAsInt(double v)
{
    return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()
           && std::bit_cast<quint64>(double(qint32(v))) == std::bit_cast<quint64>(v);
}

bool holdsAsFloat(double v)
{
    return std::bit_cast<quint64>(double(float(v))) == std::bit_cast<quint64>(v);
}

} // namespace

SampleTable::~SampleTable() { release(); }

SampleTable::SampleTable(SampleTable &&other) noexcept { swap(other); }

SampleTable &SampleTable::operator=(SampleTable &&other) noexcept
{
    if (this != &other) {
        release();
        swap(other);
    }
    return *this;
}

void SampleTable::swap(SampleTable &other) noexcept
{
    std::swap(m_seconds, other.m_seconds);
    std::swap(m_raw, other.m_raw);
    std::swap(m_wide, other.m_wide);
    std::swap(m_secondsBytes, other.m_secondsBytes);
    std::swap(m_rawBytes, other.m_rawBytes);
    std::swap(m_wideBytes, other.m_wideBytes);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_runs, other.m_runs);
}

void SampleTable::release()
{
    freeArray(m_seconds, m_secondsBytes);
    freeArray(m_raw, m_rawBytes);
    freeArray(m_wide, m_wideBytes);
    m_seconds = nullptr;
    m_raw = nullptr;
    m_wide = nullptr;
    m_secondsBytes = m_rawBytes = m_wideBytes = 0;
    m_size = m_capacity = 0;
    m_runs.clear();
}

void SampleTable::clear() { release(); }

void SampleTable::clearRows()
{
    if (m_wide) {
        release();
        return;
    }
    m_size = 0;
    m_runs.clear();
}

void SampleTable::releasePooledMemory()
{
#ifdef __linux__
    MappingPool::instance().drain();
#endif
}

std::size_t SampleTable::pooledBytes()
{
#ifdef __linux__
    return MappingPool::instance().pooledBytes();
#else
    return 0;
#endif
}

bool SampleTable::isIntAt(std::size_t i) const
{
    if (m_runs.size() == 1)
        return m_runs.front().isInt;
    const auto before = [](std::size_t row, const Run &r) { return row < r.first; };
    const auto next = std::upper_bound(m_runs.begin(), m_runs.end(), i, before);
    return next == m_runs.begin() || std::prev(next)->isInt;
}

bool SampleTable::oneKind(std::size_t from, std::size_t to, bool &isInt) const
{
    if (m_wide || m_runs.empty())
        return false;
    const auto before = [](std::size_t row, const Run &r) { return row < r.first; };
    const auto next = std::upper_bound(m_runs.begin(), m_runs.end(), from, before);
    if (next == m_runs.begin() || (next != m_runs.end() && next->first < to))
        return false;
    isInt = std::prev(next)->isInt;
    return true;
}

void SampleTable::reserve(std::size_t rows)
{
    if (rows > m_capacity)
        grow(rows);
}

void SampleTable::grow(std::size_t atLeast)
{
    // A row count no array could hold is refused before it wraps the byte
    // counts below into a small, wrongly sized allocation.
    constexpr std::size_t kMaxRows = std::numeric_limits<std::size_t>::max() / 4 / sizeof(Sample);
    if (atLeast > kMaxRows)
        throw std::bad_alloc();
    // Grow by half again: untouched pages of a mapping cost no memory, so
    // the slack is virtual only.
    const std::size_t rows = std::max({atLeast, m_capacity + m_capacity / 2, std::size_t(64)});
    if (m_wide) {
        growArray(m_wide, m_size * sizeof(Sample), m_wideBytes, rows * sizeof(Sample));
        m_capacity = m_wideBytes / sizeof(Sample);
        return;
    }
    growArray(m_seconds, m_size * sizeof(qint32), m_secondsBytes, rows * sizeof(qint32));
    growArray(m_raw, m_size * sizeof(quint32), m_rawBytes, rows * sizeof(quint32));
    m_capacity = std::min(m_secondsBytes / sizeof(qint32), m_rawBytes / sizeof(quint32));
}

void SampleTable::startRun(bool isInt)
{
    if (!m_runs.empty() && m_runs.back().first == m_size) {
        m_runs.pop_back(); // an empty run is replaced
        if (!m_runs.empty() && m_runs.back().isInt == isInt)
            return;
    }
    if (m_runs.size() >= kMaxRuns)
        widen();
    else
        m_runs.push_back({m_size, isInt});
}

void SampleTable::widen()
{
    std::size_t bytes = 0;
    const std::size_t rows = std::max(m_capacity, std::size_t(64));
    auto *wide = static_cast<Sample *>(allocateArray(rows * sizeof(Sample), bytes));
    for (std::size_t i = 0; i < m_size; ++i)
        wide[i] = (*this)[i];
    const std::size_t size = m_size;
    release();
    m_wide = wide;
    m_wideBytes = bytes;
    m_size = size;
    m_capacity = bytes / sizeof(Sample);
}

SampleTable::Space SampleTable::appendSpace(std::size_t n, bool isInt)
{
    if (!m_wide && (m_runs.empty() || m_runs.back().isInt != isInt))
        startRun(isInt);
    if (m_size + n > m_capacity)
        grow(m_size + n);
    if (m_wide)
        return {nullptr, nullptr};
    return {m_seconds + m_size, m_raw + m_size};
}

void SampleTable::append(double idopont, double avalue)
{
    if (!m_wide) {
        qint32 seconds = 0;
        const bool current = !m_runs.empty() && m_runs.back().isInt;
        const bool fitsCurrent =
            !m_runs.empty() && (current ? holdsAsInt(avalue) : holdsAsFloat(avalue));
        if (wholeSecond(idopont, seconds)) {
            if (!fitsCurrent) {
                if (holdsAsInt(avalue))
                    startRun(true);
                else if (holdsAsFloat(avalue))
                    startRun(false);
                else
                    widen();
            }
        } else {
            widen();
        }
        if (!m_wide) {
            if (m_size == m_capacity)
                grow(m_size + 1);
            const bool isInt = m_runs.back().isInt;
            m_seconds[m_size] = seconds;
            m_raw[m_size] = isInt ? quint32(qint32(avalue)) : std::bit_cast<quint32>(float(avalue));
            ++m_size;
            return;
        }
    }
    if (m_size == m_capacity)
        grow(m_size + 1);
    m_wide[m_size++] = {idopont, avalue};
}

} // namespace vantrel
