// The message rows every MMC driver build carries in its string table: Japanese text at id N,
// English twin at N + 10000. Used inside a module's StringEntry table:
//   constexpr plat::res::StringEntry kStrings[] = { ..., SFF_MESSAGE_STRINGS };
#pragma once

// Supplies ready-made id and text rows that a driver module drops into its constant string table.
// SFF_MESSAGE_STRINGS_WITH expands to the whole comma-separated list with no comma after the last
// row, so the table that uses it must put one there before adding rows of its own. The code in
// sff_messages.cpp picks from the Japanese numbering: 7500 heads a message, 7501 to 7520 say what
// happened and 7601 to 7607 say what to do. The check-the-connection advice is a macro because ids
// 5050 and 7604 share it, so one edit changes both rows, while 7607 spells out its own longer
// copy.
#define SFF_ADVICE_CHECK_JA                                                                        \
    "1.ﾒﾃﾞｨｱを交換してみる。\r\n2.ｹｰﾌﾞﾙ・ﾏｽﾀ／ｽﾚｰﾌﾞのﾁｪｯｸをおこなう。\r\n3.ﾊﾟｿｺﾝ・ﾄﾞﾗｲﾌﾞを再起動する。" \
    "\r\nこれらを行なっても改善されない場合には、ﾕｰｻﾞｰｻﾎﾟｰﾄにご連絡ください。"
// Keep this in step with the Japanese text above, since the rows 15050 and 17604 both take it.
// Adjacent literals join into one string and the line breaks are part of it, so a new line needs
// its own \r\n. Joined, it has 136 characters, well inside the 256-byte buffers that the MMC
// callers pass for advice. The Japanese twin is harder to judge by eye: a half-width katakana
// takes one byte in Shift-JIS but three in UTF-8, so its size in bytes depends on the encoding the
// text ends up in.
#define SFF_ADVICE_CHECK_EN                                                                   \
    "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n" \
    "2. Insert another disc\r\n3. Restart the computer/drive."

