#pragma once

// The three status fields under the playlist ("曲=n", "時=mm:ss", the status text).

namespace platform {
class TTransparentButton;
}

namespace ruvobox {

// Places the fields at their design bounds; a song count too long for its field (five or more
// digits) widens it, and the fields to its right give up that room.
void LayOutStatusFields(platform::TTransparentButton& count, platform::TTransparentButton& total,
    platform::TTransparentButton& text);

} // namespace ruvobox
