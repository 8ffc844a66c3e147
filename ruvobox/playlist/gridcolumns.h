#pragma once

// The playlist grid's columns: row 0 is the header, song rows start at 1.

namespace ruvobox {

inline constexpr int kColNumber = 0; // "%-.3d" position number
inline constexpr int kColTime = 1; // play time "%.03d:%.02d", empty until measured
inline constexpr int kColName = 2; // file name without folder and extension
inline constexpr int kColPath = 3; // full path, one pixel wide

} // namespace ruvobox
