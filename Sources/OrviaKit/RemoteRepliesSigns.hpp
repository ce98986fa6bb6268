#pragma once

// The signs of the phone replies by code point, written as escapes so that a
// variation selector (U+FE0F) cannot get lost in an edit.

namespace orvia::RemoteReplies::Sign {

inline constexpr char coffee[] = "\u2615\uFE0F";
inline constexpr char chart[] = "\U0001F4CA";
inline constexpr char questionMark[] = "\u2753";
inline constexpr char thinking[] = "\U0001F914";
inline constexpr char shrug[] = "\U0001F937";
inline constexpr char green[] = "\U0001F7E2";
inline constexpr char yellow[] = "\U0001F7E1";
inline constexpr char check[] = "\u2705";
inline constexpr char pause[] = "\u23F8";
inline constexpr char stop[] = "\u23F9";
inline constexpr char play[] = "\u25B6\uFE0F";
inline constexpr char plug[] = "\U0001F50C";
inline constexpr char battery[] = "\U0001F50B";
inline constexpr char thermometer[] = "\U0001F321";
inline constexpr char hot[] = "\U0001F975";
inline constexpr char fire[] = "\U0001F525";
inline constexpr char laptop[] = "\U0001F4BB";
inline constexpr char offline[] = "\U0001F4F5";
inline constexpr char raisedHand[] = "\U0001F64B";
inline constexpr char sun[] = "\u2600\uFE0F";
inline constexpr char moon[] = "\U0001F319";
inline constexpr char refresh[] = "\U0001F504";
inline constexpr char shield[] = "\U0001F6E1";
inline constexpr char sleeping[] = "\U0001F634";
inline constexpr char noEntry[] = "\u26D4\uFE0F";
inline constexpr char hourglass[] = "\u231B\uFE0F";
inline constexpr char writing[] = "\u270D\uFE0F";
inline constexpr char thumbsUp[] = "\U0001F44D";
inline constexpr char boxChecked[] = "\u2611\uFE0F";
inline constexpr char boxEmpty[] = "\u25FB\uFE0F";

inline constexpr char middleDot[] = "\u00B7";
inline constexpr char bullet[] = "\u2022";
inline constexpr char enDash[] = "\u2013";
inline constexpr char ellipsis[] = "\u2026";
inline constexpr char openQuote[] = "\u201C";
inline constexpr char closeQuote[] = "\u201D";

} // namespace orvia::RemoteReplies::Sign
