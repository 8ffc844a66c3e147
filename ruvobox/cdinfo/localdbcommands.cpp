#include "ruvobox/cdinfo/localdbcommands.h"

#include "common/messagebox.h"
#include "common/textroutines.h"
#include "ruvobox/cdinfo/localdb.h"

bool CD2Click(bool cdMode, std::string_view discKey, const TLocalCDDB& currentDisc,
    const std::string& dbPath, std::string_view dateText)
{
    if (!cdMode || currentDisc.NumTracks <= 0 || TrimBlanks(discKey).empty())
        return false;
    return SaveToLocalDb(dbPath, discKey, currentDisc, dateText);
}

bool CDDB1Click(const std::string& dbPath)
{
    // "登録されているローカルCDDB情報をすべてを削除します" / "実行確認"
    if (!ConfirmOkCancel("\x93\x6F\x98\x5E\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x83\x8D"
                         "\x81\x5B\x83\x4A\x83\x8B\x43\x44\x44\x42\x8F\xEE\x95\xF1\x82\xF0"
                         "\x82\xB7\x82\xD7\x82\xC4\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC"
                         "\x82\xB7",
            "\x8E\xC0\x8D\x73\x8A\x6D\x94\x46"))
        return false;
    return ClearLocalDb(dbPath);
}
