#include "SampleTable.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vantrel {

namespace {
constexpr std::size_t kMapThreshold = 1u << 20; // bytes; smaller tables use the heap
constexpr std::size_t kHugePage = 2u << 20;

std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

#ifdef __linux__
// A mapping that starts on a huge-page boundary, so that all of it can be
// backed by huge pages.
void *mapAligned(std::size_t bytes)
{
    void *raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return raw;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + bytes;
    if (start + bytes + kHugePage > tail)
        munmap(reinterpret_cast<void *>(tail), start + bytes + kHugePage - tail);
    return reinterpret_cast<void *>(aligned);
}
#endif
} // namespace

SampleTable::~SampleTable() { clear(); }

SampleTable::SampleTable(SampleTable &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, false))
{
}

SampleTable &SampleTable::operator=(SampleTable &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void SampleTable::clear()
{
#ifdef __linux__
    if (m_mapped)
        munmap(m_data, m_capacity * sizeof(Sample));
    else
#endif
        std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
}

void SampleTable::reserve(std::size_t rows)
{
    if (rows > m_capacity)
        grow(rows);
}

void SampleTable::grow(std::size_t atLeast)
{
    // Grow by half again: untouched pages of a mapping cost no memory, so
    // the slack is virtual only.
    std::size_t rows = std::max({atLeast, m_capacity + m_capacity / 2, std::size_t(64)});
    std::size_t bytes = rows * sizeof(Sample);
#ifdef __linux__
    if (bytes >= kMapThreshold) {
        bytes = roundUp(bytes, kHugePage);
        void *p;
        if (m_mapped) {
            p = mremap(m_data, m_capacity * sizeof(Sample), bytes, MREMAP_MAYMOVE);
        } else {
            p = mapAligned(bytes);
            if (p != MAP_FAILED && m_size)
                std::memcpy(p, m_data, m_size * sizeof(Sample));
            if (p != MAP_FAILED)
                std::free(m_data);
        }
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        m_data = static_cast<Sample *>(p);
        m_capacity = bytes / sizeof(Sample);
        m_mapped = true;
        return;
    }
#endif
    void *p = std::realloc(m_data, bytes);
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<Sample *>(p);
    m_capacity = rows;
}

} // namespace vantrel
