#pragma once
#include <QString>

namespace vantrel {

// Where a drawing shows how far it got: the folder being read, the lines
// done and the log files read, each bar as a position of a maximum. The
// chart tab shows them in its label and two bars; a front end without a
// window may keep or drop them.
class DrawProgress {
public:
    virtual ~DrawProgress() = default;
    virtual void showInfo(const QString &text) = 0; // shown at once, even inside a long step
    virtual void showLines(int position, int maximum) = 0;
    virtual void showFiles(int position, int maximum) = 0;
};

} // namespace vantrel
