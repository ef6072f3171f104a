#pragma once

namespace vantrel {

// Lifts the process's soft limit of open descriptors to its hard limit, so
// that a run over many devices has all the system grants (the common soft
// limit of 1,024 is meant for programs that still wait with select()).
// Called once at start; what cannot be lifted stays as it was.
void raiseDescriptorLimit();

// How many descriptors the process may have open now: its soft limit, or
// a large number where there is no such limit.
long descriptorLimit();

} // namespace vantrel
