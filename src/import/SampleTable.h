#pragma once
#include <QString>
#include <cstddef>

namespace vantrel {

// One row of a sample table: the time (days since 1899-12-30, wall clock)
// and the value.
struct Sample {
    double idopont;
    double avalue;
};

// The samples of one chart line: contiguous rows in append order, 16 bytes
// each. Move-only; large tables live in their own mapping with huge pages,
// so they grow without copying and without page-fault storms.
class SampleTable {
public:
    static constexpr const char *kTimeField = "idopont";
    static constexpr const char *kValueField = "avalue";

    SampleTable() = default;
    ~SampleTable();
    SampleTable(SampleTable &&other) noexcept;
    SampleTable &operator=(SampleTable &&other) noexcept;
    SampleTable(const SampleTable &) = delete;
    SampleTable &operator=(const SampleTable &) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    const Sample *data() const { return m_data; }
    const Sample *begin() const { return m_data; }
    const Sample *end() const { return m_data + m_size; }
    const Sample &operator[](std::size_t i) const { return m_data[i]; }

    void reserve(std::size_t rows);
    void append(double idopont, double avalue)
    {
        if (m_size == m_capacity) [[unlikely]]
            grow(m_size + 1);
        m_data[m_size++] = {idopont, avalue};
    }
    void clear();

    // Direct access for the reader's hot loop: room for n more rows.
    Sample *appendSpace(std::size_t n)
    {
        if (m_size + n > m_capacity)
            grow(m_size + n);
        return m_data + m_size;
    }
    void commit(std::size_t n) { m_size += n; }

private:
    void grow(std::size_t atLeast);
    Sample *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace vantrel
