#pragma once
#include <QRect>
#include <QVector>
#include <algorithm>
#include <vector>

namespace vantrel {

// The pixels of a paint area that opaque strokes painted later will cover:
// per pixel column one stretch of rows (of two stretches apart the longer
// one is kept, so whatever cut() leaves out is sure to be painted over).
// Dense lines fill most of a column each; cutting what a later line hides
// keeps a chart of many such lines from painting every pixel many times.
class PixelCover {
public:
    // Columns left..right; pixels outside them are never taken as covered.
    PixelCover(int left, int right)
        : m_left(left), m_top(std::size_t(std::max(0, right - left + 1)), 1),
          m_bottom(m_top.size(), 0)
    {
    }

    void add(const QRect &r)
    {
        for (int x = std::max(r.left(), m_left); x <= std::min(r.right(), right()); ++x) {
            int &top = m_top[std::size_t(x - m_left)], &bottom = m_bottom[std::size_t(x - m_left)];
            const bool empty = top > bottom;
            if (!empty && r.top() <= bottom + 1 && r.bottom() >= top - 1) { // touching: one stretch
                top = std::min(top, r.top());
                bottom = std::max(bottom, r.bottom());
            } else if (empty || r.height() > bottom - top + 1) {
                top = r.top();
                bottom = r.bottom();
            }
        }
    }

    // Appends the pixels of r that stay uncovered: r itself when the cover
    // cuts nothing from it, else a rectangle per column and stretch.
    void cut(const QRect &r, QVector<QRect> &out) const
    {
        const auto hidden = [&](int x, int &top, int &bottom) {
            if (x < m_left || x > right())
                return false;
            top = m_top[std::size_t(x - m_left)];
            bottom = m_bottom[std::size_t(x - m_left)];
            return top <= bottom && top <= r.bottom() && bottom >= r.top();
        };
        int top = 0, bottom = 0;
        int x = r.left();
        while (x <= r.right() && !hidden(x, top, bottom))
            ++x;
        if (x > r.right()) {
            out << r;
            return;
        }
        if (x > r.left())
            out << QRect(r.left(), r.top(), x - r.left(), r.height());
        for (; x <= r.right(); ++x) {
            if (!hidden(x, top, bottom)) {
                out << QRect(x, r.top(), 1, r.height());
                continue;
            }
            if (r.top() < top)
                out << QRect(x, r.top(), 1, top - r.top());
            if (r.bottom() > bottom)
                out << QRect(x, bottom + 1, 1, r.bottom() - bottom);
        }
    }

private:
    int right() const { return m_left + int(m_top.size()) - 1; }
    int m_left;
    std::vector<int> m_top, m_bottom; // an empty column has top > bottom
};

} // namespace vantrel
