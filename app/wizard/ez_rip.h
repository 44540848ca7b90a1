// Names of the music page's audio-CD ripping: the suggested folder name from artist and album,
// file titles made safe for the file system, and the free final name of a ripped track.
#pragma once

#include <set>

#include "app/frame/drive_manager.h"
#include "platform/base/cstring.h"

// One checked track of a rip run: its number on the disc, the row text and the temporary
// file (both in the user's code page), and whether the reading-drive manager read it.
using RipTrackEntry = DRIVEENTRY;

// Replaces the eleven characters a file name cannot hold: \ / , and | become "_", ":" becomes
// "-", and ; * ? " < > become a blank.
CString SanitizeFileName(const CString& name);
// The artist and the album, each with trailing blanks cut and those eleven characters removed,
// joined by "_".
CString MakeRipFolderName(const CString& artist, const CString& album);
// The file title of a track: the row text made safe, or "Track%02d" for an empty row.
CString RipFileTitle(const CString& rowText, int trackNumber);
// The final file of a ripped track in `folder` (no trailing backslash): "<title>.wav", or
// "<title> (n).wav" with the first n from 2 on whose file neither exists nor was picked
// earlier in the run, so a rip never replaces a file. A name equal to the track's own
// temporary file is kept (the track stays where it is). The picked name joins `picked`.
CString PickRipFileName(const CString& folder, const CString& fileTitle, const CString& tempPath,
                        std::set<CString>* picked);
