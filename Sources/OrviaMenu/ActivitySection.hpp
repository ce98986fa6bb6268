#pragma once

namespace orvia {

class PaneView;

/// The last section of the panes that start tool runs: the running command's
/// label beside a spinner, then the last error in red; hidden when there is
/// neither.
void addActivitySection(PaneView& pane);

} // namespace orvia
