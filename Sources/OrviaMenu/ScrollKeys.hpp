#pragma once

class QKeyEvent;

namespace orvia {

/// Whether `event` is a key a scroll bar moves by: the arrows up and down,
/// Page Up and Page Down, Home and End, without a modifier.
bool isScrollKey(const QKeyEvent& event);

} // namespace orvia
