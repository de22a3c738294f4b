// What kinds of streams a media file holds, read from its container's own
// headers (AVI stream headers, the handler boxes of MP4/MOV/3GP, the stream
// properties of ASF/WMV, the stream ids of MPEG program and transport
// streams). The player asks it whether a file that gave no picture really
// has none, or has one that no installed decoder reads: the player's own
// track list holds only the streams it can decode.
#pragma once

#include <QString>

namespace lumivel::media {

struct MediaTracks {
  bool known = false;  // the container was recognised and read
  bool video = false;
  bool audio = false;
};

MediaTracks probeTracks(const QString& path);

}  // namespace lumivel::media
