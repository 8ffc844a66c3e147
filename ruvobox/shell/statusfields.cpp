#include "ruvobox/shell/statusfields.h"

#include <algorithm>

#include <QFontMetrics>

#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "platform/ui/qtansi.h"

namespace ruvobox {
namespace {

    constexpr int kTop = 385;
    constexpr int kHeight = 18;
    constexpr int kLefts[] = { 6, 48, 106 };
    constexpr int kWidths[] = { 41, 57, 182 };

} // namespace

void LayOutStatusFields(platform::TTransparentButton& count, platform::TTransparentButton& total,
    platform::TTransparentButton& text)
{
    // The caption shrinks its font to fit; the count needs more room only when even the
    // smallest caption font is too wide for it.
    QFont smallest = count.font();
    smallest.setPixelSize(platform::kMinCaptionPixels);
    const int needed = QFontMetrics(smallest).horizontalAdvance(
                           platform::AnsiToQString(count.Caption()))
        + 2;
    const int extra = std::clamp(needed - kWidths[0], 0, kWidths[2] / 2);
    count.setGeometry(kLefts[0], kTop, kWidths[0] + extra, kHeight);
    total.setGeometry(kLefts[1] + extra, kTop, kWidths[1], kHeight);
    text.setGeometry(kLefts[2] + extra, kTop, kWidths[2] - extra, kHeight);
}

} // namespace ruvobox
