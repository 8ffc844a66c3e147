/*
 * Builds the song information controls at fixed pixel positions and copies texts between them and
 * TSongFields. The constructor creates each control once, parented to the screen panel or to the
 * album box so that Qt frees them. Fields reads the controls in the same field order that
 * SetFields writes them, so SetFields followed by Fields gives back the same texts unless the user
 * edited in between.
 */
#include "songpanel.h"

#include <QFont>

#include "ruvobox/songinfo/songinfotexts.h"

using namespace platform;

namespace ruvobox {

namespace {

    // Every caption and edit is this high. The panel's rows step by 20 and the album box's by 18,
    // so the album box's edits touch.
    constexpr int kRowHeight = 18;

    TLabel* Caption(QWidget* parent, const char* text, int left, int top, int width)
    {
        auto* label = new TLabel(parent, text);
        SetBounds(label, left, top, width, kRowHeight);
        return label;
    }

    // The context menu is switched off on every edit. readOnly marks the fields the user may not
    // change: the album's track count and time, the CDDB-ID, the track, the time and the song
    // identifier.
    TEdit* Edit(QWidget* parent, int left, int top, int width, bool readOnly = false)
    {
        auto* edit = new TEdit(parent);
        SetBounds(edit, left, top, width, kRowHeight);
        edit->setReadOnly(readOnly);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        return edit;
    }

} // namespace

TSongPanel::TSongPanel(TPanel* panel, TPanel* albumBox, TTransparentButton* kindInfomation)
    : lblKindInfomation(kindInfomation)
{
    Caption(albumBox, kLabelAlbum, 4, 1, 38);
    edtAlbum = Edit(albumBox, 44, 1, 160);
    Caption(albumBox, kLabelAlbumId, 207, 1, 34);
    edtAlbumId = Edit(albumBox, 242, 1, 50);
    Caption(albumBox, kLabelArtist, 4, 19, 38);
    edtAlbumArtist = Edit(albumBox, 44, 19, 160);
    Caption(albumBox, kLabelAlbumTracks, 208, 19, 40);
    edtAlbumTracks = Edit(albumBox, 250, 19, 42, true);
    Caption(albumBox, kLabelAlbumTime, 4, 37, 38);
    edtAlbumTime = Edit(albumBox, 44, 37, 60, true);
    Caption(albumBox, "CDDB-ID", 106, 37, 56);
    edtCdId = Edit(albumBox, 164, 37, 128, true);
    SetHint(edtCdId, kHintCdId);

    Caption(panel, kLabelTrack, 46, 63, 28);
    SpeedButton1 = new TButton(panel, "<");
    SetBounds(SpeedButton1, 74, 63, 18, kRowHeight);
    edtTrack = Edit(panel, 94, 63, 26, true);
    SpeedButton2 = new TButton(panel, ">");
    SetBounds(SpeedButton2, 122, 63, 18, kRowHeight);
    Caption(panel, kLabelTime, 142, 63, 26);
    edtTime = Edit(panel, 168, 63, 46, true);
    edtSongId = Edit(panel, 216, 63, 84, true);
    {
        // An identifier has up to 17 characters: smaller type, so it shows whole.
        QFont small = edtSongId->font();
        small.setPixelSize(9);
        edtSongId->setFont(small);
    }
    SetHint(edtSongId, kHintSongId);

    struct Row
    {
        const char* label;
        TEdit** edit;
    };
    // The six stacked rows. Each edit member is reached through its address, so the loop can both
    // fill it and recognise the composer's row.
    const Row rows[] = { { kLabelTitle, &edtTitle }, { kLabelArtist, &edtArtist },
        { kLabelLyricist, &edtLyrcist }, { kLabelComposer, &edtComporser },
        { kLabelArranger, &edtArranger }, { kLabelBand, &edtBand } };
    // Rows start at 84 and step by 20: the title sits at 84 and the band at 184, then year and
    // genre share 204 and the comment starts at 224.
    int top = 84;
    for (const Row& row : rows) {
        TLabel* label = Caption(panel, row.label, 4, top, 44);
        // Label1 keeps the composer's caption; the row is recognised by its edit member's address,
        // not by its label text.
        if (row.edit == &edtComporser)
            Label1 = label;
        *row.edit = Edit(panel, 50, top, 250);
        top += 20;
    }
    Caption(panel, kLabelYear, 4, top, 44);
    edtYear = Edit(panel, 50, top, 80);
    Caption(panel, kLabelGenre, 136, top, 40);
    edtGenre = Edit(panel, 178, top, 122);
    top += 20;
    Caption(panel, kLabelComment, 4, top, 44);
    memComment = new TMemo(panel);
    // The memo fills the panel down to 300 pixels, so with a top of 224 it is 76 high.
    SetBounds(memComment, 50, top, 250, 300 - top);
    memComment->setContextMenuPolicy(Qt::NoContextMenu);
}

TSongFields TSongPanel::Fields() const
{
    TSongFields f;
    // The source marker is read from the window's button caption, so it round-trips with SetFields
    // like the edits do.
    f.KindInfomation = lblKindInfomation->Caption();
    f.Album = edtAlbum->Text();
    f.AlbumArtist = edtAlbumArtist->Text();
    f.AlbumId = edtAlbumId->Text();
    f.AlbumTracks = edtAlbumTracks->Text();
    f.AlbumTime = edtAlbumTime->Text();
    f.Track = edtTrack->Text();
    f.Time = edtTime->Text();
    f.CdId = edtCdId->Text();
    f.SongId = edtSongId->Text();
    f.Title = edtTitle->Text();
    f.Artist = edtArtist->Text();
    f.Lyrcist = edtLyrcist->Text();
    f.Comporser = edtComporser->Text();
    f.Arranger = edtArranger->Text();
    f.Band = edtBand->Text();
    f.Year = edtYear->Text();
    f.Genre = edtGenre->Text();
    f.Comment = memComment->Text();
    return f;
}

void TSongPanel::SetFields(const TSongFields& f)
{
    lblKindInfomation->SetCaption(f.KindInfomation);
    edtAlbum->SetText(f.Album);
    edtAlbumArtist->SetText(f.AlbumArtist);
    edtAlbumId->SetText(f.AlbumId);
    edtAlbumTracks->SetText(f.AlbumTracks);
    edtAlbumTime->SetText(f.AlbumTime);
    edtTrack->SetText(f.Track);
    edtTime->SetText(f.Time);
    edtCdId->SetText(f.CdId);
    edtSongId->SetText(f.SongId);
    edtTitle->SetText(f.Title);
    edtArtist->SetText(f.Artist);
    edtLyrcist->SetText(f.Lyrcist);
    edtComporser->SetText(f.Comporser);
    edtArranger->SetText(f.Arranger);
    edtBand->SetText(f.Band);
    edtYear->SetText(f.Year);
    edtGenre->SetText(f.Genre);
    memComment->SetText(f.Comment);
}

} // namespace ruvobox
