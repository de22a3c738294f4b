#include "media/mediaprobe.h"

#include <QByteArray>
#include <QFile>

namespace lumivel::media {

namespace {

quint32 be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Every "strh" chunk names its stream's kind in the four bytes after its size.
MediaTracks avi(const QByteArray& head) {
  MediaTracks t;
  t.known = true;
  for (qsizetype at = head.indexOf("strh"); at >= 0 && at + 12 <= head.size(); at = head.indexOf("strh", at + 4)) {
    const QByteArray kind = head.mid(at + 8, 4);
    if (kind == "vids") t.video = true;
    if (kind == "auds") t.audio = true;
  }
  return t;
}

// The handler box of each track ("hdlr": version and flags, pre_defined,
// then the handler type) lives in the movie box, which may follow the media
// data at the end of the file: the top-level boxes are walked by their sizes.
MediaTracks isoMedia(QFile& f) {
  MediaTracks t;
  qint64 at = 0;
  const qint64 size = f.size();
  while (at + 8 <= size) {
    if (!f.seek(at)) break;
    const QByteArray box = f.read(16);
    if (box.size() < 8) break;
    qint64 length = be32(box.constData());
    const QByteArray type = box.mid(4, 4);
    qint64 header = 8;
    if (length == 1 && box.size() >= 16) {
      length = (qint64(be32(box.constData() + 8)) << 32) | be32(box.constData() + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header) break;
    if (type == "moov") {
      if (length > 64 * 1024 * 1024) break;  // no real movie box is that large
      if (!f.seek(at + header)) break;
      const QByteArray moov = f.read(length - header);
      t.known = true;
      for (qsizetype h = moov.indexOf("hdlr"); h >= 0 && h + 16 <= moov.size(); h = moov.indexOf("hdlr", h + 4)) {
        const QByteArray kind = moov.mid(h + 12, 4);
        if (kind == "vide") t.video = true;
        if (kind == "soun") t.audio = true;
      }
      return t;
    }
    at += length;
  }
  return t;
}

// ASF: the stream type GUIDs of the stream properties objects, as stored.
MediaTracks asf(const QByteArray& head) {
  MediaTracks t;
  t.known = true;
  t.video = head.contains(QByteArray::fromHex("C0EF19BC4D5BCF11A8FD00805F5C442B"));
  t.audio = head.contains(QByteArray::fromHex("409E69F84D5BCF11A8FD00805F5C442B"));
  return t;
}

// MPEG program or transport stream: video streams have ids E0..EF, audio
// C0..DF (MPEG audio) or BD (private: AC-3) after a start code.
MediaTracks mpeg(const QByteArray& head) {
  MediaTracks t;
  t.known = true;
  for (qsizetype at = head.indexOf(QByteArray("\x00\x00\x01", 3)); at >= 0 && at + 3 < head.size();
       at = head.indexOf(QByteArray("\x00\x00\x01", 3), at + 3)) {
    const auto id = static_cast<unsigned char>(head[at + 3]);
    if (id >= 0xE0 && id <= 0xEF) t.video = true;
    if ((id >= 0xC0 && id <= 0xDF) || id == 0xBD) t.audio = true;
    if (id == 0xB3) t.video = true;  // a sequence header
  }
  return t;
}

}  // namespace

MediaTracks probeTracks(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = f.read(1024 * 1024);
  if (head.size() < 12) return {};
  if (head.startsWith("RIFF") && head.mid(8, 4) == "AVI ") return avi(head);
  if (head.mid(4, 4) == "ftyp" || head.mid(4, 4) == "moov" || head.mid(4, 4) == "mdat" ||
      head.mid(4, 4) == "wide" || head.mid(4, 4) == "free")
    return isoMedia(f);
  if (head.startsWith(QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C"))) return asf(head);
  if (head.startsWith(QByteArray("\x00\x00\x01\xBA", 4)) || head.startsWith(QByteArray("\x00\x00\x01\xB3", 4)) ||
      (head[0] == 0x47 && head.size() > 188 && head[188] == 0x47))
    return mpeg(head);
  return {};
}

}  // namespace lumivel::media
