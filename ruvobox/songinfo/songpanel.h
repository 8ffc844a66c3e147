#pragma once

// The song information screen's controls: the album box, the track line with the previous and
// next buttons, the song's fields and the comment memo, built into the screen's panel. The panel
// only shows and edits texts; what they hold and what the buttons do is TSongInfo's and the
// window's.

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "ruvobox/songinfo/songinfo.h"

namespace ruvobox {

class TSongPanel
{
public:
    // Builds the controls into panel (the screen) and albumBox (its lowered album frame);
    // kindInfomation is the source marker that the window owns. Nothing is owned here: Qt's
    // parents own the controls.
    TSongPanel(platform::TPanel* panel, platform::TPanel* albumBox,
        platform::TTransparentButton* kindInfomation);

    // The texts the controls show now (with the user's edits), and putting texts into them.
    TSongFields Fields() const;
    void SetFields(const TSongFields& fields);

    platform::TEdit* edtAlbum;
    platform::TEdit* edtAlbumArtist;
    platform::TEdit* edtAlbumId;
    platform::TEdit* edtAlbumTracks;
    platform::TEdit* edtAlbumTime;
    platform::TEdit* edtTrack;
    platform::TButton* SpeedButton1; // previous
    platform::TButton* SpeedButton2; // next
    platform::TEdit* edtTime;
    platform::TEdit* edtCdId;
    platform::TEdit* edtSongId;
    platform::TEdit* edtTitle;
    platform::TEdit* edtArtist;
    platform::TEdit* edtLyrcist;
    platform::TEdit* edtComporser;
    platform::TLabel* Label1; // the composer's caption; shows whether the metadata fetcher runs
    platform::TEdit* edtArranger;
    platform::TEdit* edtBand;
    platform::TEdit* edtYear;
    platform::TEdit* edtGenre;
    platform::TMemo* memComment;
    platform::TTransparentButton* lblKindInfomation;
};

} // namespace ruvobox
