#pragma once

// Fixed texts of the playlist: messages, questions, dialog filters and the grid's header.
// Each constant is CP932 (ANSI) text; the comment shows it.

namespace ruvobox::playlisttexts {

inline constexpr char kAppTitle[] = "Ruvobox"; // Ruvobox
inline constexpr char kUnprocessableNameText[] = "\x82\xB1\x82\xCC\x83t\x83@\x83"
                                                 "C\x83\x8B\x96\xBC\x82\xC9\x82\xCD\x8F\x88\x97\x9D"
                                                 "\x82\xC5\x82\xAB\x82\xC8\x95\xB6\x8E\x9A\x82\xAA"
                                                 "\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xE9"
                                                 "\x82\xCC\x82\xC5\x81"
                                                 "A\x0D\x0A\x83t\x83@\x83"
                                                 "C\x83\x8B\x96\xBC\x82\xF0\x82\xC2\x82\xAF\x92\xBC"
                                                 "\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x8D\xC4\x93x\x8E"
                                                 "\xC0\x8Ds\x82\xB5\x82\xC4\x82\xDD\x82\xC4\x82\xAD"
                                                 "\x82\xBE\x82\xB3\x82\xA2"; // このファイル名には処理できな文字が含まれているので、\r\nファイル名をつけ直してから再度実行してみてください
inline constexpr char kClearQuestionTail[] = ":\x8B\xC8\x8E"
                                             "c\x82\xC1\x82\xC4\x82\xE9\x82\xCC\x82\xF0\x8F\xC1\x82"
                                             "\xB5\x82\xDC\x82\xB7\x82\xA9"; // :曲残ってるのを消しますか
inline constexpr char kClearCaption[] = "\x96\xE2\x8D\x87\x82\xED\x82\xB9"; // 問合わせ
inline constexpr char kOpenFilter[]
    = "Mp3/Wav/Flac/Ogg/Opus/M4a(*.mp3;*.wav;*.flac;*.ogg;*.opus;*.m4a)|"
      "*.mp3;*.wav;*.flac;*.ogg;*.opus;*.m4a|PlayList(*.txt)|*.txt|"
      "\x82\xB7\x82\xD7\x82\xC4(*.*)|*.*"; // ...|すべて(*.*)|*.*
inline constexpr char kSaveFilter[]
    = "PlayList(*.txt)|*.txt|\x82\xB7\x82\xD7\x82\xC4(*.*)|*.*"; // PlayList(*.txt)|*.txt|すべて(*.*)|*.*
inline constexpr char kDeleteAllQuestion[] = "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x83v\x83\x8C\x83"
                                             "C\x83\x8A\x83X\x83g\x82\xF0\x8D\xED\x8F\x9C\x82\xB5"
                                             "\x82\xDC\x82\xB7"; // すべてのプレイリストを削除します
inline constexpr char kDeleteAllCaption[] = "\x8E\xC0\x8Ds\x8Am\x94"
                                            "F"; // 実行確認
inline constexpr char kSaveFailedText[]
    = "\x83v\x83\x8C\x83"
      "C\x83\x8A\x83X\x83g\x82\xF0\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
      "\x82\xB5\x82\xBD\x81"
      "B\x83v\x83\x8C\x83"
      "C\x83\x8A\x83X\x83g\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x8E"
      "c\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
      "B\x0D\x0A"; // プレイリストを保存できませんでした。プレイリストはそのまま残っています。\r\n
inline constexpr char kFolderDialogTitle[]
    = "\x8B\xC8\x83z\x83\x8B\x83_\x82\xF0\x8Ew\x92\xE8\x82\xB7\x82\xE9"; // 曲ホルダを指定する
inline constexpr char kFolderDialogStatus[] = "WAV/"
                                              "MP3\x82\xCC\x8B\xC8\x82\xAA\x93\xFC\x82\xC1\x82\xC4"
                                              "\x82\xA2\x82\xE9\x83z\x83\x8B\x83_"
                                              "\x82\xF0\x91I\x82\xF1\x82\xC5\x82\xAD\x82\xBE\x82"
                                              "\xB3\x82\xA2"; // WAV/MP3の曲が入っているホルダを選んでください
inline constexpr char kOpenDialogTitle[]
    = "\x8B\xC8(Mp3/Wav)\x82\xF0\x8AJ\x82\xAD"; // 曲(Mp3/Wav)を開く
inline constexpr char kOpenPlaylistDialogTitle[] = "\x83v\x83\x8C\x83"
                                                   "C\x83\x8A\x83X\x83g\x82\xF0\x8AJ\x82\xAD"; // プレイリストを開く
inline constexpr char kSaveDialogTitle[] = "\x83v\x83\x8C\x83"
                                           "C\x83\x8A\x83X\x83g\x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91"
                                           "\xB6\x82\xB7\x82\xE9"; // プレイリストとして保存する
inline constexpr char kSongCountFormat[] = "\x8B\xC8=%d"; // 曲=%d
inline constexpr char kTotalTimeFormat[] = "\x8E\x9E=%s"; // 時=%s
inline constexpr char kGridTimeHeader[] = "\x8E\x9E\x8A\xD4"; // 時間
inline constexpr char kGridNameHeader[] = "          \x8B\xC8\x81@\x96\xBC"; //           曲　名

} // namespace ruvobox::playlisttexts
