// The string table of mmccdr: the generation marker, the driver class, the model records the
// recording library registers, and the messages with their English twins; and its version.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Expanded for id 5050 only. The similar Japanese text at 7803 is written out separately because
// its spelling differs, in the terminator and in the full-width words of step 3, so a change here
// does not reach it and has to be made there as well if both should agree. It is a macro of
// adjacent literals, which the language joins into one string inside the table's initializer.
#define CDR_CHECK_JA                                                                                \
    "1.ﾒﾃﾞｨｱを交換してみる。\r\n2.SCSIｹｰﾌﾞﾙ・ﾀｰﾐﾈｰﾀｰ・SCSI IDのﾁｪｯｸをおこなう。\r\n3.ﾊﾟｿｺﾝ・ﾄﾞﾗｲﾌﾞを再起動する。" \
    "\r\nこれらを行なっても改善されない場合には、ﾕｰｻﾞｰｻﾎﾟｰﾄにご連絡ください。"
// Expanded twice, for ids 15050 and 17803, so one edit changes both messages. An English text sits
// 10000 above its Japanese twin, as 15050 does above 5050. The order of the steps is not the same
// in the two languages: the Japanese text starts with changing the disc, while this one starts
// with the cable, terminator and ID, so the step numbers cannot be matched across them.
#define CDR_CHECK_EN \
    "Please check the SCSI connection:\r\n1. Check the SCSI cable, terminator and ID\r\n2. Insert another disc\r\n3. Restart the computer/drive."

