#include "DescriptorLimit.h"
#include <QtGlobal>
#include <algorithm>
#include <limits>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace vantrel {

#ifdef Q_OS_UNIX
namespace {

// What a limit the system calls infinite comes to: the kernel's own
// ceiling on descriptors of a process (its default).
constexpr rlim_t kUnlimited = 1024 * 1024;

} // namespace
#endif

void raiseDescriptorLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0 || limit.rlim_max != RLIM_INFINITY)
        return;
    // An unlimited hard limit may still be above what the kernel lets a
    // process open.
    raised.rlim_cur = std::max(limit.rlim_cur, kUnlimited);
    setrlimit(RLIMIT_NOFILE, &raised);
#endif
}

long descriptorLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return long(kUnlimited);
    return long(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<long>::max()));
#else
    return std::numeric_limits<int>::max();
#endif
}

} // namespace vantrel
