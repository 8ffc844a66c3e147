#pragma once

// Fixed texts of the CD information pipeline: the status line, the source button and the
// default names. Each constant is CP932 (ANSI) text; the comment shows it.

namespace ruvobox {

inline constexpr char kStatusLocalDb[] = "LocalCDDB\x93o\x98^\x82\xA0\x82\xE8"; // LocalCDDB登録あり
inline constexpr char kStatusCdTextError[]
    = "CD-TEXT\x8E\xE6\x93\xBEProcess\x83G\x83\x89\x81["; // CD-TEXT取得Processエラー
inline constexpr char kStatusMetaFound[] = "CDDB\x8F\xEE\x95\xF1\x82\xA0\x82\xE8"; // CDDB情報あり
inline constexpr char kStatusMetaMissing[]
    = "CDDB\x8F\xEE\x95\xF1\x82\xAA\x82\xC8\x82\xA2"; // CDDB情報がない
inline constexpr char kStatusDefaultNames[]
    = "CD Track\x96\xBC\x82\xF0\x95\x5C\x8E\xA6"; // CD Track名を表示

// What is being asked while the naming waits on a helper.
inline constexpr char kStatusAskingCdText[]
    = "CD-TEXT\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x92\x86\x81"
      "c"; // CD-TEXT読み込み中…
inline constexpr char kStatusAskingMeta[]
    = "CDDB\x8F\xEE\x95\xF1\x82\xF0\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\x92\x86\x81"
      "c"; // CDDB情報を問い合わせ中…

inline constexpr char kCaptionLocalDb[] = "[LD]";
inline constexpr char kCaptionCdText[] = "[TX]";
inline constexpr char kCaptionMetaFetcher[] = "[RD]";
inline constexpr char kCaptionDefaults[] = "[NI]";

inline constexpr char kUnknownDiscTitle[] = "\x95s\x96\xBE\x83^\x83"
                                            "C\x83g\x83\x8B"; // 不明タイトル
inline constexpr char kUnknownAlbum[] = "\x95s\x96\xBE\x83"
                                        "A\x83\x8B\x83o\x83\x80"; // 不明アルバム
inline constexpr char kUnknownArtist[] = "\x95s\x96\xBE\x83"
                                         "A\x81[\x83`\x83X\x83g"; // 不明アーチスト
inline constexpr char kDefaultGenre[] = "JPops";
inline constexpr char kDefaultTrackTitleFormat[] = "Track %.02d";

// Label1 while the fetcher runs, and once it has ended.
inline constexpr char kFetcherRunning[] = "False";
inline constexpr char kFetcherEnded[] = "True";

} // namespace ruvobox