// Model record i sits at ids 10i+10 (vendor), +1 (product), +2 (read speeds), +3 (write
// speeds), +4 (feature word); id 195 is the fourth word of record 18, which hides it.
constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {2, ""},
    {5, "2"},   // driver class
    {9, "18"},  // model records after the first
    {10, "CARAVELL"}, {11, "CD-R CDR-N820S"}, {12, "2091"}, {13, "57"}, {14, "15"},
    {20, "SANYO"}, {21, "CD-R CRD-R800S"}, {22, "2091"}, {23, "57"}, {24, "15"},
    {30, "SAF"}, {31, "CD-R8020"}, {32, "2091"}, {33, "57"}, {34, "15"},
    {40, "SANYO"}, {41, "CRD-RW1"}, {42, "2091"}, {43, "57"}, {44, "211"},
    {50, "SAF"}, {51, "CD-RW8220"}, {52, "2091"}, {53, "57"}, {54, "211"},
    {60, "LACIE"}, {61, "CDRW-BOOSTER"}, {62, "2091"}, {63, "57"}, {64, "211"},
    {70, "Memorex"}, {71, "CD-RW 8220S"}, {72, "2091"}, {73, "57"}, {74, "211"},
    {80, "CARAVELL"}, {81, "CRW-8220S"}, {82, "2091"}, {83, "57"}, {84, "211"},
    {90, "SANYO"}, {91, "CRD-RW2"}, {92, "131072"}, {93, "128"}, {94, "211"},
    {100, "SAF"}, {101, "CD-RW12432"}, {102, "131072"}, {103, "128"}, {104, "211"},
    {110, "LACIE"}, {111, "CDR-RW12432S"}, {112, "131072"}, {113, "128"}, {114, "211"},
    {120, "WDC"}, {121, "WDC12432SS"}, {122, "131072"}, {123, "128"}, {124, "211"},
    {130, "Memorex"}, {131, "CD-RW 12432S"}, {132, "131072"}, {133, "128"}, {134, "211"},
    {140, "SANYO"}, {141, "CRD-BP2"}, {142, "131072"}, {143, "128"}, {144, "211"},
    {150, "LACIE"}, {151, "CD-BP12432S"}, {152, "131072"}, {153, "128"}, {154, "211"},
    {160, "SANYO"}, {161, "CRD-BP3"}, {162, "131072"}, {163, "128"}, {164, "211"},
    {170, "SANYO"}, {171, "CRD-BP4"}, {172, "2097152"}, {173, "512"}, {174, "211"},
    {180, "SANYO"}, {181, "CRD-BP5"}, {182, "2097152"}, {183, "8335"}, {184, "211"},
    {190, "LACIE"}, {191, "CDBP-241040S"}, {192, "2097152"}, {193, "8335"}, {194, "211"},
    {195, "1"},

    {5000, "SCSI I/Oｴﾗｰが発生しました。"}, {15000, "A SCSI I/O error occurred."},
    {5001, "ｾﾚｸｼｮﾝでﾀｲﾑｱｳﾄが発生しました。"}, {15001, "A time-out in selection has occurred."},
    {5002, "送受信ﾃﾞｰﾀが異常です。"}, {15002, "Bad condition in performing the data transfer."},
    {5003, "予期しないﾊﾞｽﾌﾘｰが発生しました。"}, {15003, "Unexpected bus free occurred."},
    {5004, "ﾌｴｰｽﾞｼｰｹﾝｽでｴﾗｰが発生しました。"}, {15004, "Target bus phase sequence failure occurred."},
    {5005, "ﾀｲﾑｱｳﾄが発生しました。"}, {15005, "A time-out occurred while SRB was waiting to be processed."},
    {5006, "ﾀｲﾑｱｳﾄが発生しました。"}, {15006, "The adapter timed out while processing SRB."},
    {5007, "ﾒｯｾｰｼﾞが拒絶されました。"},
    {15007, "The adapter received message reject status while processing SRB."},
    {5008, "ﾊﾞｽﾘｾｯﾄが発生しました。"}, {15008, "A bus reset was detected."},
    {5009, "ﾊﾟﾘﾃｨｴﾗｰが発生しました。"}, {15009, "A parity error was detected."},
    {5010, "ﾘｸｴｽﾄｾﾝｽに失敗しました。"}, {15010, "The adapter failed in issuing REQUEST SENSE."},
    {5011, "予期しないSCSI I/Oｴﾗｰです。"}, {15011, "An unexpected SCSI I/O error occurred."},
    {5050, CDR_CHECK_JA}, {15050, CDR_CHECK_EN},

    {7700, "SCSIのｴﾗｰが発生しました。"}, {17700, "The drive has reported an error."},
    {7701, "ｴﾗｰは回復処理されました。"}, {17701, "The error was recovered."},
    {7702, "ﾄﾞﾗｲﾌﾞが使用できる状態ではありません。"}, {17702, "The drive is not ready."},
    {7703, "ﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱがｾｯﾄされていません。"}, {17703, "There is no disc in the drive."},
    {7704, "ﾒﾃﾞｨｱに異常が見られます。"}, {17704, "Disc error."},
    {7705, "ﾊｰﾄﾞｳｪｱｴﾗｰが発生しました。"}, {17705, "Hardware error."},
    {7706, "間違ったSCSIｺﾏﾝﾄﾞﾘｸｴｽﾄが発行されました。"},
    {17706, "An illegal request has been reported by SCSI command."},
    {7707, "ﾕﾆｯﾄｱﾃﾝｼｮﾝ状態です。"}, {17707, "Unit attention status."},
    {7708, "ﾌﾞﾗﾝｸﾁｪｯｸ状態です。"}, {17708, "Blank check status."},
    {7709, "SCSIｺﾏﾝﾄﾞは強制終了しました。"}, {17709, "SCSI command has been terminated."},
    {7710, "ﾃﾞｰﾀの転送ｽﾋﾟｰﾄﾞが足りません。"}, {17710, "Data transfer speed is too low."},
    {7711, "ﾎﾞﾘｭｰﾑｵｰﾊﾞｰﾌﾛｰが発生しました。"}, {17711, "Volume overflow occurred."},
    {7712, "定義していないSCSIｴﾗｰです。"}, {17712, "An unexpected SCSI error occurred."},
    {7713, "SCSI装置にｺﾏﾝﾄﾞが拒否されました。"}, {17713, "The command has been rejected by SCSI drive."},
    {7714, "定義していないﾒｯｾｰｼﾞﾌｪｰｽﾞｴﾗｰです。"}, {17714, "An unexpected message phase error occurred."},
    {7715, "SCSI装置に異常が発生しましたが詳細情報の取得に失敗しました。"},
    {17715, "A drive error occurred. The detail of information could not be obtained."},
    {7716, "SCSI装置がBUSY状態です。"}, {17716, "The SCSI drive is busy."},
    {7717, "ｺﾏﾝﾄﾞ終了状態です。"}, {17717, "The command was terminated."},
    {7718, "定義していないｽﾃｰﾀｽです。"}, {17718, "Unexpected status."},
    {7719, "このメディアには、指定の速度で書き込めません。"},
    {17719, "The currently specified recording speed is not supported."},
    {7800, "ﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱをｾｯﾄしてください。"}, {17800, "Please insert a disc into the drive."},
    {7801,
     "この問題を回避するには、\r\n1.高速なﾊｰﾄﾞﾃﾞｨｽｸ・SCSIﾎﾞｰﾄﾞ・ﾊﾟｿｺﾝを使用する。\r\n2.ﾊｰﾄﾞﾃﾞｨｽｸのﾌﾗｸﾞﾒﾝﾃｰｼｮﾝをなくす。\r\n3. "
     "ｵﾝｻﾞﾌﾗｲを使用しない。"},
    {17801,
     "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast SCSI I/O \r\n2. "
     "Defragment the HD\r\n3. Do not select On-The-Fly."},
    {7802, "しばらく時間をおいてから再試行してください。"}, {17802, "Please try again in a moment.."},
    {7803,
     "1.ﾒﾃﾞｨｱを交換してみる。\r\n2.SCSIｹｰﾌﾞﾙ・ﾀｰﾐﾈｰﾀ・SCSI IDのﾁｪｯｸをおこなう。\r\n3.パソコン・ドライブを再起動する。"
     "\r\nこれらを行なっても改善されない場合には、ﾕｰｻﾞｰｻﾎﾟｰﾄにご連絡ください。"},
    {17803, CDR_CHECK_EN},
    {7804, "他のメーカーのメディアを使用するか、\r\n書き込み速度を落として下さい。"},
    {17804, "Please replace the disc with media from another manufacturer, or select slower recording speed."},
};

// The version is written four times, as numbers for the file and the product and as text for each,
// and nothing here derives one from another. A new version therefore has to be entered in all
// four, or the numeric and textual forms will disagree. The designated initializers must stay in
// the order in which VersionInfo declares its members, since C++ rejects them in another order.
constexpr VersionInfo kVersion = {
    .fileVersion = {8, 6, 1, 0},
    .productVersion = {8, 6, 1, 0},
    .fileDescription = "CDR Driver",
    .fileVersionText = "8, 6, 1, 0",
    .internalName = "mmccdr",
    .originalFilename = "mmccdr.DLL",
    .productVersionText = "8, 6, 1, 0",
    .comments = "CDR Recording software",
};

}  // namespace

// Hands the table and the version to the resource macro; both have static storage, so the address
// of kVersion stays valid for the life of the module. When a model is added to the table, the text
// at id 9 has to follow: the records at 10 to 190 are 19, and the entry reads 18 because the first
// is not counted. The speed words are decimal text, so 131072 stands for the single bit 1 << 17.
// Id 195 lies between the last record's words and the place where a next record would start, 200.
DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