// Expansion happens where the macro is used, so it may name SFF_MESSAGE_STRINGS_WITH before that
// is defined below. The rows 5000 and 17607 are present whichever macro a build takes; a table
// that also lists these ids itself would hold two rows for one id. A new message needs both rows,
// N and N + 10000, and a new parameter needs a value here too. Keep // comments out of the rows:
// the backslashes join the lines before comments are recognised, so the rest of the list would
// vanish into the comment.
#define SFF_MESSAGE_STRINGS SFF_MESSAGE_STRINGS_WITH("", "")
// The same rows with the texts of ids 5000 and 17607, which only some builds carry.
#define SFF_MESSAGE_STRINGS_WITH(text5000, text17607)                                            \
    {5000, text5000}, {15000, "The drive has reported an error."},                                      \
    {5001, "ｾﾚｸｼｮﾝでﾀｲﾑｱｳﾄが発生しました。"}, {15001, "A time-out in selection has occurred."},        \
    {5002, "送受信ﾃﾞｰﾀが異常です。"}, {15002, "Bad condition in performing the data transfer."},     \
    {5003, "予期しないﾊﾞｽﾌﾘｰが発生しました。"}, {15003, "Unexpected bus free occurred."},             \
    {5004, "ﾌｪｰｽﾞｼｰｹﾝｽでｴﾗｰが発生しました。"}, {15004, "Target bus phase sequence failure occurred."}, \
    {5005, "ﾀｲﾑｱｳﾄが発生しました。"},                                                               \
    {15005, "A time-out occurred while SRB was waiting to be processed."},                        \
    {5006, "ﾀｲﾑｱｳﾄが発生しました。"}, {15006, "The adapter timed out while processing SRB."},        \
    {5007, "ﾒｯｾｰｼﾞが拒絶されました。"},                                                             \
    {15007, "The adapter received message reject status while processing SRB."},                 \
    {5008, "ﾊﾞｽﾘｾｯﾄが発生しました。"}, {15008, "A bus reset was detected."},                          \
    {5009, "ﾊﾟﾘﾃｨｴﾗｰが発生しました。"}, {15009, "A parity error was detected."},                      \
    {5010, "ﾘｸｴｽﾄｾﾝｽに失敗しました。"}, {15010, "The adapter failed in issuing REQUEST SENSE."},       \
    {5011, "予期しないATAPI I/Oｴﾗｰです。"}, {15011, "An unexpected ATAPI I/O error occurred."},        \
    {5050, SFF_ADVICE_CHECK_JA}, {15050, SFF_ADVICE_CHECK_EN},                                    \
    {7500, "ATAPIのｴﾗｰが発生しました。"}, {17500, "An ATAPI error occurred."},                         \
    {7501, "ｴﾗｰは回復処理されました。"}, {17501, "The error was recovered."},                          \
    {7502, "ﾄﾞﾗｲﾌﾞが使用可能な状態ではありません。"}, {17502, "The drive is not ready."},                 \
    {7503, "ﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱがｾｯﾄされていません。"}, {17503, "There is no disc in the drive."},            \
    {7504, "ﾒﾃﾞｨｱに異常が見られます。"}, {17504, "Disc error."},                                       \
    {7505, "ﾊｰﾄﾞｳｪｱｴﾗｰが発生しました。"}, {17505, "Hardware error."},                                  \
    {7506, "間違ったATAPIｺﾏﾝﾄﾞﾘｸｴｽﾄが発行されました。"},                                             \
    {17506, "An illegal request has been reported by ATAPI command."},                            \
    {7507, "ﾕﾆｯﾄｱﾃﾝｼｮﾝ状態です。"}, {17507, "Unit attention status."},                                \
    {7508, "ﾌﾞﾗﾝｸﾁｪｯｸ状態です。"}, {17508, "Blank check status."},                                    \
    {7509, "ATAPIｺﾏﾝﾄﾞは強制終了しました。"}, {17509, "ATAPI command has been terminated."},           \
    {7510, "ﾃﾞｰﾀの転送ｽﾋﾟｰﾄﾞが足りません。"}, {17510, "Data transfer speed is too low."},              \
    {7511, "ﾎﾞﾘｭｰﾑｵｰﾊﾞｰﾌﾛｰが発生しました。"}, {17511, "Volume overflow occurred."},                    \
    {7512, "予期しないATAPIｴﾗｰです。"}, {17512, "An unexpected ATAPI error occurred."},                \
    {7513, "ｺﾏﾝﾄﾞが拒否されました。"}, {17513, "The command has been rejected by an ATAPI drive."},    \
    {7514, "予期しないﾒｯｾｰｼﾞﾌｪｰｽﾞｴﾗｰです。"}, {17514, "An unexpected message phase error occurred."},  \
    {7515, "異常が発生しましたが詳細情報の取得に失敗しました。"},                                     \
    {17515, "A drive error occurred. The detail of information could not be obtained."},          \
    {7516, "BUSY状態です。"}, {17516, "The ATAPI drive is busy."},                                   \
    {7517, "ｺﾏﾝﾄﾞ終了状態です。"}, {17517, "The command was terminated."},                            \
    {7518, "予期しないｽﾃｰﾀｽです。"}, {17518, "Unexpected status."},                                   \
    {7519, "このメディアには、指定の速度で書き込めません。"},                                         \
    {17519, "The currently specified recording speed is not supported."},                         \
    {7520, "このドライブは、CD-RW(x2)メディアには対応しておりません。"},                              \
    {17520, "The drive in use does not support CD-RW (x2) media."},                                \
    {7601, "ﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱをｾｯﾄしてください。"}, {17601, "Please insert a disc into the drive."},        \
    {7602, "この問題を回避するには、\r\n1.高速なﾊｰﾄﾞﾃﾞｨｽｸ・ﾊﾟｿｺﾝを使用する。\r\n"                       \
           "2.ﾊｰﾄﾞﾃﾞｨｽｸのﾌﾗｸﾞﾒﾝﾃｰｼｮﾝをなくす。\r\n3. ｵﾝｻﾞﾌﾗｲを使用しない。"},                            \
    {17602, "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a "  \
            "fast ATAPI I/O \r\n2. Defragment the HD\r\n3. Do not select On-The-Fly."},            \
    {7603, "しばらく時間をおいてから再試行してください。"}, {17603, "Please try again in a moment.."}, \
    {7604, SFF_ADVICE_CHECK_JA}, {17604, SFF_ADVICE_CHECK_EN},                                    \
    {7605, "他のメーカーのメディアを使用するか、\r\n書き込み速度を落として下さい。"},                   \
    {17605, "Please replace the disc with media from another manufacturer, or select slower "       \
            "recording speed."},                                                                   \
    {7606, "CD-RW(x4)/CD-RW(High)/CD-Rメディアをご使用ください。"},                                 \
    {17606, "Please use CD-RW (x4), CD-RW (High) or CD-R media."},                                 \
    {7607, "1.ﾒﾃﾞｨｱを交換してみる。\r\n2.ｹｰﾌﾞﾙ・ﾏｽﾀ／ｽﾚｰﾌﾞのﾁｪｯｸをおこなう。\r\n3.ﾊﾟｿｺﾝ・ﾄﾞﾗｲﾌﾞを再起動する。" \
           "\r\n4.最適書込み速度制御機能（Vadozoraz）の設定を確認する。\r\n"                         \
           "これらを行なっても改善されない場合には、ﾕｰｻﾞｰｻﾎﾟｰﾄにご連絡ください。"},                  \
    {17607, text17607}
