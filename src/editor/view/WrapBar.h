#pragma once
#include <QLayout>
#include <QList>
#include <QWidget>

namespace vantrel {

// Lays its items out left to right and goes on in a new row where the
// next one would not fit, so a narrow window shows every control.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr);
    ~FlowLayout() override;
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect (or only measures); returns the height used.
    int arrange(const QRect &rect, bool place) const;
    QList<QLayoutItem *> m_items;
};

// A bar of controls in rows that wrap: what a tool bar holds, without
// the tool bar's hidden overflow.
class WrapBar : public QWidget {
public:
    explicit WrapBar(QWidget *parent = nullptr);
    void addWidget(QWidget *widget);
    // A caption and its editor, kept in one row.
    void addPair(QWidget *caption, QWidget *editor);
    void addSeparator();

private:
    FlowLayout *m_flow;
};

} // namespace vantrel
