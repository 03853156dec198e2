// What a progress display shows: a value, endless motion ("Intermediate"),
// a halted or a failed task. Shared by the progress bar and the task
// templates that carry one.
#pragma once

namespace lumen {

enum class FXProgressKind { Normal, Intermediate, Paused, Error };

}  // namespace lumen
