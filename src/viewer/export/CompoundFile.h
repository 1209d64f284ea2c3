#pragma once
// A compound document (OLE2 structured storage, version 3 with 512-byte
// sectors) holding a single stream, the container of Excel 97-2003 files.
#include <QByteArray>
#include <QString>

namespace viewer {

// The stream is padded with zeros to a multiple of 4096 bytes, so it always
// lives in regular sectors and the file needs no mini stream.
QByteArray compoundFileWithStream(const QString &streamName, const QByteArray &stream);

} // namespace viewer
