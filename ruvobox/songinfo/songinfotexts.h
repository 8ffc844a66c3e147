#pragma once

// Fixed texts of the song information panel and its captions.
// Each constant is CP932 (ANSI) text; the comment shows it.

namespace ruvobox {

inline constexpr char kNoSaveWhilePlaying[] = "\x89\x89\x91t\x82\xA0\x82\xE9\x82\xA2\x82\xCD\x88\xEA\x8E\x9E\x92\x86\x8E~\x92\x86\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"; // 演奏あるいは一時中止中はできません
inline constexpr char kSaveQuestion[] = "\x8B\xC8\x8F\xEE\x95\xF1\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC\x82\xB7"; // 曲情報を保存します
inline constexpr char kSaveCaption[] = "\x91\x80\x8D\xEC\x8Am\x94" "F"; // 操作確認
inline constexpr char kUnknownTitle[] = "\x8B\xC8\x96\xBC\x95s\x96\xBE"; // 曲名不明
inline constexpr char kUnknownArtist[] = "\x89\x89\x8E\xD2\x95s\x96\xBE"; // 演者不明
inline constexpr char kNote[] = "\x81\xF4"; // ♪
inline constexpr char kFullOpen[] = "\x81i"; // （
inline constexpr char kFullClose[] = "\x81j"; // ）
inline constexpr char kWideSlashSpaced[] = "\x81@\x81^\x81@"; // 　／　
inline constexpr char kSlashSpaced[] = " \x81^ "; //  ／ 
inline constexpr char kFullSlash[] = "\x81^"; // ／
inline constexpr char kLabelHeading[] = "\x81\x9C\x8B\xC8\x8F\xEE\x95\xF1"; // ●曲情報
inline constexpr char kLabelAlbum[] = "\xB1\xD9\xCA\xDE\xD1"; // ｱﾙﾊﾞﾑ
inline constexpr char kLabelArtist[] = "\x89\x89\x8E\xD2"; // 演者
inline constexpr char kLabelAlbumId[] = "\x94\xD5\xDEID"; // 盤ﾞID
inline constexpr char kLabelAlbumTracks[] = "\xC4\xD7\xAF\xB8\x90\x94"; // ﾄﾗｯｸ数
inline constexpr char kLabelAlbumTime[] = "\x91S\x8E\x9E\x8A\xD4"; // 全時間
inline constexpr char kLabelTrack[] = "\xC4\xD7\xAF\xB8"; // ﾄﾗｯｸ
inline constexpr char kLabelTime[] = "\x8E\x9E\x8A\xD4"; // 時間
inline constexpr char kHintCdId[] = "\x89\xB9\x8AyCD\x82\xCCID"; // 音楽CDのID
inline constexpr char kHintSongId[] = "\x8B\xC8\x82\xCCID"; // 曲のID
inline constexpr char kLabelTitle[] = "\x83^\x83" "C\x83g\x83\x8B"; // タイトル
inline constexpr char kLabelLyricist[] = "\x8D\xEC\x8E\x8D"; // 作詩
inline constexpr char kLabelComposer[] = "\x8D\xEC\x8B\xC8"; // 作曲
inline constexpr char kLabelArranger[] = "\x95\xD2\x8B\xC8"; // 編曲
inline constexpr char kLabelBand[] = "\x89\x89\x91t"; // 演奏
inline constexpr char kLabelYear[] = "\xD8\xD8\xB0\xBD\x94N"; // ﾘﾘｰｽ年
inline constexpr char kLabelGenre[] = "\xBC\xDE\xAC\xDD\xD9"; // ｼﾞｬﾝﾙ
inline constexpr char kLabelComment[] = "\x83R\x83\x81\x83\x93\x83g"; // コメント
inline constexpr char kTagWriteFailed[] = "\x8B\xC8\x8F\xEE\x95\xF1\x82\xF0\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"; // 曲情報をファイルに書き込めませんでした

} // namespace ruvobox
