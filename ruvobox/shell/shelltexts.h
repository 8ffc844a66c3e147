#pragma once

// Fixed texts of the main window.
// Each constant is CP932 (ANSI) text; the comment shows it.

inline constexpr char kAppExceptionPrefix[] = "\x97\xE1\x8AO\x8F\x88\x97\x9D\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD("; // 例外処理発生しました(
inline constexpr char kModeHint[] = "\x83\x82\x81[\x83h"; // モード
inline constexpr char kModeNotReadyDesign[] = "\x95s"; // 不
inline constexpr char kLetterPlaying[] = "\x91t"; // 奏
inline constexpr char kLetterStopped[] = "\x8E~"; // 止
inline constexpr char kLetterPaused[] = "\x92\xE2"; // 停
inline constexpr char kLetterSeeking[] = "\x93\xAE"; // 動
inline constexpr char kLetterNotReady[] = "\x94\xDB"; // 否
inline constexpr char kLetterOpen[] = "\x89\xC2"; // 可
inline constexpr char kLetterInserted[] = "\x93\xFC"; // 入
inline constexpr char kLetterRemoved[] = "\x8Fo"; // 出
inline constexpr char kLetterTrackChanged[] = "\x95\xCF"; // 変
inline constexpr char kLetterSongEnded[] = "\x8FI"; // 終
inline constexpr char kLetterDeviceArrived[] = "\x91}"; // 挿
inline constexpr char kLetterDeviceRemoved[] = "\x8AJ"; // 開
inline constexpr char kLetterAutoPlayRefused[] = "\x94r"; // 排
inline constexpr char kLetterAutoPlayAllowed[] = "\x94" "F"; // 認
inline constexpr char kStatusHint[] = "\x83L\x83\x83\x83v\x83V\x83\x87\x83\x93\x82\xAA\x8C\xA9\x82\xA6\x82\xC8\x82\xAD\x82\xC8\x82\xE9\x82\xCC\x82\xC5\x81" "A\x83}\x83" "E\x83X\x82\xC9\x82\xE6\x82\xE9\x8FI\x97\xB9\x8E\xE8\x92i\x82\xF0\x83|\x83" "b\x83v\x83" "A\x83" "b\x83v"; // キャプションが見えなくなるので、マウスによる終了手段をポップアップ
inline constexpr char kSongCountFormat[] = "\x8B\xC8=%d"; // 曲=%d
inline constexpr char kTotalTimeFormat[] = "\x8E\x9E=%s"; // 時=%s
inline constexpr char kCdModeText[] = "CD\x89\x89\x91t\x83\x82\x81[\x83h\x82\xC5\x82\xB7"; // CD演奏モードです
inline constexpr char kFileModeText[] = "WAV/MP3\x89\x89\x91t\x83\x82\x81[\x83h\x82\xC5\x82\xB7"; // WAV/MP3演奏モードです
inline constexpr char kAutoRunOn[] = "CD\x8E\xA9\x93\xAE\x8BN\x93\xAE"; // CD自動起動
inline constexpr char kAutoRunOff[] = "Not CD\x8E\xA9\x93\xAE\x8BN\x93\xAE"; // Not CD自動起動
inline constexpr char kMenuJacket[] = "\x83W\x83\x83\x83P\x83" "b\x83g"; // ジャケット
inline constexpr char kMenuPlayList[] = "\x83v\x83\x8A\x83\x8A\x83X\x83g"; // プリリスト
inline constexpr char kMenuSongInformation[] = "\x8B\xC8\x8F\xEE\x95\xF1"; // 曲情報
inline constexpr char kMenuSystem[] = "\x83V\x83X\x83" "e\x83\x80"; // システム
inline constexpr char kMenuOpen[] = "\x8AJ\x82\xAD"; // 開く
inline constexpr char kMenuOpenSongs[] = "\x8B\xC8(Mp3/Wav)\x82\xF0\x8AJ\x82\xAD"; // 曲(Mp3/Wav)を開く
inline constexpr char kMenuOpenPlaylist[] = "\x83v\x83\x8C\x83" "C\x83\x8A\x83X\x83g\x82\xF0\x8AJ\x82\xAD"; // プレイリストを開く
inline constexpr char kMenuOpenFolder[] = "\x8B\xC8\x83z\x83\x8B\x83_\x82\xF0\x8Ew\x92\xE8\x82\xB7\x82\xE9"; // 曲ホルダを指定する
inline constexpr char kMenuSavePlaylist[] = "\x83v\x83\x8C\x83" "C\x83\x8A\x83X\x83g\x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91\xB6\x82\xB7\x82\xE9"; // プレイリストとして保存する
inline constexpr char kMenuScreen[] = "\x89\xE6\x96\xCA\x91I\x91\xF0"; // 画面選択
inline constexpr char kMenuOptions[] = "\x83I\x83v\x83V\x83\x87\x83\x93\x90\xDD\x92\xE8"; // オプション設定
inline constexpr char kMenuTools[] = "\x95\xE2\x8F\x95\x91\x80\x8D\xEC"; // 補助操作
inline constexpr char kMenuReloadCd[] = "CD\x8F\xEE\x95\xF1\x82\xCC\x8D\xC4\x93\xC7\x82\xDD\x8D\x9E\x82\xDD"; // CD情報の再読み込み
inline constexpr char kMenuSaveCdInfo[] = "CD\x8F\xEE\x95\xF1\x82\xF0\x83\x8D\x81[\x83J\x83\x8B\x82\xC9\x95\xDB\x91\xB6"; // CD情報をローカルに保存
inline constexpr char kMenuSaveSongInfo[] = "\x8B\xC8\x8F\xEE\x95\xF1\x82\xF0\x83\x8D\x81[\x83J\x83\x8B\x82\xC9\x95\xDB\x91\xB6"; // 曲情報をローカルに保存
inline constexpr char kMenuClearPlaylist[] = "\x83v\x83\x8C\x83" "C\x83\x8A\x83X\x83g\x82\xF0\x82\xB7\x82\xD7\x82\xC4\x83N\x83\x8A\x83" "A"; // プレイリストをすべてクリア
inline constexpr char kMenuClearLocalDb[] = "\x83\x8D\x81[\x83J\x83\x8B" "CDDB\x82\xF0\x82\xB7\x82\xD7\x82\xC4\x83N\x83\x8A\x83" "A"; // ローカルCDDBをすべてクリア
inline constexpr char kMenuHelp[] = "\x83w\x83\x8B\x83v"; // ヘルプ
inline constexpr char kMenuManual[] = "\x8Eg\x97p\x90\xE0\x96\xBE\x8F\x91\x82\xF0\x8AJ\x82\xAD"; // 使用説明書を開く
inline constexpr char kMenuVersion[] = "\x83o\x81[\x83W\x83\x87\x83\x93"; // バージョン
inline constexpr char kMenuAbout[] = "Ruvobox\x8F\xEE\x95\xF1"; // Ruvobox情報
inline constexpr char kMenuExit[] = "\x8FI\x97\xB9"; // 終了
inline constexpr char kHintImgBtn1[] = "\x89" "E\x83N\x83\x8A\x83" "b\x83N\x82\xC5\x83\x81\x83j\x83\x85\x81[\x82\xAA\x8Fo\x82\xDC\x82\xB7"; // 右クリックでメニューが出ます
inline constexpr char kHintMinimize[] = "\x83" "f\x83X\x83N\x83g\x83" "b\x83v\x82\xCC\x83^\x83X\x83N\x83o\x81[\x82\xC9\x8D\xC5\x8F\xAC\x89\xBB\x82\xB7\x82\xE9"; // デスクトップのタスクバーに最小化する
inline constexpr char kHintEnd[] = "\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xF0\x8FI\x97\xB9\x82\xB7\x82\xE9"; // プログラムを終了する
inline constexpr char kHintEject[] = "\x82" "b\x82" "c\x83g\x83\x8C\x83" "C\x82\xF0\x8AJ\x82\xAD"; // ＣＤトレイを開く
inline constexpr char kHintOpen[] = "Wav/Mp3\x82\xF0\x8AJ\x82\xAD"; // Wav/Mp3を開く
inline constexpr char kHintRewind[] = "\x8B\xC8\x82\xCC\x8D\xC5\x8F\x89\x82\xC9\x88\xDA\x93\xAE\x82\xB7\x82\xE9"; // 曲の最初に移動する
inline constexpr char kHintPlay[] = "\x89\x89\x91t\x82\xF0\x8AJ\x8En\x82\xB7\x82\xE9"; // 演奏を開始する
inline constexpr char kHintPause[] = "\x89\x89\x91t\x82\xCC\x88\xEA\x8E\x9E\x92\xE2\x8E~/\x8D\xC4\x8AJ"; // 演奏の一時停止/再開
inline constexpr char kHintStop[] = "\x89\x89\x91t\x82\xF0\x8FI\x82\xA6\x82\xE9"; // 演奏を終える
inline constexpr char kHintNext[] = "\x8E\x9F\x82\xCC\x8B\xC8\x82\xF0\x89\x89\x91t\x82\xB7\x82\xE9"; // 次の曲を演奏する
inline constexpr char kHintBack[] = "\x82R\x82O\x95" "b\x96\xDF\x82\xB7"; // ３０秒戻す
inline constexpr char kHintFoward[] = "\x82R\x82O\x95" "b\x90i\x82\xDF\x82\xE9"; // ３０秒進める
inline constexpr char kHintCdMode[] = "Mp3\x83v\x83\x8C\x83" "C\x83\x8A\x83X\x83g\x82\xCC\x89\x89\x91t\x8F\x87\x88\xCA\x82\xF0\x8F\xE3\x89\xBA\x82\xC9\x88\xDA\x93\xAE\x82\xB7\x82\xE9[+Shift\x82\xC5\x89\xBA\x82\xD6](\x89\x89\x91t\x8E\x9E\x95s\x89\xC2)"; // Mp3プレイリストの演奏順位を上下に移動する[+Shiftで下へ](演奏時不可)
inline constexpr char kHintPlayMode[] = "CD\x82\xA9\x83t\x83@\x83" "C\x83\x8B\x89\x89\x91t\x82\xA9\x82\xF0\x90\xD8\x82\xE8\x82\xA9\x82\xA6\x82\xE9(\x89\x89\x91t\x8E\x9E\x95s\x89\xC2)"; // CDかファイル演奏かを切りかえる(演奏時不可)
inline constexpr char kHintConfig[] = "\x83W\x83\x83\x83P\x83" "b\x83g\x89\xE6\x91\x9C\x81\xA8\x83v\x83\x8C\x83" "C\x83\x8A\x83X\x83g\x81\xA8\x8B\xC8\x8F\xDA\x8D\xD7\x90\xD8\x82\xE8\x91\xD6\x82\xA6"; // ジャケット画像→プレイリスト→曲詳細切り替え
inline constexpr char kSpinner0[] = "\x81\\"; // ―
inline constexpr char kSpinner1[] = "\x81_"; // ＼
inline constexpr char kSpinner2[] = "\x81" "b"; // ｜
inline constexpr char kSpinner3[] = "\x81^"; // ／
inline constexpr char kExitQuestion[] = "\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7"; // 終了します
inline constexpr char kExitRemaining[] = " \x8E" "c\x8B\xC8\x90\x94="; //  残曲数=
inline constexpr char kExitCaption[] = "\x91\x80\x8D\xEC\x8Am\x94" "F"; // 操作確認
inline constexpr char kGridTimeHeader[] = "\x8E\x9E\x8A\xD4"; // 時間
inline constexpr char kGridNameHeader[] = "          \x8B\xC8\x81@\x96\xBC"; //           曲　名
inline constexpr char kNoCdText[] = "NO CD"; // NO CD
inline constexpr char kDefaultArtistNameText[] = "\x89\x89\x8E\xD2\x95s\x96\xBE"; // 演者不明
